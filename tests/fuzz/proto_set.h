// Between the structured fuzz target's input and what the plugin reads: a
// ProtoSet written out as .proto files, compiled as protoc compiles them,
// and sent as protoc sends them; and back, for seeds made from protoc's own
// requests.
#ifndef ZEB_TESTS_FUZZ_PROTO_SET_H_
#define ZEB_TESTS_FUZZ_PROTO_SET_H_

#include <string>
#include <utility>
#include <vector>

#include <google/protobuf/compiler/plugin.pb.h>

#include "proto_set.pb.h"

// The files of `set` as .proto text: (name, text) in import order.
std::vector<std::pair<std::string, std::string>> proto_texts(
    const zeb_fuzz::ProtoSet& set);

// The request protoc would send for `set`: the files to generate and every
// file they import, with source info unless the set says otherwise. False,
// with protoc's error in `*error`, when a file does not compile.
bool to_request(const zeb_fuzz::ProtoSet& set,
                google::protobuf::compiler::CodeGeneratorRequest* request,
                std::string* error);

// A set that describes the files of `request` that are not protobuf's or the
// option schema's, as far as the set can.
zeb_fuzz::ProtoSet from_request(
    const google::protobuf::compiler::CodeGeneratorRequest& request);

#endif  // ZEB_TESTS_FUZZ_PROTO_SET_H_
