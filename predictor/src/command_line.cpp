/*
 * Settles whether this run is answered here or goes on to read a request. Arguments are checked
 * first; standard input is only tested for being a terminal, so none of a request's bytes are
 * consumed. Help and version print to standard output with status 0, while an unknown argument or
 * a terminal prints the usage to standard error with status 1.
 */
#include "command_line.h"

#include <cstdio>
#include <cstring>

#include "platform.h"
#include "protobuf_compat.h"

namespace zeb_codegen {

namespace {

const char kUsage[] =
    "Usage: protoc-gen-zeb [--help | --version]\n"
    "\n"
    "protoc-gen-zeb is a protoc plugin: protoc runs it and sends the code\n"
    "generation request on standard input. It adds serving scaffolding to the\n"
    ".pb.h and .pb.cc that protoc's C++ generator writes in the same run:\n"
    "\n"
    "  protoc -I PROTO_DIR -I ZEB_INCLUDE_DIR \\\n"
    "    --plugin=protoc-gen-zeb=/path/to/protoc-gen-zeb \\\n"
    "    --cpp_out=OUT --zeb_out=OUT PROTO_DIR/my.proto\n"
    "\n"
    "--zeb_out must name the same folder as --cpp_out and come after it.\n"
    "With --zeb_out=standalone:OUT it writes my.zeb.pb.h and my.zeb.pb.cc of\n"
    "its own instead, beside protoc's files, in any protoc run (its\n"
    "parameter: standalone, dllexport_decl=MACRO).\n"
    "ZEB_INCLUDE_DIR is the folder of zeb_option.proto (share/protoc-gen-zeb/\n"
    "proto/ of the installation). With protoc-gen-zeb on PATH, --plugin can\n"
    "be left out.\n";

}  // namespace

bool answer_command_line(int argc, char* argv[], int* status) {
  // Only argv[1] is compared, so `--version --help` prints the version and later arguments are
  // ignored.
  if (argc > 1) {
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
      std::fputs(kUsage, stdout);
      *status = 0;
    } else if (std::strcmp(argv[1], "--version") == 0) {
      std::printf("protoc-gen-zeb %s (protobuf %s)\n", ZEB_VERSION,
                  protobuf_compat::protobuf_version().c_str());
      *status = 0;
    } else {
      std::fprintf(stderr, "protoc-gen-zeb: unknown option %s\n\n%s", argv[1],
                   kUsage);
      *status = 1;
    }
    return true;
  }
  if (platform::is_terminal(platform::kStdin)) {
    std::fprintf(stderr,
                 "protoc-gen-zeb: standard input is a terminal, not a request "
                 "from protoc.\n\n%s",
                 kUsage);
    *status = 1;
    return true;
  }
  // `*status` is untouched on this path, so the caller must not take it as a result.
  return false;
}

}  // namespace zeb_codegen
