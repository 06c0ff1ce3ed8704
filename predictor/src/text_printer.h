// The printer the emitters print through: the part of protobuf's io::Printer
// they use, with the same bytes, at a fraction of its cost. io::Printer scans
// (3.x) or tokenizes (22 and later) every template again on every call, and
// the emitters print the same few dozen constant templates once per service
// and per field; this one parses each template once and then copies its text
// to the stream in whole pieces.
#ifndef ZEB_PREDICTOR_SRC_TEXT_PRINTER_H_
#define ZEB_PREDICTOR_SRC_TEXT_PRINTER_H_

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include <google/protobuf/io/zero_copy_stream.h>

class TextPrinter {
 public:
  using Variables = std::map<std::string, std::string>;

  // Text goes to `output`; `delimiter` opens and closes a variable's name.
  TextPrinter(google::protobuf::io::ZeroCopyOutputStream* output,
              char delimiter);
  // Hands back to the stream the part of its buffer left unwritten.
  ~TextPrinter();
  TextPrinter(const TextPrinter&) = delete;
  TextPrinter& operator=(const TextPrinter&) = delete;

  // Prints `text`, a template, with every $name$ replaced by the value of
  // name in `variables` and "$$" by "$". Templates are meant to be constants:
  // each is parsed once and found again by its address (a different text
  // found at an address is parsed anew).
  // A name missing from `variables` prints nothing. Every line printed
  // starts with the current indentation, except an empty one; a line that
  // starts with a variable whose value is empty starts where the next
  // non-empty text does. Text after the last line break continues the line.
  void Print(const Variables& variables, const char* text);
  void Print(const char* text);

  // Two more spaces of indentation for the lines that follow; Outdent()
  // takes them back.
  void Indent();
  void Outdent();

 private:
  struct Template;

  Template& parsed(const char* text);
  void print_value(const std::string& value);
  void write(const char* data, size_t size);
  // The part of write() that needs the stream's next buffer.
  void write_across(const char* data, size_t size);

  google::protobuf::io::ZeroCopyOutputStream* const output_;
  const char delimiter_;
  char* buffer_ = nullptr;
  size_t buffer_size_ = 0;
  bool failed_ = false;
  std::string indent_;
  bool at_line_start_ = true;
  // The values of the variables of the template being printed.
  std::vector<const std::string*> values_;
};

#endif  // ZEB_PREDICTOR_SRC_TEXT_PRINTER_H_
