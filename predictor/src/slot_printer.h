// Prints a block's template whose per-method or per-field parts are slots,
// each filled by an emitter that prints through the same printer.
#ifndef ZEB_PREDICTOR_SRC_SLOT_PRINTER_H_
#define ZEB_PREDICTOR_SRC_SLOT_PRINTER_H_

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zeb_code_generator.h"

// A block's variables, by name.
using Variables = std::map<std::string, std::string>;

// The emitters of a template's slots, each beside its slot's name; one
// returning false stops the printing.
using Slots = std::vector<std::pair<std::string_view, std::function<bool()>>>;

// Prints `text` with `vars`, where each `$slot$` named in `slots` runs its
// emitter instead. The emitter prints whole lines, one Indent() deeper per
// two spaces of indentation of the slot's template line, so that every line
// it prints, not only its first, stands where the slot does. A slot alone on
// its line takes that line, its line break included; one ending a line of
// text continues it, and takes the line break. False as soon as an emitter
// fails.
bool print_with_slots(ZebCodeGenerator::Printer* printer,
                      const Variables& vars, const char* text,
                      const Slots& slots);

#endif  // ZEB_PREDICTOR_SRC_SLOT_PRINTER_H_
