#include "slot_printer.h"

#include <algorithm>

bool print_with_slots(ZebCodeGenerator::Printer* printer,
                      const Variables& vars, const char* text,
                      const Slots& slots) {
  const std::string_view t(text);
  size_t printed = 0;  // where the text not printed yet starts
  for (size_t open = t.find('$'); open != t.npos;) {
    // A lone delimiter is left to Print, which reports it.
    const size_t close = t.find('$', open + 1);
    if (close == t.npos) break;
    const std::string_view name = t.substr(open + 1, close - open - 1);
    const auto slot = std::find_if(
        slots.begin(), slots.end(),
        [&](const Slots::value_type& s) { return s.first == name; });
    if (slot == slots.end()) {
      open = t.find('$', close + 1);
      continue;
    }
    const size_t line = t.rfind('\n', open) + 1;  // 0 on the first line
    const size_t indent = t.find_first_not_of(' ', line) - line;
    const bool alone = line >= printed && line + indent == open;
    const size_t end = alone ? line : open;
    if (end > printed) {
      const std::string before(t.substr(printed, end - printed));
      printer->Print(vars, before.c_str());
    }
    for (size_t k = 0; k < indent / 2; ++k) printer->Indent();
    const bool ok = slot->second();
    for (size_t k = 0; k < indent / 2; ++k) printer->Outdent();
    if (!ok) return false;
    printed = close + 1;
    if (printed < t.size() && t[printed] == '\n') ++printed;
    open = t.find('$', printed);
  }
  if (printed < t.size()) printer->Print(vars, text + printed);
  return true;
}
