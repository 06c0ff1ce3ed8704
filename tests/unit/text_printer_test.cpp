// The plugin's printer: against protobuf's io::Printer of the release built
// against, the same bytes for what the emitters print; slots, frames of
// variables, and the errors it refuses to print through.
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <google/protobuf/io/printer.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <gtest/gtest.h>

#include "text_printer.h"

namespace {

using google::protobuf::io::ArrayOutputStream;
using google::protobuf::io::StringOutputStream;
using Pairs = std::vector<std::pair<std::string, std::string>>;

struct Step {
  enum { kPrint, kIndent, kOutdent } op;
  const char* text;
  Pairs vars;  // at most two
};

const Step kIndent{Step::kIndent, nullptr, {}};
const Step kOutdent{Step::kOutdent, nullptr, {}};

void print_step(TextPrinter* printer, const Step& step) {
  const Template text(step.text);
  const Pairs& v = step.vars;
  switch (v.size()) {
    case 0:
      printer->Emit(text);
      break;
    case 1:
      printer->Emit(text, {{v[0].first, v[0].second}});
      break;
    default:
      printer->Emit(text, {{v[0].first, v[0].second},
                           {v[1].first, v[1].second}});
      break;
  }
}

void print_step(google::protobuf::io::Printer* printer, const Step& step) {
  std::map<std::string, std::string> vars(step.vars.begin(), step.vars.end());
  printer->Print(vars, step.text);
}

template <typename P>
P* make_printer(ArrayOutputStream* stream, std::unique_ptr<P>* owned) {
  if constexpr (std::is_same_v<P, TextPrinter>) {
    owned->reset(new P(stream));
  } else {
    owned->reset(new P(stream, '$'));
  }
  return owned->get();
}

// Prints `steps` through a P on a stream that hands out `block` bytes at a
// time.
template <typename P>
std::string print(const std::vector<Step>& steps, int block) {
  std::vector<char> buffer(1 << 16);
  ArrayOutputStream stream(buffer.data(), static_cast<int>(buffer.size()),
                           block);
  {
    std::unique_ptr<P> owned;
    P* printer = make_printer(&stream, &owned);
    for (const Step& step : steps) {
      switch (step.op) {
        case Step::kPrint:
          print_step(printer, step);
          break;
        case Step::kIndent:
          printer->Indent();
          break;
        case Step::kOutdent:
          printer->Outdent();
          break;
      }
    }
  }
  return std::string(buffer.data(), static_cast<size_t>(stream.ByteCount()));
}

TEST(TextPrinter, PrintsTheBytesOfProtobufsPrinter) {
  const std::string long_line(300, 'x');
  const struct {
    const char* name;
    std::vector<Step> steps;
    const char* expected;  // written out for the cases that show the rules
  } cases[] = {
      {"indentation at line starts only, not on empty lines",
       {kIndent,
        {Step::kPrint, "a {\n\n  b;\n\n}\n", {}},
        kOutdent,
        {Step::kPrint, "c\n", {}}},
       "  a {\n\n    b;\n\n  }\nc\n"},
      {"a variable at the start of a line is indented",
       {kIndent, {Step::kPrint, "$a$ = 1;\n$a$\n", {{"a", "x"}}}},
       "  x = 1;\n  x\n"},
      {"an empty value at the start of a line leaves the indent to the text",
       {kIndent, kIndent,
        {Step::kPrint, "$e$int x;\n$e$\n$e$$e$y\n", {{"e", ""}}}},
       "    int x;\n\n    y\n"},
      {"$$ is the delimiter, at the start of a line too",
       {kIndent, {Step::kPrint, "$$ a\nb $$$a$$$\n", {{"a", "v"}}}},
       "  $ a\n  b $v$\n"},
      {"text without a line break continues the line",
       {kIndent,
        {Step::kPrint, "int f()", {}},
        {Step::kPrint, " {", {}},
        {Step::kPrint, "\n", {}},
        {Step::kPrint, "}", {}}},
       "  int f() {\n  }"},
      {"line breaks inside a value are not indented",
       {kIndent, {Step::kPrint, "$v$c\n$w$ y\n", {{"v", "a\nb\n"},
                                                  {"w", "\nx"}}}},
       "  a\nb\nc\n\nx   y\n"},
      {"variables in a row and lines after an outdent",
       {kIndent, kIndent,
        {Step::kPrint, "$a$$b$ $a$\n  $b$\n", {{"a", "1"}, {"b", "22"}}},
        kOutdent,
        {Step::kPrint, "$a$\n", {{"a", "3"}}},
        kOutdent,
        {Step::kPrint, "$a$\n", {{"a", "4"}}}},
       "    122 1\n      22\n  3\n4\n"},
      {"long text over several buffers",
       {kIndent, {Step::kPrint, "$l$\n$l$$l$\nend\n", {{"l", long_line}}}},
       nullptr},
  };
  for (const auto& c : cases) {
    const std::string ours = print<TextPrinter>(c.steps, 1 << 16);
    if (c.expected != nullptr) EXPECT_EQ(ours, c.expected) << c.name;
    for (int block : {1, 7, 1 << 16}) {
      EXPECT_EQ(print<TextPrinter>(c.steps, block), ours)
          << c.name << ", block " << block;
      EXPECT_EQ(print<google::protobuf::io::Printer>(c.steps, block), ours)
          << c.name << ", block " << block;
    }
  }
}

// A variable that nothing binds fails the printer with a message that names
// the template and the variable; nothing more is printed, and every later
// print fails too.
TEST(TextPrinter, RefusesAVariableThatNothingBinds) {
  std::string out;
  TextPrinter::Variables outer = {{"name", "C"}};
  // clang-format off
  const Template misspelt("class $name$ {\n  $nmae$ x;\n};\n"); const int line = __LINE__;
  // clang-format on
  const Template after("after\n");
  bool first = true;
  bool second = true;
  std::string error;
  {
    StringOutputStream stream(&out);
    TextPrinter printer(&stream);
    const TextPrinter::WithVars vars(&printer, outer);
    first = printer.Emit(misspelt, {{"x", "y"}});
    second = printer.Emit(after);
    EXPECT_TRUE(printer.failed());
    error = printer.error();
  }
  EXPECT_FALSE(first);
  EXPECT_FALSE(second);
  EXPECT_EQ(error, "internal error: the template at text_printer_test.cpp:" +
                       std::to_string(line) +
                       " uses $nmae$, which nothing binds");
  EXPECT_EQ(out, "");
}

// A slot's emitter prints every line where the slot stands, not only its
// first, and the template goes on after it byte for byte.
TEST(TextPrinter, PrintsEachSlotWhereItStands) {
  const struct {
    const char* what;
    const char* text;
    const char* slot_text;  // what the slot's emitter prints
    const char* out;
  } cases[] = {
      {"alone on its line", "class $name$ {\n  $s$\n};\n", "a;\nb;\n",
       "class C {\n  a;\n  b;\n};\n"},
      {"empty, its line gone", "x;\n    $s$\ny;\n", "", "x;\ny;\n"},
      {"ending a line, which it continues",
       "f() {\n     g();$s$\n  }\n", "h();\ni();\n",
       "f() {\n     g();h();\n    i();\n  }\n"},
      {"beside variables and $$", "$$$name$\n$s$\n$name$$$\n", "s;\n",
       "$C\ns;\nC$\n"},
      {"twice", "{\n  $s$\n  $s$\n}\n", "a;\n", "{\n  a;\n  a;\n}\n"},
      {"on the first line", "  $s$\nz;\n", "a;\nb;\n", "  a;\n  b;\nz;\n"},
      {"alone, with text after it", "{\n  $s$ z;\n}\n", "a;\n",
       "{\n  a;\n z;\n}\n"},
  };
  for (const auto& c : cases) {
    std::string out;
    bool ok = false;
    {
      StringOutputStream stream(&out);
      TextPrinter printer(&stream);
      const Template text(c.text);
      const Template slot_text(c.slot_text);
      ok = printer.Emit(text, {{"name", "C"}, {"s", [&] {
                                  return printer.Emit(slot_text);
                                }}});
    }
    EXPECT_TRUE(ok) << c.what;
    EXPECT_EQ(out, c.out) << c.what;
  }
}

// A failing emitter ends the block: nothing after its slot is printed.
TEST(TextPrinter, StopsAtAFailingSlot) {
  std::string out;
  bool ok = true;
  {
    StringOutputStream stream(&out);
    TextPrinter printer(&stream);
    const Template text("a;\n$s$\nb;\n");
    ok = printer.Emit(text, {{"s", [] { return false; }}});
    EXPECT_FALSE(printer.failed());
  }
  EXPECT_FALSE(ok);
  EXPECT_EQ(out, "a;\n");
}

// A template sees the variables of the prints it is printed within,
// innermost first.
TEST(TextPrinter, BindsFromTheInnermostFrame) {
  std::string out;
  {
    StringOutputStream stream(&out);
    TextPrinter printer(&stream);
    const TextPrinter::Variables file = {{"a", "file"}, {"b", "file"}};
    const TextPrinter::WithVars file_vars(&printer, file);
    const Template outer("$a$ $b$ {\n  $inner$\n}\n$b$\n");
    const Template inner("$a$ $b$ $c$\n");
    printer.Emit(outer, {{"b", "outer"}, {"inner", [&] {
                            printer.Emit(inner, {{"c", "inner"}});
                          }}});
  }
  EXPECT_EQ(out, "file outer {\n  file outer inner\n}\nouter\n");
}

// A stream that hands out its buffer in pieces, and then none.
class FailingStream : public google::protobuf::io::ZeroCopyOutputStream {
 public:
  FailingStream(int pieces, int size) : pieces_(pieces), size_(size) {}
  bool Next(void** data, int* size) override {
    if (pieces_ == 0) return false;
    --pieces_;
    buffers_.emplace_back(static_cast<size_t>(size_), '\0');
    *data = &buffers_.back()[0];
    *size = size_;
    written_ += size_;
    return true;
  }
  void BackUp(int count) override { written_ -= count; }
  int64_t ByteCount() const override { return written_; }
  std::string text() const {
    std::string all;
    for (const std::string& b : buffers_) all += b;
    return all.substr(0, static_cast<size_t>(written_));
  }

 private:
  int pieces_;
  const int size_;
  int64_t written_ = 0;
  std::vector<std::string> buffers_;
};

// Once the stream has no more buffers, the printer writes nothing more, into
// no buffer; what fitted stays.
TEST(TextPrinter, WritesNothingAfterTheStreamFails) {
  FailingStream stream(2, 4);
  {
    TextPrinter printer(&stream);
    const Template text("$a$ and more text than fits\n");
    printer.Emit(text, {{"a", "abcdef"}});
    printer.Emit(text, {{"a", "again"}});
  }
  EXPECT_EQ(stream.text(), "abcdef a");
}

// Every template made, while it lives, and none after.
TEST(Template, ListsTheTemplatesThatExist) {
  const size_t before = Template::all().size();
  {
    const Template made("x\n");
    const auto all = Template::all();
    ASSERT_EQ(all.size(), before + 1);
    EXPECT_EQ(all.back(), &made);
    EXPECT_FALSE(made.printed());
  }
  EXPECT_EQ(Template::all().size(), before);
}

}  // namespace
