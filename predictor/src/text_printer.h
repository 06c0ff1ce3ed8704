// The templates of generated text and the printer the emitters print them
// through: protobuf's io::Printer::Emit, with its rules, for the part of it
// that the emitters use, at a fraction of its cost. A template is a constant
// parsed once, when it is made, into runs of literal text and variables. As
// in Emit, a variable is bound to a value or to a slot, an emitter that
// prints where the variable stands, and a variable that nothing binds is an
// error.
#ifndef ZEB_PREDICTOR_SRC_TEXT_PRINTER_H_
#define ZEB_PREDICTOR_SRC_TEXT_PRINTER_H_

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <google/protobuf/io/zero_copy_stream.h>

namespace zeb_codegen {

// A template of generated text: every $name$ stands for a variable, "$$" for
// one "$"; a "$" without its pair on its line is an error. The spaces that
// start a line after the first are that line's indentation, which its slots
// print at. `text` is kept, not copied; where the template is defined names
// it in errors.
class Template {
 public:
  explicit Template(const char* text, const char* file = __builtin_FILE(),
                    int line = __builtin_LINE());
  ~Template();
  Template(const Template&) = delete;
  Template& operator=(const Template&) = delete;

  // "serving_stub.cpp:123".
  std::string where() const;
  // Whether it has been printed since the program started.
  bool printed() const { return printed_; }
  // Every template that exists now, in the order they were made.
  static std::vector<const Template*> all();

 private:
  friend class TextPrinter;
  struct Piece;
  struct Indented;

  const Indented& indented(size_t width) const;
  void add_literal(std::string_view text, size_t indent);

  const char* const text_;
  const char* const file_;
  const int line_;
  std::string error_;  // why the text does not parse
  std::string literals_;
  std::vector<Piece> pieces_;
  // The variables' names, each once, in the order they first appear.
  std::vector<std::string_view> names_;
  // By width, the literal text indented by that many spaces, made when the
  // template is first printed at that width. A template is printed by one
  // thread at a time: the plugin has no others.
  mutable std::vector<std::unique_ptr<const Indented>> indented_;
  mutable bool printed_ = false;
};

class TextPrinter {
 public:
  class Sub;

 private:
  // The variables of one Emit or WithVars, and those it is printed within.
  struct Frame {
    const Sub* begin;
    const Sub* end;
    const Frame* outer;
  };

 public:
  // What a template's variable stands for: a value, printed as it is, or a
  // slot, whose emitter prints through the same printer where the variable
  // stands, each of its lines indented as the variable's line is. The line
  // break after a slot that ends a line is left out when the slot ended at
  // a line start. An emitter that returns false stops the printing. A Sub
  // refers to its name, value and emitter: it lives no longer than the Emit
  // call it is given to.
  class Sub {
   public:
    Sub(std::string_view name, std::string_view value)
        : name_(name), value_(value) {}
    Sub(std::string_view name, const char* value)
        : name_(name), value_(value) {}
    Sub(std::string_view name, const std::string& value)
        : name_(name), value_(value) {}
    template <typename Slot, typename = std::enable_if_t<
                                 std::is_invocable_v<Slot&>>>
    Sub(std::string_view name, Slot&& slot)
        : name_(name),
          slot_object_(const_cast<void*>(
              static_cast<const void*>(std::addressof(slot)))),
          slot_(&call<std::remove_reference_t<Slot>>) {}

   private:
    friend class TextPrinter;
    template <typename Slot>
    static bool call(void* slot) {
      Slot& fn = *static_cast<Slot*>(slot);
      if constexpr (std::is_void_v<decltype(fn())>) {
        fn();
        return true;
      } else {
        return fn();
      }
    }

    std::string_view name_;
    std::string_view value_;
    void* slot_object_ = nullptr;
    bool (*slot_)(void*) = nullptr;
    mutable bool running_ = false;  // while the slot's emitter prints
  };

  // Values of variables that outlive the statement that names them: each
  // name and value is copied, so a Variables may be kept and bound again
  // and again (WithVars, Emit). It holds no slot.
  class Variables {
   public:
    struct Value {
      Value(std::string_view name, std::string_view value)
          : name(name), value(value) {}
      std::string_view name;
      std::string_view value;
    };
    Variables(std::initializer_list<Value> values);
    // Moved, the copies stay where they are, and so do the views of them.
    Variables(Variables&&) = default;
    Variables& operator=(Variables&&) = default;

    // Binds one more, its value taken over.
    void Add(std::string_view name, std::string value);

   private:
    friend class TextPrinter;
    void view();

    std::vector<std::string> strings_;  // each name, then its value
    std::vector<Sub> subs_;
  };

  // Binds `vars` for every template printed while it lives, under those
  // that Emit binds.
  class [[nodiscard]] WithVars {
   public:
    WithVars(TextPrinter* printer, const Variables& vars)
        : printer_(printer),
          frame_{vars.subs_.data(), vars.subs_.data() + vars.subs_.size(),
                 printer->frame_} {
      printer->frame_ = &frame_;
    }
    // The variables must outlive it.
    WithVars(TextPrinter* printer, Variables&& vars) = delete;
    ~WithVars() { printer_->frame_ = frame_.outer; }
    WithVars(const WithVars&) = delete;
    WithVars& operator=(const WithVars&) = delete;

   private:
    TextPrinter* const printer_;
    const Frame frame_;
  };

  // Text goes to `output`.
  explicit TextPrinter(google::protobuf::io::ZeroCopyOutputStream* output);
  // Hands back to the stream the part of its buffer left unwritten.
  ~TextPrinter();
  TextPrinter(const TextPrinter&) = delete;
  TextPrinter& operator=(const TextPrinter&) = delete;

  // Prints `text` with its variables bound by `subs`, then by the frames of
  // the WithVars and Emit calls it is printed within, innermost first; the
  // templates that its slots print see `subs` too. A line printed starts
  // with the indentation of its template line, unless nothing but a line
  // break is printed on it. Text after the last line break continues the
  // line. False when a slot's emitter returns false or the printer has
  // failed.
  bool Emit(const Template& text, std::initializer_list<Sub> subs = {});
  bool Emit(const Template& text, const Variables& vars);

  // Two more spaces of indentation for the lines that follow; Outdent()
  // takes them back.
  void Indent() { indent_ += 2; }
  void Outdent();

  // Whether the printer has failed: a template used a variable that nothing
  // binds or does not parse, a slot printed itself, or Outdent() had no
  // Indent() to take back. It then prints nothing more, and error() says
  // what and where.
  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }

 private:
  bool emit(const Template& text, const Sub* begin, const Sub* end);
  bool print_pieces(const Template& text, const Sub* const* bound);
  void print_value(std::string_view value, size_t indent);
  void fail(const Template& text, const std::string& what);
  void write_spaces(size_t count);
  void write(const char* data, size_t size);
  // The part of write() that needs the stream's next buffer.
  void write_across(const char* data, size_t size);

  google::protobuf::io::ZeroCopyOutputStream* const output_;
  char* buffer_ = nullptr;
  size_t buffer_size_ = 0;
  bool stream_failed_ = false;
  std::string error_;
  size_t indent_ = 0;  // in spaces
  bool at_line_start_ = true;
  const Frame* frame_ = nullptr;
};

}  // namespace zeb_codegen

#endif  // ZEB_PREDICTOR_SRC_TEXT_PRINTER_H_
