// The plugin's printer: the bytes of protobuf's io::Printer wherever the two
// share their rules (indentation, slots and the line breaks after them),
// frames of variables, and the mistakes it refuses to print through.
#include <functional>
#include <map>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <google/protobuf/io/printer.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/stubs/common.h>
#include <gtest/gtest.h>

#include "text_printer.h"

namespace zeb_codegen {
namespace {

using google::protobuf::io::ArrayOutputStream;
using google::protobuf::io::StringOutputStream;

struct Step;

// A variable: a value, or a slot whose emitter runs `slot`.
struct Var {
  const char* name;
  const char* value;
  std::vector<Step> slot;
  bool is_slot;
};

Var V(const char* name, const char* value) { return {name, value, {}, false}; }
Var S(const char* name, std::vector<Step> slot) {
  return {name, nullptr, std::move(slot), true};
}

struct Step {
  enum { kEmit, kIndent, kOutdent } op;
  const char* text;
  std::vector<Var> vars;  // at most three
};

Step E(const char* text, std::vector<Var> vars = {}) {
  return {Step::kEmit, text, std::move(vars)};
}
const Step kIndent{Step::kIndent, nullptr, {}};
const Step kOutdent{Step::kOutdent, nullptr, {}};

void run(TextPrinter* printer, const std::vector<Step>& steps) {
  for (const Step& step : steps) {
    if (step.op == Step::kIndent) {
      printer->Indent();
      continue;
    }
    if (step.op == Step::kOutdent) {
      printer->Outdent();
      continue;
    }
    const Template text(step.text);
    std::vector<std::function<void()>> slots;
    slots.reserve(step.vars.size());  // each Sub refers to its slot
    std::vector<TextPrinter::Sub> s;
    for (const Var& var : step.vars) {
      if (var.is_slot) {
        slots.emplace_back([printer, &var] { run(printer, var.slot); });
        s.emplace_back(var.name, slots.back());
      } else {
        s.emplace_back(var.name, var.value);
      }
    }
    switch (s.size()) {
      case 0:
        printer->Emit(text);
        break;
      case 1:
        printer->Emit(text, {s[0]});
        break;
      case 2:
        printer->Emit(text, {s[0], s[1]});
        break;
      default:
        printer->Emit(text, {s[0], s[1], s[2]});
        break;
    }
  }
}

// The same steps through io::Printer::Print, for steps without slots.
void run(google::protobuf::io::Printer* printer,
         const std::vector<Step>& steps) {
  for (const Step& step : steps) {
    if (step.op == Step::kIndent) {
      printer->Indent();
    } else if (step.op == Step::kOutdent) {
      printer->Outdent();
    } else {
      std::map<std::string, std::string> vars;
      for (const Var& var : step.vars) vars[var.name] = var.value;
      printer->Print(vars, step.text);
    }
  }
}

bool has_slots(const std::vector<Step>& steps) {
  for (const Step& step : steps) {
    for (const Var& var : step.vars) {
      if (var.is_slot) return true;
    }
  }
  return false;
}

// Prints `steps` through a P on a stream that hands out `block` bytes at a
// time; the printer's error, if it fails, in `*error`.
template <typename P>
std::string print(const std::vector<Step>& steps, int block,
                  std::string* error = nullptr) {
  std::vector<char> buffer(1 << 16);
  ArrayOutputStream stream(buffer.data(), static_cast<int>(buffer.size()),
                           block);
  {
    std::unique_ptr<P> printer;
    if constexpr (std::is_same_v<P, TextPrinter>) {
      printer = std::make_unique<P>(&stream);
    } else {
      printer = std::make_unique<P>(&stream, '$');
    }
    run(printer.get(), steps);
    if constexpr (std::is_same_v<P, TextPrinter>) {
      if (error != nullptr) *error = printer->error();
    }
  }
  return std::string(buffer.data(), static_cast<size_t>(stream.ByteCount()));
}

// The expected texts are what protobuf 36.0's io::Printer::Emit prints for
// the same steps (its raw-string form, "\n" first, where a slot ends a
// line; slots with no suffix to consume); those without slots are compared
// with io::Printer::Print of the release built against as well.
TEST(TextPrinter, PrintsTheBytesOfProtobufsPrinter) {
  const std::string long_line(300, 'x');
  const std::string long_text =
      "  " + long_line + "\n  " + long_line + long_line + "\n  end\n";
  std::vector<Step> deep(20, kIndent);
  deep.push_back(E("a {\n  $s$\n}\n", {S("s", {E("b;\n")})}));
  const std::string forty(40, ' ');
  const std::string deep_text =
      forty + "a {\n" + forty + "  b;\n" + forty + "}\n";
  const struct {
    const char* name;
    std::vector<Step> steps;
    std::string expected;
    // False where io::Printer::Print of 3.x differs: it prints a line's
    // spaces before a value that turns out empty.
    bool as_every_release = true;
  } cases[] = {
      {"indentation at line starts only, not on empty lines",
       {kIndent, E("a {\n\n  b;\n\n}\n"), kOutdent, E("c\n")},
       "  a {\n\n    b;\n\n  }\nc\n"},
      {"a variable at the start of a line is indented",
       {kIndent, E("$a$ = 1;\n$a$\n", {V("a", "x")})},
       "  x = 1;\n  x\n"},
      {"an empty value at the start of a line leaves the indent to the text",
       {kIndent, kIndent, E("$e$int x;\n$e$\n$e$$e$y\n", {V("e", "")})},
       "    int x;\n\n    y\n"},
      {"a line of spaces and an empty value is empty",
       {kIndent, E("a\n  $e$\nb\n", {V("e", "")})},
       "  a\n\n  b\n",
       false},
      {"$$ is the delimiter, at the start of a line too",
       {kIndent, E("$$ a\nb $$$a$$$\n", {V("a", "v")})},
       "  $ a\n  b $v$\n"},
      {"text without a line break continues the line",
       {kIndent, E("int f()"), E(" {"), E("\n"), E("}")},
       "  int f() {\n  }"},
      {"line breaks inside a value are not indented",
       {kIndent, E("$v$c\n$w$ y\n", {V("v", "a\nb\n"), V("w", "\nx")})},
       "  a\nb\nc\n\nx   y\n"},
      {"variables in a row and lines after an outdent",
       {kIndent, kIndent, E("$a$$b$ $a$\n  $b$\n", {V("a", "1"), V("b", "22")}),
        kOutdent, E("$a$\n", {V("a", "3")}), kOutdent,
        E("$a$\n", {V("a", "4")})},
       "    122 1\n      22\n  3\n4\n"},
      {"long text over several buffers",
       {kIndent, E("$l$\n$l$$l$\nend\n", {V("l", long_line.c_str())})},
       long_text},
      {"a slot alone on its line",
       {E("class $name$ {\n  $s$\n};\n",
          {V("name", "C"), S("s", {E("a;\nb;\n")})})},
       "class C {\n  a;\n  b;\n};\n"},
      {"an empty slot alone on its line, its line gone",
       {E("x;\n    $s$\ny;\n", {S("s", {})})},
       "x;\ny;\n"},
      {"a slot that ends a line of text, each of its lines at the line's "
       "indentation",
       {E("f() {\n     g();$s$\n  }\n", {S("s", {E("h();\ni();\n")})})},
       "f() {\n     g();h();\n     i();\n  }\n"},
      {"an empty slot that ends a line of text, the line break kept",
       {E("int f() {\n  g();$s$\n  h();\n}\n", {S("s", {})})},
       "int f() {\n  g();\n  h();\n}\n"},
      {"a slot that ends off a line start, the line break kept",
       {E("{\n  $s$\n  next();\n}\n", {S("s", {E("call()")})})},
       "{\n  call()\n  next();\n}\n"},
      {"five spaces indent by five",
       {E("f() {\n     $s$\n}\n", {S("s", {E("a;\nb;\n")})})},
       "f() {\n     a;\n     b;\n}\n"},
      {"three spaces under an Indent()",
       {kIndent, E("x {\n   $s$\n}\n", {S("s", {E("a;\nb;\n")})})},
       "  x {\n     a;\n     b;\n  }\n"},
      {"a slot twice",
       {E("{\n  $s$\n  $s$\n}\n", {S("s", {E("a;\n")})})},
       "{\n  a;\n  a;\n}\n"},
      {"text after a slot that ended at a line start, indented",
       {E("{\n  $s$ z;\n}\n", {S("s", {E("a;\n")})})},
       "{\n  a;\n   z;\n}\n"},
      {"a slot on the first line, whose spaces are text",
       {E("  $s$ z;\n", {S("s", {E("a;\nb;\n")})})},
       "  a;\nb;\n z;\n"},
      {"a slot beside variables and $$",
       {E("$$$name$\n$s$\n$name$$$\n", {V("name", "C"), S("s", {E("s;\n")})})},
       "$C\ns;\nC$\n"},
      {"slots in slots",
       {kIndent,
        E("a {\n  $s$\n}\n",
          {S("s", {E("b {\n  $t$\n}\n", {S("t", {E("c;\n")})})})})},
       "  a {\n    b {\n      c;\n    }\n  }\n"},
      {"a slot's own Indent()",
       {E("{\n  $s$\n}\n", {S("s", {kIndent, E("x;\n"), kOutdent})})},
       "{\n    x;\n}\n"},
      {"an empty line after a slot",
       {E("{\n  $s$\n\n  n;\n}\n", {S("s", {E("a;\n")})})},
       "{\n  a;\n\n  n;\n}\n"},
      {"two runs after a slot, a value between them",
       {E("{\n  $s$\n  x $name$\n  y;\n}\n",
          {S("s", {E("a;\n")}), V("name", "C")})},
       "{\n  a;\n  x C\n  y;\n}\n"},
      {"deeper than any emitter goes, a slot printing another template",
       deep, deep_text},
  };
  for (const auto& c : cases) {
    for (int block : {1, 7, 1 << 16}) {
      EXPECT_EQ(print<TextPrinter>(c.steps, block), c.expected)
          << c.name << ", block " << block;
      if (!has_slots(c.steps) &&
          (c.as_every_release || GOOGLE_PROTOBUF_VERSION >= 4022000)) {
        EXPECT_EQ(print<google::protobuf::io::Printer>(c.steps, block),
                  c.expected)
            << c.name << ", block " << block;
      }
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

// Mistakes that io::Printer stops the program for fail the printer instead:
// what was printed before stays, nothing after, not even by the next print.
TEST(TextPrinter, StopsAtAMistake) {
  const struct {
    const char* name;
    std::vector<Step> steps;
    const char* out;
    const char* error;
  } cases[] = {
      {"an unbound variable in a slot that returns nothing",
       {E("a;\n$s$\nb;\n", {S("s", {E("$x$\n")})})},
       "a;\n",
       "uses $x$, which nothing binds"},
      {"a slot that prints itself",
       {E("a {\n  $s$\n}\n", {S("s", {E("x $s$\n")})})},
       "a {\n  x ",
       "prints $s$ inside its own slot"},
      {"an unclosed variable name",
       {E("// for $name\n", {V("name", "C")})},
       "",
       "has an unclosed variable name: $name"},
      {"Outdent() once too often in a slot",
       {E("{\n  $s$\n}\n", {S("s", {kOutdent, kOutdent})})},
       "{\n",
       "internal error: Outdent() without a matching Indent()"},
      {"Outdent() with nothing to take back",
       {E("a\n"), kOutdent},
       "a\n",
       "internal error: Outdent() without a matching Indent()"},
  };
  for (const auto& c : cases) {
    std::vector<Step> steps = c.steps;
    steps.push_back(E("after\n"));
    std::string error;
    EXPECT_EQ(print<TextPrinter>(steps, 1 << 16, &error), c.out) << c.name;
    EXPECT_NE(error.find(c.error), std::string::npos)
        << c.name << ": " << error;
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

// Whether a Variables can be made with a variable bound to a T.
template <typename T, typename = void>
struct VariablesTake : std::false_type {};
template <typename T>
struct VariablesTake<T, std::void_t<decltype(TextPrinter::Variables{
                            {"s", std::declval<T>()}})>> : std::true_type {};

const auto kSlot = [] {};
static_assert(VariablesTake<std::string>::value, "a value");
static_assert(!VariablesTake<decltype(kSlot)>::value,
              "a slot, which would outlive the statement that made it");

// A Variables keeps its names and values, whatever made them.
TEST(TextPrinter, VariablesCopyTheirNamesAndValues) {
  std::string out;
  {
    StringOutputStream stream(&out);
    TextPrinter printer(&stream);
    const TextPrinter::Variables vars = {
        {std::string("na") + "me", std::string("C") + "++"}};
    const Template text("$name$\n");
    printer.Emit(text, vars);
  }
  EXPECT_EQ(out, "C++\n");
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
}  // namespace zeb_codegen
