#include "command_line.h"
#include "protobuf_compat.h"
#include "zeb_code_generator.h"

int main(int argc, char* argv[]) {
  int status = 0;
  if (answer_command_line(argc, argv, &status)) return status;
  ZebCodeGenerator generator;
  return protobuf_compat::plugin_main(argc, argv, &generator);
}
