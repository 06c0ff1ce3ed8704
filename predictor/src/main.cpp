#include <google/protobuf/compiler/plugin.h>

#include "zeb_code_generator.h"

int main(int argc, char* argv[]) {
  ZebCodeGenerator generator;
  return google::protobuf::compiler::PluginMain(argc, argv, &generator);
}
