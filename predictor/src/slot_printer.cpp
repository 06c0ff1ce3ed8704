#include "slot_printer.h"

namespace {

void print_text(ZebCodeGenerator::Printer* printer, const Variables& vars,
                const std::string& text) {
  if (!text.empty()) printer->Print(vars, text.c_str());
}

}  // namespace

bool print_with_slots(ZebCodeGenerator::Printer* printer,
                      const Variables& vars, const char* text,
                      const Slots& slots) {
  const std::string t(text);
  size_t printed = 0;  // where the text not printed yet starts
  size_t line = 0;     // where the current template line starts
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '\n') {
      line = i + 1;
      continue;
    }
    if (t[i] != '$') continue;
    // A lone delimiter is left to Print, which reports it.
    const size_t close = t.find('$', i + 1);
    if (close == std::string::npos) break;
    const auto slot = slots.find(t.substr(i + 1, close - i - 1));
    if (slot == slots.end()) {
      i = close;
      continue;
    }
    const size_t indent = t.find_first_not_of(' ', line) - line;
    const bool alone = line + indent == i;
    print_text(printer, vars, t.substr(printed, (alone ? line : i) - printed));
    for (size_t k = 0; k < indent / 2; ++k) printer->Indent();
    const bool ok = slot->second();
    for (size_t k = 0; k < indent / 2; ++k) printer->Outdent();
    if (!ok) return false;
    printed = close + 1;
    if (printed < t.size() && t[printed] == '\n') line = ++printed;
    i = printed - 1;
  }
  print_text(printer, vars, t.substr(printed));
  return true;
}
