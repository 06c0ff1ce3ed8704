/*
 * Settles command-line runs first, so standard input is read only for requests.
 */
#include "command_line.h"
#include "plugin_main.h"
#include "zeb_code_generator.h"

int main(int argc, char* argv[]) {
  int status = 0;
  if (answer_command_line(argc, argv, &status)) return status;
  ZebCodeGenerator generator;
  return plugin_main(argv[0], generator);
}
