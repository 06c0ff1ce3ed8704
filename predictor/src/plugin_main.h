// The plugin's one request and one response: what protobuf's PluginMain does,
// with the response's text printed straight into the buffers that are
// written to protoc.
#ifndef ZEB_PREDICTOR_SRC_PLUGIN_MAIN_H_
#define ZEB_PREDICTOR_SRC_PLUGIN_MAIN_H_

#include <string>

#include <google/protobuf/compiler/code_generator.h>
#include <google/protobuf/io/zero_copy_stream.h>

namespace zeb_codegen {

// Reads the code generation request from standard input, runs `generator` on
// the files to generate and writes the response to standard output. The exit
// status: 0 when a response (possibly carrying an error) was written.
int plugin_main(const char* program,
                const google::protobuf::compiler::CodeGenerator& generator);

// Answers the code generation request in `data` on `output`, as
// plugin_main does on standard output. False when no response was written:
// `*failure` says why, or is empty when protobuf's log has said it (a
// request whose descriptors do not build).
bool answer_request(const google::protobuf::compiler::CodeGenerator& generator,
                    const std::string& data,
                    google::protobuf::io::ZeroCopyOutputStream* output,
                    std::string* failure);

// The code generation request in `data`, re-encoded without the source code
// info of the files it carries. False if `data` does not parse.
bool without_source_info(const std::string& data, std::string* stripped);

}  // namespace zeb_codegen

#endif  // ZEB_PREDICTOR_SRC_PLUGIN_MAIN_H_
