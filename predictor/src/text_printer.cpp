#include "text_printer.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace zeb_codegen {

namespace {

constexpr char kDelimiter = '$';

// Indentation is written from here, in one piece up to this many spaces.
constexpr char kSpaces[] =
    "                                                                ";
constexpr size_t kSpacesSize = sizeof kSpaces - 1;

// The templates that exist now. Constant templates live as long as the
// program; a template made at run time leaves when it is destroyed.
std::vector<const Template*>& registry() {
  static auto* templates = new std::vector<const Template*>;
  return *templates;
}

// Names are short, and most that differ differ in size or first letter.
bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && a[0] == b[0] &&
         std::memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

// A run of literal text, or a variable. Either starts on a line indented by
// `indent` spaces more than the printer (none on the first line), which a
// variable's slot prints at; a slot that `ends_line` takes the line break
// after it when it ends at a line start.
struct Template::Piece {
  bool variable;
  bool ends_line;
  size_t indent;
  size_t name;        // a variable's, in names_
  size_t begin, end;  // a literal's text, in literals_
};

// The literal text at one width: every line that starts inside a run and is
// not empty starts with the width's spaces, and every run is preceded by the
// indentation of the line it starts on, for when it starts that line.
struct Template::Indented {
  struct Run {
    size_t begin;  // after the indentation
    size_t end;
    size_t indent;
  };
  std::string text;
  std::vector<Run> runs;  // by piece
};

Template::Template(const char* text, const char* file, int line)
    : text_(text), file_(file), line_(line) {
  registry().push_back(this);
  const std::string_view source(text_);
  literals_.reserve(source.size());
  pieces_.reserve(static_cast<size_t>(std::count(source.begin(), source.end(),
                                                 kDelimiter)) +
                  1);
  // The literal text from `from` on is added when a variable, or spaces that
  // are not text, end it; it starts on a line indented by `from_indent`.
  size_t from = 0;
  size_t from_indent = 0;
  const auto add_until = [&](size_t to) {
    add_literal(source.substr(from, to - from), from_indent);
  };
  for (size_t at = 0;;) {
    const size_t eol = std::min(source.find('\n', at), source.size());
    size_t indent = 0;
    // As in io::Printer, the first line's spaces are text; a later line's
    // are its indentation, printed with its first text.
    if (at > 0) {
      indent = std::min(source.find_first_not_of(' ', at), eol) - at;
      const size_t first = at + indent;
      if (first == eol ||
          (source[first] == kDelimiter && first + 1 < eol &&
           source[first + 1] != kDelimiter)) {
        add_until(at);
        from = first;
        from_indent = indent;
      }
    }
    for (size_t open = source.find(kDelimiter, at); open < eol;
         open = source.find(kDelimiter, at)) {
      const size_t close = source.find(kDelimiter, open + 1);
      if (close >= eol) {
        error_ = "has an unclosed variable name: " +
                 std::string(source.substr(open, eol - open));
        return;
      }
      // "$$" is one "$"; a variable ends the literal text before it.
      add_until(close == open + 1 ? close : open);
      if (close > open + 1) {
        const std::string_view name = source.substr(open + 1, close - open - 1);
        Piece piece{};
        piece.variable = true;
        piece.ends_line = close + 1 == eol && eol < source.size();
        piece.indent = indent;
        piece.name = static_cast<size_t>(
            std::find(names_.begin(), names_.end(), name) - names_.begin());
        if (piece.name == names_.size()) names_.push_back(name);
        pieces_.push_back(piece);
      }
      from = at = close + 1;
      from_indent = indent;
    }
    if (eol == source.size()) break;
    at = eol + 1;
  }
  add_until(source.size());
}

Template::~Template() {
  auto& all = registry();
  all.erase(std::find(all.begin(), all.end(), this));
}

std::string Template::where() const {
  const char* base = std::strrchr(file_, '/');
  return std::string(base == nullptr ? file_ : base + 1) + ":" +
         std::to_string(line_);
}

std::vector<const Template*> Template::all() { return registry(); }

// Adds `text` to the literal text; a run that starts here starts on a line
// indented by `indent`.
void Template::add_literal(std::string_view text, size_t indent) {
  if (text.empty()) return;
  if (pieces_.empty() || pieces_.back().variable) {
    Piece piece{};
    piece.indent = indent;
    piece.begin = piece.end = literals_.size();
    pieces_.push_back(piece);
  }
  literals_.append(text);
  pieces_.back().end = literals_.size();
}

const Template::Indented& Template::indented(size_t width) const {
  if (width >= indented_.size()) indented_.resize(width + 1);
  if (indented_[width] != nullptr) return *indented_[width];
  auto made = std::make_unique<Indented>();
  made->runs.resize(pieces_.size());
  for (size_t i = 0; i < pieces_.size(); ++i) {
    const Piece& piece = pieces_[i];
    if (piece.variable) continue;
    Indented::Run& run = made->runs[i];
    run.indent = width + piece.indent;
    made->text.append(run.indent, ' ');
    run.begin = made->text.size();
    for (size_t at = piece.begin; at < piece.end;) {
      const size_t line_end =
          std::min(literals_.find('\n', at), piece.end - 1) + 1;
      made->text.append(literals_, at, line_end - at);
      at = line_end;
      // A line starts here; an empty one is not indented.
      if (at < piece.end && literals_[at] != '\n') {
        made->text.append(width, ' ');
      }
    }
    run.end = made->text.size();
  }
  indented_[width] = std::move(made);
  return *indented_[width];
}

TextPrinter::Variables::Variables(std::initializer_list<Value> values) {
  // Room for a few that Add() binds without moving the others.
  constexpr size_t kRoom = 4;
  strings_.reserve(2 * (values.size() + kRoom));
  subs_.reserve(values.size() + kRoom);
  for (const Value& value : values) {
    strings_.emplace_back(value.name);
    strings_.emplace_back(value.value);
  }
  view();
}

void TextPrinter::Variables::Add(std::string_view name, std::string value) {
  const bool moves = strings_.size() + 2 > strings_.capacity();
  strings_.emplace_back(name);
  strings_.push_back(std::move(value));
  if (moves) {
    view();
  } else {
    subs_.emplace_back(std::string_view(strings_[strings_.size() - 2]),
                       std::string_view(strings_.back()));
  }
}

// The strings may have moved: short ones live inside their std::string.
void TextPrinter::Variables::view() {
  subs_.clear();
  for (size_t i = 0; i < strings_.size(); i += 2) {
    subs_.emplace_back(std::string_view(strings_[i]),
                       std::string_view(strings_[i + 1]));
  }
}

TextPrinter::TextPrinter(google::protobuf::io::ZeroCopyOutputStream* output)
    : output_(output) {}

TextPrinter::~TextPrinter() {
  if (buffer_size_ > 0) output_->BackUp(static_cast<int>(buffer_size_));
}

bool TextPrinter::Emit(const Template& text, std::initializer_list<Sub> subs) {
  return emit(text, subs.begin(), subs.end());
}

bool TextPrinter::Emit(const Template& text, const Variables& vars) {
  return emit(text, vars.subs_.data(), vars.subs_.data() + vars.subs_.size());
}

void TextPrinter::Outdent() {
  if (failed()) return;
  if (indent_ < 2) {
    error_ = "internal error: Outdent() without a matching Indent()";
    return;
  }
  indent_ -= 2;
}

void TextPrinter::fail(const Template& text, const std::string& what) {
  error_ = "internal error: the template at " + text.where() + " " + what;
}

bool TextPrinter::emit(const Template& text, const Sub* begin,
                       const Sub* end) {
  if (failed()) return false;
  if (!text.error_.empty()) {
    fail(text, text.error_);
    return false;
  }
  text.printed_ = true;
  const Frame frame{begin, end, frame_};
  // Each variable is looked up once per print, innermost frame first.
  constexpr size_t kFew = 16;
  const size_t names = text.names_.size();
  const Sub* few[kFew];
  std::unique_ptr<const Sub*[]> many(names > kFew ? new const Sub*[names]
                                                  : nullptr);
  const Sub** const bound = names > kFew ? many.get() : few;
  for (size_t n = 0; n < names; ++n) {
    const std::string_view name = text.names_[n];
    const Sub* found = nullptr;
    for (const Frame* f = &frame; f != nullptr && found == nullptr;
         f = f->outer) {
      for (const Sub* sub = f->begin; sub != f->end; ++sub) {
        if (same_name(sub->name_, name)) {
          found = sub;
          break;
        }
      }
    }
    if (found == nullptr) {
      fail(text, "uses $" + std::string(name) + "$, which nothing binds");
      return false;
    }
    bound[n] = found;
  }
  frame_ = &frame;
  const bool ok = print_pieces(text, bound);
  frame_ = frame.outer;
  return ok && !failed();
}

bool TextPrinter::print_pieces(const Template& text,
                               const Sub* const* bound) {
  const size_t width = indent_;
  const Template::Indented& literals = text.indented(width);
  const char* const base = literals.text.data();
  // Whether the last piece was a slot that ended its line at a line start.
  bool skip_line_break = false;
  for (size_t i = 0; i < text.pieces_.size(); ++i) {
    const Template::Piece& piece = text.pieces_[i];
    if (piece.variable) {
      const Sub& sub = *bound[piece.name];
      if (sub.slot_ == nullptr) {
        print_value(sub.value_, width + piece.indent);
        continue;
      }
      if (sub.running_) {
        fail(text, "prints $" + std::string(sub.name_) +
                       "$ inside its own slot");
        return false;
      }
      sub.running_ = true;
      indent_ = width + piece.indent;
      const bool ok = sub.slot_(sub.slot_object_);
      indent_ = width;
      sub.running_ = false;
      if (!ok || failed()) return false;
      skip_line_break = piece.ends_line && at_line_start_;
      continue;
    }
    const Template::Indented::Run& run = literals.runs[i];
    const char* begin = base + run.begin;
    const char* const end = base + run.end;
    if (skip_line_break) {
      ++begin;  // the run starts with that line break
      skip_line_break = false;
    } else if (at_line_start_ && *begin != '\n') {
      begin -= run.indent;
    }
    if (begin == end) continue;
    write(begin, static_cast<size_t>(end - begin));
    at_line_start_ = end[-1] == '\n';
  }
  return true;
}

// A value is printed as it is: a line break inside it starts no indented
// line, as none does in io::Printer.
void TextPrinter::print_value(std::string_view value, size_t indent) {
  if (value.empty()) return;
  if (at_line_start_ && value[0] != '\n') {
    write_spaces(indent);
    at_line_start_ = false;
  }
  write(value.data(), value.size());
}

void TextPrinter::write_spaces(size_t count) {
  while (count > 0) {
    const size_t n = std::min(count, kSpacesSize);
    write(kSpaces, n);
    count -= n;
  }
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

// Once the stream has failed, nothing more is written: it has no buffer to
// write into.
void TextPrinter::write_across(const char* data, size_t size) {
  while (!stream_failed_ && size > buffer_size_) {
    if (buffer_size_ > 0) std::memcpy(buffer_, data, buffer_size_);
    data += buffer_size_;
    size -= buffer_size_;
    void* next = nullptr;
    int next_size = 0;
    stream_failed_ = !output_->Next(&next, &next_size);
    buffer_ = static_cast<char*>(next);
    buffer_size_ = stream_failed_ ? 0 : static_cast<size_t>(next_size);
  }
  if (stream_failed_ || size == 0) return;
  std::memcpy(buffer_, data, size);
  buffer_ += size;
  buffer_size_ -= size;
}

}  // namespace zeb_codegen
