#include "text_printer.h"

#include <algorithm>
#include <cstring>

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

// A run of literal text, or a variable. A variable's slot, when it is bound
// to one, is indented by `depth` more steps and takes the line break after
// it when `ends_line`; an `alone` one also takes its line's indentation,
// which ends the literal before it, marked `before_alone`.
struct Template::Piece {
  bool variable;
  bool alone;
  bool ends_line;
  bool before_alone;
  unsigned depth;
  size_t name;        // a variable's, in names_
  size_t begin, end;  // a literal's text, in literals_
};

// The literal text at one indentation: every line start inside a run is
// followed by the indentation, and every run is preceded by it, for when the
// run starts a line. Where a slot alone on its line takes the run's end, the
// run ends at `cut`, after its last line break.
struct Template::Indented {
  struct Run {
    size_t begin;  // after the indentation
    size_t end;
    size_t cut;
  };
  std::string text;
  std::vector<Run> runs;  // by piece
};

Template::Template(const char* text, const char* file, int line)
    : text_(text), file_(file), line_(line) {
  const std::string_view source(text_);
  size_t i = 0;
  while (i < source.size()) {
    const size_t open = source.find(kDelimiter, i);
    const size_t close = open == std::string_view::npos
                             ? open
                             : source.find(kDelimiter, open + 1);
    if (close == std::string_view::npos) {
      // What is left holds no variable: printed as it stands.
      append_literal(i, source.size());
      break;
    }
    append_literal(i, open);
    if (close == open + 1) {
      append_literal(open, close);  // "$$": one "$"
    } else {
      const std::string_view name = source.substr(open + 1, close - open - 1);
      const auto found = std::find(names_.begin(), names_.end(), name);
      const size_t n = static_cast<size_t>(found - names_.begin());
      if (found == names_.end()) {
        names_.push_back(name);
      }
      // The first line starts at the template's start.
      const size_t line_start = source.rfind('\n', open) + 1;
      const size_t spaces =
          source.find_first_not_of(' ', line_start) - line_start;
      Piece piece{};
      piece.variable = true;
      piece.alone = line_start + spaces == open;
      piece.ends_line = close + 1 < source.size() && source[close + 1] == '\n';
      piece.depth = static_cast<unsigned>(spaces / 2);
      piece.name = n;
      if (piece.alone && !pieces_.empty() && !pieces_.back().variable) {
        pieces_.back().before_alone = true;
      }
      pieces_.push_back(piece);
    }
    i = close + 1;
  }
  registry().push_back(this);
}

Template::~Template() {
  auto& all = registry();
  all.erase(std::find(all.begin(), all.end(), this));
  for (auto& entry : indented_) delete entry.load();
}

std::string Template::where() const {
  const char* base = std::strrchr(file_, '/');
  return std::string(base == nullptr ? file_ : base + 1) + ":" +
         std::to_string(line_);
}

std::vector<const Template*> Template::all() { return registry(); }

// Adds text_[begin, end) to the literal text.
void Template::append_literal(size_t begin, size_t end) {
  if (begin == end) return;
  if (pieces_.empty() || pieces_.back().variable) {
    Piece piece{};
    piece.begin = piece.end = literals_.size();
    pieces_.push_back(piece);
  }
  literals_.append(text_ + begin, end - begin);
  pieces_.back().end = literals_.size();
}

// Made once per depth for the life of the template; a thread that loses the
// race to make it throws its copy away.
const Template::Indented& Template::indented(size_t width) const {
  const size_t depth = width / 2;
  if (depth >= kCachedDepths) {
    // Deeper than any emitter goes: made for each print, and kept meanwhile.
    thread_local std::unique_ptr<Indented> deep;
    deep = make_indented(width);
    return *deep;
  }
  const Indented* made = indented_[depth].load(std::memory_order_acquire);
  if (made != nullptr) return *made;
  std::unique_ptr<Indented> fresh = make_indented(width);
  if (indented_[depth].compare_exchange_strong(made, fresh.get(),
                                               std::memory_order_acq_rel)) {
    return *fresh.release();
  }
  return *made;
}

std::unique_ptr<Template::Indented> Template::make_indented(
    size_t width) const {
  const std::string indent(width, ' ');
  std::unique_ptr<Indented> made(new Indented);
  Indented& out = *made;
  out.runs.resize(pieces_.size());
  for (size_t i = 0; i < pieces_.size(); ++i) {
    const Piece& piece = pieces_[i];
    if (piece.variable) continue;
    Indented::Run& run = out.runs[i];
    out.text += indent;
    run.begin = run.cut = out.text.size();
    size_t from = piece.begin;
    while (from < piece.end) {
      size_t line_end = literals_.find('\n', from);
      line_end = line_end < piece.end ? line_end + 1 : piece.end;
      out.text.append(literals_, from, line_end - from);
      if (out.text.back() == '\n') run.cut = out.text.size();
      from = line_end;
      // A line starts here; an empty one is not indented.
      if (from < piece.end && literals_[from] != '\n') out.text += indent;
    }
    run.end = out.text.size();
  }
  return made;
}

TextPrinter::Variables::Variables(std::initializer_list<Sub> subs)
    : subs_(subs) {
  for (Sub& sub : subs_) {
    sub.owned_ = std::string(sub.value_);
    sub.owns_ = true;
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
  return emit(text, vars.begin(), vars.end());
}

bool TextPrinter::emit(const Template& text, const Sub* begin,
                       const Sub* end) {
  if (failed()) return false;
  if (!text.printed_.load(std::memory_order_relaxed)) {
    text.printed_.store(true, std::memory_order_relaxed);
  }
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
      error_ = "internal error: the template at " + text.where() +
               " uses $" + std::string(name) + "$, which nothing binds";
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
  const Template::Indented& literals = text.indented(indent_);
  const char* const text_base = literals.text.data();
  const Template::Indented::Run* const runs = literals.runs.data();
  const Template::Piece* const pieces = text.pieces_.data();
  const size_t count = text.pieces_.size();
  // Whether the last piece was a slot that took the line break after it.
  bool took_line_break = false;
  for (size_t i = 0; i < count; ++i) {
    const Template::Piece& piece = pieces[i];
    if (piece.variable) {
      const Sub& sub = *bound[piece.name];
      if (sub.slot_ == nullptr) {
        print_value(sub.value());
        took_line_break = false;
        continue;
      }
      indent_ += 2 * piece.depth;
      const bool ok = sub.slot_(sub.slot_object_);
      indent_ -= 2 * piece.depth;
      if (!ok) return false;
      took_line_break = piece.ends_line;
      continue;
    }
    const Template::Indented::Run& run = runs[i];
    const char* begin = text_base + run.begin;
    const char* end = text_base + run.end;
    if (piece.before_alone && bound[pieces[i + 1].name]->slot_ != nullptr) {
      end = text_base + run.cut;
    }
    if (took_line_break) {
      // After the line break that a slot took, the run's next line is
      // indented already.
      ++begin;
      took_line_break = false;
    } else if (at_line_start_ && begin < end && *begin != '\n') {
      // Indented when it starts a line that is not empty.
      begin -= indent_;
    }
    if (begin >= end) continue;
    write(begin, static_cast<size_t>(end - begin));
    at_line_start_ = end[-1] == '\n';
  }
  return true;
}

void TextPrinter::Indent() { indent_ += 2; }

void TextPrinter::Outdent() {
  if (indent_ >= 2) indent_ -= 2;
}

void TextPrinter::write_indent() {
  for (size_t left = indent_; left > 0;) {
    const size_t n = std::min(left, kSpacesSize);
    write(kSpaces, n);
    left -= n;
  }
}

// A value is printed as it is: a line break inside it starts no indented
// line, as none does in protobuf's printer.
void TextPrinter::print_value(std::string_view value) {
  if (value.empty()) return;
  if (at_line_start_ && value[0] != '\n') {
    write_indent();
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
