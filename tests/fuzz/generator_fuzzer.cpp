// Feeds arbitrary bytes to the generator as a code generation request, along
// the path the plugin takes: parse, build the descriptor pool, run Generate
// for each requested file into an in-memory response. Any crash or sanitizer
// report is a finding; so is a failure without an error text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <google/protobuf/compiler/plugin.h>
#include <google/protobuf/compiler/plugin.pb.h>
#include <google/protobuf/stubs/logging.h>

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

  google::protobuf::compiler::CodeGeneratorRequest request;
  if (!request.ParseFromArray(data, static_cast<int>(size))) return 0;

  ZebCodeGenerator generator;
  google::protobuf::compiler::CodeGeneratorResponse response;
  std::string error;
  const bool ok =
      google::protobuf::compiler::GenerateCode(request, generator, &response, &error);
  // A request whose descriptors do not build fails with the reason logged;
  // the framework reports a generator failure as "<file>: <message>".
  if (!ok && error.empty() && logged_errors == 0) abort();
  if (response.has_error() &&
      (response.error().empty() || ends_with(response.error(), ": "))) {
    abort();
  }
  return 0;
}
