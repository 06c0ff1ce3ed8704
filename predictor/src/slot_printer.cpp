#include "slot_printer.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_map>

namespace {

// A template cut where its slots are: the text printed before each slot,
// the slot, and the Indent()s its lines take.
struct Part {
  std::string before;
  std::string slot;
  size_t indents;
};

struct Cut {
  std::string source;              // the template, as cut
  std::vector<std::string> slots;  // the names of the slots it was cut at
  std::vector<Part> parts;
  size_t rest = 0;  // where the text after the last slot starts
};

// Whether `cut` is `text` cut at `slots`.
bool cut_for(const Cut& cut, const char* text, const Slots& slots) {
  if (cut.slots.size() != slots.size()) return false;
  for (size_t k = 0; k < slots.size(); ++k) {
    if (cut.slots[k] != slots[k].first) return false;
  }
  return std::strncmp(text, cut.source.c_str(), cut.source.size() + 1) == 0;
}

// Cuts `text` at `slots`: a slot alone on its line takes that line, its line
// break included; one ending a line of text continues it, and takes the line
// break.
void cut(const char* text, const Slots& slots, Cut* out) {
  out->source = text;
  out->slots.clear();
  for (const auto& slot : slots) out->slots.emplace_back(slot.first);
  out->parts.clear();
  const std::string_view t(out->source);
  size_t printed = 0;  // where the text not printed yet starts
  for (size_t open = t.find('$'); open != t.npos;) {
    // A lone delimiter is left to Print, which prints it as it stands.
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
    out->parts.push_back(Part{
        std::string(end > printed ? t.substr(printed, end - printed) : ""),
        std::string(name), indent / 2});
    printed = close + 1;
    if (printed < t.size() && t[printed] == '\n') ++printed;
    open = t.find('$', printed);
  }
  out->rest = printed;
}

// Templates are constants printed once per service with the same slots:
// each is cut once, and the text before each slot, kept for the life of the
// program, is a constant that the printer in turn parses once.
const Cut& cut_of(const char* text, const Slots& slots) {
  thread_local auto* cuts =
      new std::unordered_map<const char*, std::unique_ptr<Cut>>;
  std::unique_ptr<Cut>& entry = (*cuts)[text];
  if (entry == nullptr || !cut_for(*entry, text, slots)) {
    entry.reset(new Cut);
    cut(text, slots, entry.get());
  }
  return *entry;
}

}  // namespace

bool print_with_slots(ZebCodeGenerator::Printer* printer,
                      const Variables& vars, const char* text,
                      const Slots& slots) {
  const Cut& cut = cut_of(text, slots);
  for (const Part& part : cut.parts) {
    if (!part.before.empty()) printer->Print(vars, part.before.c_str());
    const auto slot = std::find_if(
        slots.begin(), slots.end(),
        [&](const Slots::value_type& s) { return s.first == part.slot; });
    for (size_t k = 0; k < part.indents; ++k) printer->Indent();
    const bool ok = slot->second();
    for (size_t k = 0; k < part.indents; ++k) printer->Outdent();
    if (!ok) return false;
  }
  if (cut.rest < cut.source.size()) printer->Print(vars, text + cut.rest);
  return true;
}
