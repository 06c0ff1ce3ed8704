#include "text_printer.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

// A template parsed into pieces: runs of literal text, with "$$" already
// reduced to "$", and variables. The literal text is kept once for each
// indentation it has been printed at, indented as it will print: a run is
// then one copy, whatever its lines.
struct TextPrinter::Template {
  struct Piece {
    bool variable;
    size_t name;         // a variable's, in `names`
    size_t begin, end;   // a literal's text, in `literals`
  };

  // The literal text at one indentation: every line start inside a run is
  // followed by the indentation, and every run is preceded by it, for when
  // the run starts a line.
  struct Indented {
    std::string text;
    std::vector<size_t> begin;  // of each piece's run, after the indentation
    std::vector<size_t> end;
  };

  // The text parsed, compared with what is found at the same address later:
  // a template that is not a constant is parsed again, not mistaken.
  std::string source;
  char delimiter;
  std::string literals;
  std::vector<Piece> pieces;
  // The variables' names, each once: each is looked up once per print.
  std::vector<std::string> names;
  // By the indentation's width.
  std::vector<std::unique_ptr<Indented>> indented;

  Template(const char* text, char delim) : source(text), delimiter(delim) {
    const size_t size = source.size();
    size_t i = 0;
    while (i < size) {
      const size_t open = source.find(delimiter, i);
      const size_t close =
          open == std::string::npos ? open : source.find(delimiter, open + 1);
      if (close == std::string::npos) {
        // What is left holds no variable: printed as it stands.
        append(i, size);
        break;
      }
      append(i, open);
      if (close == open + 1) {
        append(open, close);  // "$$": one "$"
      } else {
        const std::string name = source.substr(open + 1, close - open - 1);
        size_t n = 0;
        while (n < names.size() && names[n] != name) ++n;
        if (n == names.size()) names.push_back(name);
        pieces.push_back(Piece{true, n, 0, 0});
      }
      i = close + 1;
    }
  }

  bool holds(const char* text, char delim) const {
    return delimiter == delim &&
           std::strncmp(text, source.c_str(), source.size() + 1) == 0;
  }

  const Indented& at(const std::string& indent) {
    if (indented.size() <= indent.size()) indented.resize(indent.size() + 1);
    std::unique_ptr<Indented>& entry = indented[indent.size()];
    if (entry != nullptr) return *entry;
    entry.reset(new Indented);
    Indented& out = *entry;
    out.begin.resize(pieces.size());
    out.end.resize(pieces.size());
    for (size_t i = 0; i < pieces.size(); ++i) {
      const Piece& piece = pieces[i];
      if (piece.variable) continue;
      out.text += indent;
      out.begin[i] = out.text.size();
      size_t from = piece.begin;
      while (from < piece.end) {
        size_t line_end = literals.find('\n', from);
        line_end = line_end < piece.end ? line_end + 1 : piece.end;
        out.text.append(literals, from, line_end - from);
        from = line_end;
        // A line starts here; an empty one is not indented.
        if (from < piece.end && literals[from] != '\n') out.text += indent;
      }
      out.end[i] = out.text.size();
    }
    return out;
  }

 private:
  // Adds source[begin, end) to the literal text.
  void append(size_t begin, size_t end) {
    if (begin == end) return;
    if (pieces.empty() || pieces.back().variable) {
      pieces.push_back(Piece{false, 0, literals.size(), literals.size()});
    }
    literals.append(source, begin, end - begin);
    pieces.back().end = literals.size();
  }
};

TextPrinter::TextPrinter(google::protobuf::io::ZeroCopyOutputStream* output,
                         char delimiter)
    : output_(output), delimiter_(delimiter) {}

TextPrinter::~TextPrinter() {
  if (buffer_size_ > 0) output_->BackUp(static_cast<int>(buffer_size_));
}

// Templates are constants, the same ones in every file, so the parsed ones
// are kept for the life of the program, one cache for each thread that
// prints; the last one seen at each of a few hundred slots is found without
// hashing. The cache is never freed: at exit that would only cost time.
TextPrinter::Template& TextPrinter::parsed(const char* text) {
  struct Cache {
    std::unordered_map<const char*, std::unique_ptr<Template>> all;
    std::pair<const char*, Template*> recent[256] = {};
  };
  thread_local Cache* owned = nullptr;
  if (owned == nullptr) owned = new Cache;
  Cache& cache = *owned;
  auto& recent =
      cache.recent[(reinterpret_cast<uintptr_t>(text) >> 3) % 256];
  if (recent.first == text && recent.second->holds(text, delimiter_)) {
    return *recent.second;
  }
  std::unique_ptr<Template>& entry = cache.all[text];
  if (entry == nullptr || !entry->holds(text, delimiter_)) {
    entry.reset(new Template(text, delimiter_));
  }
  recent = {text, entry.get()};
  return *entry;
}

void TextPrinter::Print(const Variables& variables, const char* text) {
  Template& t = parsed(text);
  const size_t names = t.names.size();
  if (values_.size() < names) values_.resize(names);
  const std::string** const values = values_.data();
  for (size_t n = 0; n < names; ++n) {
    const auto value = variables.find(t.names[n]);
    values[n] = value == variables.end() ? nullptr : &value->second;
  }
  // Read once: the writes below go through a char pointer, which the
  // compiler cannot tell from these.
  const Template::Indented& literals = t.at(indent_);
  const char* const text_base = literals.text.data();
  const size_t* const begins = literals.begin.data();
  const size_t* const ends = literals.end.data();
  const Template::Piece* const pieces = t.pieces.data();
  const size_t count = t.pieces.size();
  const size_t indent = indent_.size();
  for (size_t i = 0; i < count; ++i) {
    if (pieces[i].variable) {
      const std::string* value = values[pieces[i].name];
      if (value != nullptr) print_value(*value);
      continue;
    }
    // Indented when it starts a line that is not empty.
    const char* begin = text_base + begins[i];
    const char* const end = text_base + ends[i];
    if (at_line_start_ && *begin != '\n') begin -= indent;
    write(begin, static_cast<size_t>(end - begin));
    at_line_start_ = end[-1] == '\n';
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
  if (size <= buffer_size_) {
    if (size > 0) std::memcpy(buffer_, data, size);
    buffer_ += size;
    buffer_size_ -= size;
    return;
  }
  write_across(data, size);
}

void TextPrinter::write_across(const char* data, size_t size) {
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
  if (failed_ || size == 0) return;
  std::memcpy(buffer_, data, size);
  buffer_ += size;
  buffer_size_ -= size;
}
