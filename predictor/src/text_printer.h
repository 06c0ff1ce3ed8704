// The templates of generated text and the printer the emitters print them
// through: the part of protobuf's io::Printer they use, with the same bytes,
// at a fraction of its cost. Each template is a constant parsed once, when it
// is made, into runs of literal text and variables; printing copies its text
// to the stream in whole runs. As in io::Printer::Emit, a variable is bound
// to a value or to a slot, an emitter that prints where the variable stands,
// and a variable that nothing binds is an error.
#ifndef ZEB_PREDICTOR_SRC_TEXT_PRINTER_H_
#define ZEB_PREDICTOR_SRC_TEXT_PRINTER_H_

#include <atomic>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <google/protobuf/io/zero_copy_stream.h>

// A template of generated text: every $name$ stands for a variable, "$$" for
// one "$". `text` is kept, not copied; where the template is defined names it
// in errors.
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
  bool printed() const { return printed_.load(std::memory_order_relaxed); }
  // Every template that exists now, in the order they were made.
  static std::vector<const Template*> all();

 private:
  friend class TextPrinter;
  struct Piece;
  struct Indented;

  // The literal text indented by `width` spaces, made on first use.
  const Indented& indented(size_t width) const;
  std::unique_ptr<Indented> make_indented(size_t width) const;
  void append_literal(size_t begin, size_t end);

  const char* const text_;
  const char* const file_;
  const int line_;
  std::string literals_;  // the literal runs, "$$" reduced to "$"
  std::vector<Piece> pieces_;
  // The variables' names, each once, in the order they first appear.
  std::vector<std::string_view> names_;
  // By half the indentation's width, the widths that the emitters reach.
  static constexpr size_t kCachedDepths = 16;
  mutable std::atomic<const Indented*> indented_[kCachedDepths] = {};
  mutable std::atomic<bool> printed_{false};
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
  // slot, whose emitter prints whole lines through the same printer where
  // the variable stands. A slot alone on its line takes that line, its line
  // break included; one that ends a line of text continues it and takes the
  // line break. Either way each line the emitter prints is indented by one
  // Indent() more per two spaces before the slot's line. An emitter that
  // returns false stops the printing. A Sub refers to its value and its
  // emitter: it lives no longer than the Emit call it is given to.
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
    std::string_view value() const { return owns_ ? owned_ : value_; }

    std::string_view name_;
    std::string_view value_;
    // Set in the copies that Variables keeps.
    std::string owned_;
    bool owns_ = false;
    void* slot_object_ = nullptr;
    bool (*slot_)(void*) = nullptr;
  };

  // Values of variables that outlive the statement that names them: each
  // value is copied, so a Variables may be kept and bound again and again
  // (WithVars, Emit). Slots have no place in it.
  class Variables {
   public:
    Variables(std::initializer_list<Sub> subs);
    const Sub* begin() const { return subs_.data(); }
    const Sub* end() const { return subs_.data() + subs_.size(); }

   private:
    std::vector<Sub> subs_;
  };

  // Binds `vars` for every template printed while it lives, under those
  // that Emit binds.
  class [[nodiscard]] WithVars {
   public:
    WithVars(TextPrinter* printer, const Variables& vars)
        : printer_(printer),
          frame_{vars.begin(), vars.end(), printer->frame_} {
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
  // templates that its slots print see `subs` too. Every line printed starts
  // with the current indentation, except an empty one; a line that starts
  // with a variable whose value is empty starts where the next non-empty
  // text does. Text after the last line break continues the line. False
  // when a slot's emitter returns false or the printer has failed.
  bool Emit(const Template& text, std::initializer_list<Sub> subs = {});
  bool Emit(const Template& text, const Variables& vars);

  // Two more spaces of indentation for the lines that follow; Outdent()
  // takes them back.
  void Indent();
  void Outdent();

  // Whether a template used a variable that nothing binds; the printer then
  // prints nothing more, and error() names the template and the variable.
  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }

 private:
  bool emit(const Template& text, const Sub* begin, const Sub* end);
  bool print_pieces(const Template& text, const Sub* const* bound);
  bool run_slot(const Sub& sub, size_t depth);
  void print_value(std::string_view value);
  void write_indent();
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

#endif  // ZEB_PREDICTOR_SRC_TEXT_PRINTER_H_
