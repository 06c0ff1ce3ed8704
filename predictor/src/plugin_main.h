// The plugin's one request and one response: what protobuf's PluginMain does,
// with the response's text printed straight into the buffers that are
// written to protoc.
#ifndef ZEB_PREDICTOR_SRC_PLUGIN_MAIN_H_
#define ZEB_PREDICTOR_SRC_PLUGIN_MAIN_H_

#include <google/protobuf/compiler/code_generator.h>

// Reads the code generation request from standard input, runs `generator` on
// the files to generate and writes the response to standard output. The exit
// status: 0 when a response (possibly carrying an error) was written.
int plugin_main(const char* program,
                const google::protobuf::compiler::CodeGenerator& generator);

#endif  // ZEB_PREDICTOR_SRC_PLUGIN_MAIN_H_
