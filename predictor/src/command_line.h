// What the plugin answers when a person, not protoc, runs it.
#ifndef ZEB_PREDICTOR_SRC_COMMAND_LINE_H_
#define ZEB_PREDICTOR_SRC_COMMAND_LINE_H_

namespace zeb_codegen {

// Handles --help, --version, any other argument, and a terminal on standard
// input (protoc sends its request through a pipe, with no arguments). True
// when the run is over, with the exit status in `*status`; false when a
// request is to be read.
bool answer_command_line(int argc, char* argv[], int* status);

}  // namespace zeb_codegen

#endif  // ZEB_PREDICTOR_SRC_COMMAND_LINE_H_
