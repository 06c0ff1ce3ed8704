// Structure-aware fuzzing: libprotobuf-mutator mutates a description of
// .proto files (proto_set.proto), which is compiled into the request protoc
// would send, so that most inputs reach the plugin's checks and emitters.
// Every input that generates is held to the oracles of oracles.h; a broken
// one prints the input's .proto files and aborts. The share of inputs that
// reach generation is printed as the run goes and at its end.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <google/protobuf/stubs/logging.h>

#include "libfuzzer/libfuzzer_macro.h"
#include "oracles.h"
#include "proto_set.h"

namespace {

struct Counts {
  unsigned long inputs = 0;
  unsigned long built = 0;      // every file compiled
  unsigned long generated = 0;  // the plugin ran its generator
  unsigned long inserted = 0;   // and inserted text
};
Counts counts;

void print_counts() {
  const double n = counts.inputs ? static_cast<double>(counts.inputs) : 1.0;
  std::fprintf(stderr,
               "structured: %lu inputs, %lu compiled (%.1f%%), %lu reached "
               "generation (%.1f%%), %lu got insertions (%.1f%%)\n",
               counts.inputs, counts.built, 100.0 * counts.built / n,
               counts.generated, 100.0 * counts.generated / n, counts.inserted,
               100.0 * counts.inserted / n);
}

// The plugin's pool logs unused imports; errors still reach stderr.
void errors_only(google::protobuf::LogLevel level, const char* file, int line,
                 const std::string& message) {
  if (level >= google::protobuf::LOGLEVEL_ERROR) {
    std::fprintf(stderr, "[libprotobuf %s:%d] %s\n", file, line,
                 message.c_str());
  }
}

}  // namespace

DEFINE_BINARY_PROTO_FUZZER(const zeb_fuzz::ProtoSet& set) {
  static const bool started = [] {
    google::protobuf::SetLogHandler(errors_only);
    std::atexit(print_counts);
    return true;
  }();
  (void)started;
  if (++counts.inputs % 10000 == 0) print_counts();

  google::protobuf::compiler::CodeGeneratorRequest request;
  std::string error;
  if (!to_request(set, &request, &error)) return;
  ++counts.built;
  const Verdict verdict = check_request(request, true);
  counts.generated += verdict.generated;
  counts.inserted += verdict.inserted;
  if (!verdict.fault.empty()) {
    for (const auto& file : proto_texts(set)) {
      std::fprintf(stderr, "==== %s\n%s", file.first.c_str(),
                   file.second.c_str());
    }
    std::fprintf(stderr, "oracle failed: %s\n", verdict.fault.c_str());
    std::abort();
  }
}
