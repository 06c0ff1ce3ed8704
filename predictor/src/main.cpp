/*
 * Answers command-line use first, otherwise runs the generator through plugin_main for the exit
 * status.
 */
#include "command_line.h"
#include "plugin_main.h"
#include "zeb_code_generator.h"

int main(int argc, char* argv[]) {
  int status = 0;
  if (zeb_codegen::answer_command_line(argc, argv, &status)) return status;
  zeb_codegen::ZebCodeGenerator generator;
  return zeb_codegen::plugin_main(argv[0], generator);
}
