#include "protobuf_compat.h"

#include <unistd.h>

#include <iostream>

#include <google/protobuf/compiler/plugin.h>
#include <google/protobuf/compiler/plugin.pb.h>

#if ZEB_PROTOBUF_HAS_EDITIONS
#include <google/protobuf/cpp_features.pb.h>
#endif

namespace protobuf_compat {

using google::protobuf::FieldDescriptor;
using google::protobuf::compiler::CodeGenerator;

std::string protobuf_version() {
  return google::protobuf::internal::VersionString(GOOGLE_PROTOBUF_VERSION);
}

#if ZEB_PROTOBUF_HAS_EDITIONS

uint64_t GeneratorBase::GetSupportedFeatures() const {
  return FEATURE_PROTO3_OPTIONAL | FEATURE_SUPPORTS_EDITIONS;
}

// The range that protoc's C++ generator of protobuf 36 accepts.
google::protobuf::Edition GeneratorBase::GetMinimumEdition() const {
  return google::protobuf::Edition::EDITION_PROTO2;
}

google::protobuf::Edition GeneratorBase::GetMaximumEdition() const {
  return google::protobuf::Edition::EDITION_2026;
}

std::vector<const FieldDescriptor*> GeneratorBase::GetFeatureExtensions() const {
  return {google::protobuf::GetExtensionReflection(pb::cpp)};
}

bool has_private_accessors(const FieldDescriptor* field) {
  return google::protobuf::internal::cpp::IsStringFieldWithPrivatizedAccessors(
      *field);
}

int plugin_main(int argc, char* argv[], const CodeGenerator* generator) {
  return google::protobuf::compiler::PluginMain(argc, argv, generator);
}

#else  // protobuf 3.21

uint64_t GeneratorBase::GetSupportedFeatures() const {
  return FEATURE_PROTO3_OPTIONAL;
}

bool has_private_accessors(const FieldDescriptor* field) {
  // protoc 3.21 makes the accessors of any ctype but STRING private.
  return field->cpp_type() == FieldDescriptor::CPPTYPE_STRING &&
         field->options().ctype() != google::protobuf::FieldOptions::STRING;
}

namespace {

// The first file of the request written in an edition; protobuf 3.21 cannot
// build its descriptor.
std::string editions_file(
    const google::protobuf::compiler::CodeGeneratorRequest& request) {
  for (const auto& file : request.proto_file()) {
    if (file.syntax() == "editions") return file.name();
  }
  return std::string();
}

}  // namespace

// PluginMain of 3.21, with the editions check before the descriptors are built.
int plugin_main(int argc, char* argv[], const CodeGenerator* generator) {
  if (argc > 1) {
    std::cerr << argv[0] << ": Unknown option: " << argv[1] << std::endl;
    return 1;
  }
  google::protobuf::compiler::CodeGeneratorRequest request;
  if (!request.ParseFromFileDescriptor(STDIN_FILENO)) {
    std::cerr << argv[0] << ": protoc sent unparseable request to plugin."
              << std::endl;
    return 1;
  }
  google::protobuf::compiler::CodeGeneratorResponse response;
  const std::string editions = editions_file(request);
  if (!editions.empty()) {
    response.set_supported_features(generator->GetSupportedFeatures());
    response.set_error(
        editions + ": is an editions file, and this protoc-gen-zeb is built "
        "against protobuf " + protobuf_version() + ", which has no editions. "
        "Build protoc-gen-zeb against protobuf 36 (see the README, \"Protobuf "
        "versions\"), or write the file with syntax = \"proto2\" or "
        "\"proto3\".");
  } else {
    std::string error;
    if (!google::protobuf::compiler::GenerateCode(request, *generator,
                                                  &response, &error)) {
      if (!error.empty()) std::cerr << argv[0] << ": " << error << std::endl;
      return 1;
    }
  }
  if (!response.SerializeToFileDescriptor(STDOUT_FILENO)) {
    std::cerr << argv[0] << ": Error writing to stdout." << std::endl;
    return 1;
  }
  return 0;
}

#endif

}  // namespace protobuf_compat
