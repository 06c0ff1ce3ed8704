#include "protobuf_compat.h"
#include "zeb_code_generator.h"

int main(int argc, char* argv[]) {
  ZebCodeGenerator generator;
  return protobuf_compat::plugin_main(argc, argv, &generator);
}
