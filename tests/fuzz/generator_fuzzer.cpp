// Feeds arbitrary bytes to the plugin's own request loop, as protoc's request
// on standard input: parse (leaving out source info), build the descriptor
// pool, run the generator, write the response, all in memory. Any crash or
// sanitizer report is a finding; so is a failure without an error text, and
// a response that does not parse.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <google/protobuf/compiler/plugin.pb.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/stubs/logging.h>

#include "plugin_main.h"
#include "zeb_code_generator.h"

namespace {

// Descriptor errors of malformed requests reach the user through protobuf's
// log, as PluginMain leaves them; count them instead of printing them.
int logged_errors = 0;

void count_errors(google::protobuf::LogLevel level, const char*, int,
                  const std::string& message) {
  if (level >= google::protobuf::LOGLEVEL_ERROR && !message.empty()) {
    ++logged_errors;
  }
}

bool ends_with(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool counting =
      (google::protobuf::SetLogHandler(count_errors), true);
  (void)counting;
  logged_errors = 0;

  const std::string request(reinterpret_cast<const char*>(data), size);
  zeb_codegen::ZebCodeGenerator generator;
  std::string answer;
  std::string failure;
  bool ok;
  {
    google::protobuf::io::StringOutputStream output(&answer);
    ok = zeb_codegen::answer_request(generator, request, &output, &failure);
  }
  // A request whose descriptors do not build fails with the reason logged.
  if (!ok) {
    if (failure.empty() && logged_errors == 0) abort();
    return 0;
  }
  google::protobuf::compiler::CodeGeneratorResponse response;
  if (!response.ParseFromString(answer)) abort();
  if (response.has_error() &&
      (response.error().empty() || ends_with(response.error(), ": "))) {
    abort();
  }
  return 0;
}
