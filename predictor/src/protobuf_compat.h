// The one place that knows which protobuf the plugin is built against, from
// 3.12 to the current release. Differences are decided by what the release's
// API offers.
#ifndef ZEB_PREDICTOR_SRC_PROTOBUF_COMPAT_H_
#define ZEB_PREDICTOR_SRC_PROTOBUF_COMPAT_H_

// Every source of the plugin includes this header, directly or not: below
// C++17 the build stops here, with the fix, rather than at the first
// C++17 name further down.
#if (defined(_MSVC_LANG) ? _MSVC_LANG : __cplusplus) < 201703L
#error "protoc-gen-zeb needs C++17 or later: with Bazel, build with --cxxopt=-std=c++17 (or put build --cxxopt=-std=c++17 in .bazelrc); with CMake, set CMAKE_CXX_STANDARD to 17 or later"
#endif

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include <google/protobuf/arena.h>
#include <google/protobuf/compiler/code_generator.h>
#include <google/protobuf/compiler/plugin.pb.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/stubs/common.h>

// The C++ generator's names of messages, enums and fields, as it spells them
// in the code it writes. Later releases install them as names.h; 3.12
// installs no header of them, but its libprotoc exports them all the same
// (declared in its cpp_helpers.h, which it does not install either).
#if __has_include(<google/protobuf/compiler/cpp/names.h>)
#include <google/protobuf/compiler/cpp/names.h>
#else
namespace google {
namespace protobuf {
namespace compiler {
namespace cpp {
std::string ClassName(const Descriptor* descriptor);
std::string ClassName(const EnumDescriptor* enum_descriptor);
std::string QualifiedClassName(const Descriptor* d);
std::string FieldName(const FieldDescriptor* field);
std::string EnumValueName(const EnumValueDescriptor* enum_value);
}  // namespace cpp
}  // namespace compiler
}  // namespace protobuf
}  // namespace google
#endif

// Releases with editions features ship the C++ features schema; older ones
// (3.x among them) have neither.
#if __has_include(<google/protobuf/cpp_features.pb.h>)
#define ZEB_PROTOBUF_HAS_FEATURES 1
#else
#define ZEB_PROTOBUF_HAS_FEATURES 0
#endif

namespace zeb_codegen {
namespace protobuf_compat {

namespace detail {
// Releases whose editions are no longer experimental (27 and later) give a
// code generator the edition of a file; asked from a generator's own scope,
// where that helper is visible.
struct EditionsProbe : google::protobuf::compiler::CodeGenerator {
  template <typename G, typename = void>
  struct ReadsEditions : std::false_type {};
  template <typename G>
  struct ReadsEditions<G, std::void_t<decltype(&G::GetEdition)>>
      : std::true_type {};
};
}  // namespace detail

// Whether the plugin takes editions files.
constexpr bool kTakesEditions =
    ZEB_PROTOBUF_HAS_FEATURES &&
    detail::EditionsProbe::ReadsEditions<
        google::protobuf::compiler::CodeGenerator>::value;

// The first protobuf release whose plugins take editions files.
constexpr const char kFirstEditionsRelease[] = "27";

// Tells protoc what the plugin accepts: proto3 optional everywhere, and the
// editions that protoc's C++ generator of the same protobuf accepts, since
// every insertion goes into that generator's files.
class GeneratorBase : public google::protobuf::compiler::CodeGenerator {
 public:
  uint64_t GetSupportedFeatures() const override;
#if ZEB_PROTOBUF_HAS_FEATURES
  google::protobuf::Edition GetMinimumEdition() const override;
  google::protobuf::Edition GetMaximumEdition() const override;
  // The C++ features, so that string_type and the legacy ctype resolve.
  std::vector<const google::protobuf::FieldDescriptor*> GetFeatureExtensions()
      const override;
#endif
};

// True for a string field whose accessors protoc's C++ generator of this
// release makes private; such fields are reached through reflection.
bool has_private_accessors(const google::protobuf::FieldDescriptor* field);

// False for a field with presence whose has_ accessor protoc's C++ generator
// of this release keeps private: before 3.15, that of a proto3 oneof member
// that is not a message. Such presence is tested through reflection.
bool has_public_has_accessor(const google::protobuf::FieldDescriptor* field);

// Whether protoc's C++ generator writes the service classes of `file`: under
// cc_generic_services, for as long as protobuf has that option.
bool protoc_writes_services(const google::protobuf::FileDescriptor* file);

// The C++ namespaces of `file`'s package, outermost first, as protoc's C++
// generator of this release names them: from 25 on it renames a C++
// keyword ("a.new" -> a, new_), before it keeps the package's names.
std::vector<std::string> package_namespaces(
    const google::protobuf::FileDescriptor* file);

// The error for a request this protobuf cannot read: built against one that
// does not take editions, an editions file, which the descriptor pool would
// fail with protobuf's own log lines. Empty when the request can be read.
std::string unsupported_file(
    const google::protobuf::compiler::CodeGeneratorRequest& request);

// Gives `pool` the feature defaults of `generator`'s editions, as protobuf's
// plugin framework does; false with `*error` set when they cannot be built.
bool prepare_pool(const google::protobuf::compiler::CodeGenerator& generator,
                  google::protobuf::DescriptorPool* pool, std::string* error);

// Tells protoc in `response` what `generator` supports: features, and the
// editions it accepts where it takes them.
void describe(const google::protobuf::compiler::CodeGenerator& generator,
              google::protobuf::compiler::CodeGeneratorResponse* response);

// A message of type T owned by `arena`, its parts allocated there too.
template <typename T>
T* arena_message(google::protobuf::Arena* arena) {
  // Arena::Create builds messages on the arena from 26 on, which deprecates
  // CreateMessage; before, only CreateMessage does.
#if GOOGLE_PROTOBUF_VERSION >= 5026000
  return google::protobuf::Arena::Create<T>(arena);
#else
  return google::protobuf::Arena::CreateMessage<T>(arena);
#endif
}

// The protobuf release the plugin is built against, as protoc --version of
// that release names it: "3.21.12", "36.0".
std::string protobuf_version();

}  // namespace protobuf_compat
}  // namespace zeb_codegen

#endif  // ZEB_PREDICTOR_SRC_PROTOBUF_COMPAT_H_
