#include "protobuf_compat.h"

#if ZEB_PROTOBUF_HAS_FEATURES
#include <google/protobuf/cpp_features.pb.h>
#endif

#include "util.h"

// Lets the detection below name the namespace on releases that lack it.
namespace google {
namespace protobuf {
namespace internal {
namespace cpp {}
}  // namespace internal
}  // namespace protobuf
}  // namespace google

#if ZEB_PROTOBUF_HAS_FEATURES
// protoc's range of editions is named ProtocMinimumEdition and
// ProtocMaximumEdition from 33 on, Minimum/MaximumAllowedEdition before; a
// release without either takes no editions. The real functions, where they
// exist, win over these templates in overload resolution; the templates
// live at global scope so that both are found together.
namespace zeb_allowed_editions {
using google::protobuf::Edition;
template <typename = void>
constexpr Edition MinimumAllowedEdition() { return Edition::EDITION_UNKNOWN; }
template <typename = void>
constexpr Edition MaximumAllowedEdition() { return Edition::EDITION_UNKNOWN; }
}  // namespace zeb_allowed_editions

namespace zeb_protoc_editions {
using google::protobuf::Edition;
template <typename = void>
constexpr Edition ProtocMinimumEdition() {
  using namespace google::protobuf::compiler;  // NOLINT: detection
  using namespace zeb_allowed_editions;         // NOLINT: detection
  return MinimumAllowedEdition();
}
template <typename = void>
constexpr Edition ProtocMaximumEdition() {
  using namespace google::protobuf::compiler;  // NOLINT: detection
  using namespace zeb_allowed_editions;         // NOLINT: detection
  return MaximumAllowedEdition();
}
}  // namespace zeb_protoc_editions
#endif

namespace zeb_codegen {
namespace protobuf_compat {

using google::protobuf::FieldDescriptor;
using google::protobuf::compiler::CodeGenerator;

namespace {

using namespace google::protobuf::internal;  // NOLINT: detection

// The release as its users know it ("36.0"), where protobuf can say it; the
// C++ runtime's number ("7.36.0") is another from 22 on. Releases without
// ProtocVersionString are 3.x, whose two numbers are the same.
template <typename V>
auto release_string(V version, int) -> decltype(ProtocVersionString(version)) {
  return ProtocVersionString(version);
}

template <typename V>
std::string release_string(V version, long) {
  return VersionString(version);
}

}  // namespace

std::string protobuf_version() {
  return release_string(GOOGLE_PROTOBUF_VERSION, 0);
}

namespace {

using namespace google::protobuf::internal::cpp;  // NOLINT: detection

// The ctype the C++ generator implements for a string field: as the
// release's helper says where it has one (a Cord only for singular bytes),
// else STRING, as in 3.x.
template <typename F>
auto effective_ctype(const F* field, int)
    -> decltype(EffectiveStringCType(field)) {
  return EffectiveStringCType(field);
}

template <typename F>
google::protobuf::FieldOptions::CType effective_ctype(const F*, long) {
  return google::protobuf::FieldOptions::STRING;
}

// Private accessors as the C++ generator decides them: with its own helper
// where the release has one (33 and later) ...
template <typename F>
auto privatized(const F& field, int)
    -> decltype(IsStringFieldWithPrivatizedAccessors(field)) {
  return IsStringFieldWithPrivatizedAccessors(field);
}

// ... else, as its string field generator does, for a ctype that differs
// from the one it implements.
template <typename F>
bool privatized(const F& field, long) {
  return field.options().ctype() != effective_ctype(&field, 0);
}

// The option where FileOptions has it; a release without it writes no
// service classes.
template <typename Options>
auto generic_services(const Options& options, int)
    -> decltype(options.cc_generic_services()) {
  return options.cc_generic_services();
}

template <typename Options>
bool generic_services(const Options&, long) {
  return false;
}

using namespace google::protobuf::compiler::cpp;  // NOLINT: detection

// "::a::new_" as the C++ generator names the file's namespace, where the
// release's names.h says; else the package with "::" for ".", as 3.x
// writes it.
template <typename F>
auto cpp_namespace(const F* file, int) -> decltype(Namespace(file)) {
  return Namespace(file);
}

template <typename F>
std::string cpp_namespace(const F* file, long) {
  const std::string package(file->package());
  return package.empty() ? std::string()
                         : "::" + dots_to_colons(package);
}

}  // namespace

std::vector<std::string> package_namespaces(
    const google::protobuf::FileDescriptor* file) {
  const std::string name = cpp_namespace(file, 0);
  std::vector<std::string> parts;
  for (size_t begin = 0; begin < name.size();) {
    begin = name.find_first_not_of(':', begin);
    if (begin == std::string::npos) break;
    const size_t end = name.find(':', begin);
    parts.push_back(name.substr(begin, end - begin));
    begin = end;
  }
  return parts;
}

bool protoc_writes_services(const google::protobuf::FileDescriptor* file) {
  return generic_services(file->options(), 0);
}

bool has_private_accessors(const FieldDescriptor* field) {
  return field->cpp_type() == FieldDescriptor::CPPTYPE_STRING &&
         privatized(*field, 0);
}

bool has_public_has_accessor([[maybe_unused]] const FieldDescriptor* field) {
  // The generator's rule changed without a trace in the API.
#if GOOGLE_PROTOBUF_VERSION < 3015000
  return field->file()->syntax() !=
             google::protobuf::FileDescriptor::SYNTAX_PROTO3 ||
         field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE ||
         field->has_optional_keyword();
#else
  return true;
#endif
}

std::string unsupported_file(
    const google::protobuf::compiler::CodeGeneratorRequest& request) {
  if (kTakesEditions) return std::string();
  for (const auto& file : request.proto_file()) {
    if (file.syntax() == "editions") {
      return file.name() +
             ": is an editions file, and this protoc-gen-zeb is built "
             "against protobuf " + protobuf_version() + ", which has no "
             "editions. Build protoc-gen-zeb against protobuf " +
             kFirstEditionsRelease + " or later (see the README, \"Protobuf "
             "versions\"), or write the file with syntax = \"proto2\" or "
             "\"proto3\".";
    }
  }
  return std::string();
}

#if ZEB_PROTOBUF_HAS_FEATURES


uint64_t GeneratorBase::GetSupportedFeatures() const {
  return FEATURE_PROTO3_OPTIONAL |
         (kTakesEditions ? FEATURE_SUPPORTS_EDITIONS : 0);
}

// The editions protoc of the same release accepts, which are those its C++
// generator accepts.
google::protobuf::Edition GeneratorBase::GetMinimumEdition() const {
  using namespace google::protobuf::compiler;  // NOLINT: detection
  using namespace zeb_protoc_editions;          // NOLINT: detection
  return ProtocMinimumEdition();
}

google::protobuf::Edition GeneratorBase::GetMaximumEdition() const {
  using namespace google::protobuf::compiler;  // NOLINT: detection
  using namespace zeb_protoc_editions;          // NOLINT: detection
  return ProtocMaximumEdition();
}

std::vector<const FieldDescriptor*> GeneratorBase::GetFeatureExtensions() const {
  return {google::protobuf::GetExtensionReflection(pb::cpp)};
}

#else  // 3.x

uint64_t GeneratorBase::GetSupportedFeatures() const {
  return FEATURE_PROTO3_OPTIONAL;
}

#endif

namespace {

// The editions parts are templates, compiled only where editions are taken:
// earlier releases have neither the status nor the response's fields.
template <typename Generator, typename Pool>
bool set_feature_defaults(const Generator& generator, Pool* pool,
                          std::string* error) {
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

template <typename Generator, typename Response>
void describe_editions(const Generator& generator, Response* response) {
  response->set_minimum_edition(
      static_cast<int>(generator.GetMinimumEdition()));
  response->set_maximum_edition(
      static_cast<int>(generator.GetMaximumEdition()));
}

}  // namespace

bool prepare_pool([[maybe_unused]] const CodeGenerator& generator,
                  [[maybe_unused]] google::protobuf::DescriptorPool* pool,
                  [[maybe_unused]] std::string* error) {
  if constexpr (kTakesEditions) {
    return set_feature_defaults(generator, pool, error);
  }
  return true;
}

void describe(const CodeGenerator& generator,
              google::protobuf::compiler::CodeGeneratorResponse* response) {
  response->set_supported_features(generator.GetSupportedFeatures());
  if constexpr (kTakesEditions) describe_editions(generator, response);
}

}  // namespace protobuf_compat
}  // namespace zeb_codegen
