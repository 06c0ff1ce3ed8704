// What the plugin's answer to any request must keep to, beyond not
// crashing: shared by the structured fuzz target and the replay of the
// inputs that once found a fault.
#ifndef ZEB_TESTS_FUZZ_ORACLES_H_
#define ZEB_TESTS_FUZZ_ORACLES_H_

#include <string>

#include <google/protobuf/compiler/plugin.pb.h>

struct Verdict {
  bool generated = false;  // the plugin built the descriptors and ran
  bool inserted = false;   // and inserted text
  std::string fault;       // empty unless an oracle failed
};

// Runs the plugin's request loop on `data` (a serialized request) in
// memory; false when it wrote no response, with its reason in `*failure`.
bool run_plugin(const std::string& data, std::string* response,
                std::string* failure);

// The request for `file` alone: it is the one file to generate, and only the
// files it imports, directly or not, come with it.
google::protobuf::compiler::CodeGeneratorRequest alone(
    const google::protobuf::compiler::CodeGeneratorRequest& request,
    const std::string& file);

// Runs the plugin on `request` and checks its answer where it generates:
// an error (non-empty, naming a file of the request, located where the
// request carries source info) and no files, or only insertions into the
// includes and namespace_scope points of the .pb.h/.pb.cc of the files to
// generate; balanced braces and parentheses in the inserted text; the same
// bytes from a second run; and for each file to generate, the same answer
// when it is the only file of the request. With `must_answer`, a request
// the plugin writes no response to is a fault too: one whose files all
// compile. The same request is run for the plugin's own files too, which
// must fail with the same error or hold the inserted text inside the
// file's namespaces. The request's parameter serves both modes: any item
// that selects one is left out.
Verdict check_request(
    const google::protobuf::compiler::CodeGeneratorRequest& request,
    bool must_answer);

#endif  // ZEB_TESTS_FUZZ_ORACLES_H_
