#include "protobuf_compat.h"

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

std::string unsupported_file(
    const google::protobuf::compiler::CodeGeneratorRequest& /*request*/) {
  return std::string();
}

bool prepare_pool(const CodeGenerator& generator,
                  google::protobuf::DescriptorPool* pool, std::string* error) {
  auto defaults = generator.BuildFeatureSetDefaults();
  if (!defaults.ok()) {
    *error = "error generating feature defaults: " +
             std::string(defaults.status().message());
    return false;
  }
  const auto status = pool->SetFeatureSetDefaults(*std::move(defaults));
  if (!status.ok()) {
    *error = std::string(status.message());
    return false;
  }
  return true;
}

void describe(const CodeGenerator& generator,
              google::protobuf::compiler::CodeGeneratorResponse* response) {
  response->set_supported_features(generator.GetSupportedFeatures());
  response->set_minimum_edition(
      static_cast<int>(generator.GetMinimumEdition()));
  response->set_maximum_edition(
      static_cast<int>(generator.GetMaximumEdition()));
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

std::string unsupported_file(
    const google::protobuf::compiler::CodeGeneratorRequest& request) {
  for (const auto& file : request.proto_file()) {
    if (file.syntax() == "editions") {
      return file.name() +
             ": is an editions file, and this protoc-gen-zeb is built "
             "against protobuf " + protobuf_version() + ", which has no "
             "editions. Build protoc-gen-zeb against protobuf 36 (see the "
             "README, \"Protobuf versions\"), or write the file with "
             "syntax = \"proto2\" or \"proto3\".";
    }
  }
  return std::string();
}

bool prepare_pool(const CodeGenerator& /*generator*/,
                  google::protobuf::DescriptorPool* /*pool*/,
                  std::string* /*error*/) {
  return true;
}

void describe(const CodeGenerator& generator,
              google::protobuf::compiler::CodeGeneratorResponse* response) {
  response->set_supported_features(generator.GetSupportedFeatures());
}

#endif

}  // namespace protobuf_compat
