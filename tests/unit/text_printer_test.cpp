// The plugin's printer against protobuf's io::Printer of the release built
// against: the same bytes for what the emitters print.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <google/protobuf/io/printer.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <gtest/gtest.h>

#include "text_printer.h"

namespace {

using Variables = std::map<std::string, std::string>;

struct Step {
  enum { kPrint, kPrintText, kIndent, kOutdent } op;
  const char* text;
  Variables vars;
};

const Step kIndent{Step::kIndent, nullptr, {}};
const Step kOutdent{Step::kOutdent, nullptr, {}};

// Prints `steps` through a P on a stream that hands out `block` bytes at a
// time.
template <typename P>
std::string print(const std::vector<Step>& steps, int block) {
  std::vector<char> buffer(1 << 16);
  google::protobuf::io::ArrayOutputStream stream(
      buffer.data(), static_cast<int>(buffer.size()), block);
  {
    P printer(&stream, '$');
    for (const Step& step : steps) {
      switch (step.op) {
        case Step::kPrint:
          printer.Print(step.vars, step.text);
          break;
        case Step::kPrintText:
          printer.Print(step.text);
          break;
        case Step::kIndent:
          printer.Indent();
          break;
        case Step::kOutdent:
          printer.Outdent();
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
    // False where protobuf's printer has no bytes to compare: Debian's
    // 3.21, built with its debug checks, throws on a name without a value.
    bool protobuf_prints = true;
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
        {Step::kPrintText, "int f()", {}},
        {Step::kPrintText, " {", {}},
        {Step::kPrintText, "\n", {}},
        {Step::kPrintText, "}", {}}},
       "  int f() {\n  }"},
      {"line breaks inside a value are not indented",
       {kIndent, {Step::kPrint, "$v$c\n$w$ y\n", {{"v", "a\nb\n"},
                                                  {"w", "\nx"}}}},
       "  a\nb\nc\n\nx   y\n"},
      {"a name without a value prints nothing",
       {kIndent, {Step::kPrint, "a$missing$b\n$missing$c\n", {}}},
       "  ab\n  c\n", false},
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
      if (c.protobuf_prints) {
        EXPECT_EQ(print<google::protobuf::io::Printer>(c.steps, block), ours)
            << c.name << ", block " << block;
      }
    }
  }
}

// Templates are found again by their address; one changed in place is not
// taken for the one printed before.
TEST(TextPrinter, ParsesATemplateChangedInPlaceAgain) {
  char text[32];
  std::strcpy(text, "$a$ one\n");
  std::string out;
  {
    google::protobuf::io::StringOutputStream stream(&out);
    TextPrinter printer(&stream, '$');
    printer.Print({{"a", "x"}}, text);
    std::strcpy(text, "two $a$\n");
    printer.Print({{"a", "y"}}, text);
    std::strcpy(text, "two $a$\n3");
    printer.Print({{"a", "z"}}, text);
  }
  EXPECT_EQ(out, "x one\ntwo y\ntwo z\n3");
}

}  // namespace
