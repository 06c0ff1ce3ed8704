#include "text_printer.h"

#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

// A template parsed into pieces: runs of literal text, with "$$" already
// reduced to "$", and variables. Within a literal, the offsets where a
// non-empty line begins are where the indentation goes.
struct TextPrinter::Template {
  struct Piece {
    bool variable;
    std::string name;         // a variable's
    size_t begin, end;        // a literal's text, in `literals`
    size_t first_line_start;  // a literal's line starts, in `line_starts`
    size_t end_line_start;
  };

  // The text parsed, compared with what is found at the same address later:
  // a template that is not a constant is parsed again, not mistaken.
  std::string source;
  char delimiter;
  std::string literals;
  std::vector<size_t> line_starts;
  std::vector<Piece> pieces;

  Template(const char* text, char delim) : source(text), delimiter(delim) {
    const size_t size = source.size();
    size_t i = 0;
    while (i < size) {
      if (source[i] != delimiter) {
        append(source[i++]);
        continue;
      }
      const size_t close = source.find(delimiter, i + 1);
      if (close == std::string::npos) {
        // Not a variable: printed as it stands.
        while (i < size) append(source[i++]);
        break;
      }
      if (close == i + 1) {
        append(delimiter);
      } else {
        pieces.push_back(
            Piece{true, source.substr(i + 1, close - i - 1), 0, 0, 0, 0});
      }
      i = close + 1;
    }
  }

  bool holds(const char* text, char delim) const {
    return delimiter == delim &&
           std::strncmp(text, source.c_str(), source.size() + 1) == 0;
  }

 private:
  void append(char c) {
    if (pieces.empty() || pieces.back().variable) {
      pieces.push_back(Piece{false, std::string(), literals.size(),
                             literals.size(), line_starts.size(),
                             line_starts.size()});
    }
    Piece& piece = pieces.back();
    if (literals.size() > piece.begin && literals.back() == '\n' &&
        c != '\n') {
      line_starts.push_back(literals.size());
      piece.end_line_start = line_starts.size();
    }
    literals.push_back(c);
    piece.end = literals.size();
  }
};

TextPrinter::TextPrinter(google::protobuf::io::ZeroCopyOutputStream* output,
                         char delimiter)
    : output_(output), delimiter_(delimiter) {}

TextPrinter::~TextPrinter() {
  if (buffer_size_ > 0) output_->BackUp(static_cast<int>(buffer_size_));
}

// Templates are constants, the same ones in every file, so the parsed ones
// are kept for the life of the thread.
const TextPrinter::Template& TextPrinter::parsed(const char* text) {
  thread_local std::unordered_map<const char*, std::unique_ptr<Template>>
      cache;
  std::unique_ptr<Template>& entry = cache[text];
  if (entry == nullptr || !entry->holds(text, delimiter_)) {
    entry.reset(new Template(text, delimiter_));
  }
  return *entry;
}

void TextPrinter::Print(const Variables& variables, const char* text) {
  const Template& t = parsed(text);
  for (size_t i = 0; i < t.pieces.size(); ++i) {
    const Template::Piece& piece = t.pieces[i];
    if (!piece.variable) {
      print_literal(t, i);
      continue;
    }
    const auto value = variables.find(piece.name);
    if (value != variables.end()) print_value(value->second);
  }
}

void TextPrinter::Print(const char* text) {
  static const Variables* const none = new Variables;
  Print(*none, text);
}

void TextPrinter::Indent() { indent_ += "  "; }

void TextPrinter::Outdent() {
  if (!indent_.empty()) indent_.resize(indent_.size() - 2);
}

// Whole, when there is no indentation; else line by line.
void TextPrinter::print_literal(const Template& t, size_t i) {
  const Template::Piece& piece = t.pieces[i];
  const char* text = t.literals.data();
  size_t from = piece.begin;
  if (!indent_.empty()) {
    if (at_line_start_ && text[from] != '\n') {
      write(indent_.data(), indent_.size());
    }
    for (size_t k = piece.first_line_start; k < piece.end_line_start; ++k) {
      const size_t at = t.line_starts[k];
      write(text + from, at - from);
      write(indent_.data(), indent_.size());
      from = at;
    }
  }
  write(text + from, piece.end - from);
  at_line_start_ = text[piece.end - 1] == '\n';
}

// A value is printed as it is: a line break inside it starts no indented
// line, as none does in protobuf's printer.
void TextPrinter::print_value(const std::string& value) {
  if (value.empty()) return;
  if (at_line_start_ && value[0] != '\n') {
    write(indent_.data(), indent_.size());
    at_line_start_ = false;
  }
  write(value.data(), value.size());
}

void TextPrinter::write(const char* data, size_t size) {
  if (size == 0) return;
  while (!failed_ && size > buffer_size_) {
    if (buffer_size_ > 0) std::memcpy(buffer_, data, buffer_size_);
    data += buffer_size_;
    size -= buffer_size_;
    void* next = nullptr;
    int next_size = 0;
    failed_ = !output_->Next(&next, &next_size);
    buffer_ = static_cast<char*>(next);
    buffer_size_ = failed_ ? 0 : static_cast<size_t>(next_size);
  }
  if (failed_) return;
  std::memcpy(buffer_, data, size);
  buffer_ += size;
  buffer_size_ -= size;
}
