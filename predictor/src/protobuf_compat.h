// The one place that knows which protobuf the plugin is built against:
// Debian's 3.21, or a release with editions and string_view names (30 and
// later; 36 is tested).
#ifndef ZEB_PREDICTOR_SRC_PROTOBUF_COMPAT_H_
#define ZEB_PREDICTOR_SRC_PROTOBUF_COMPAT_H_

#include <cstdint>
#include <string>
#include <vector>

#include <google/protobuf/arena.h>
#include <google/protobuf/compiler/code_generator.h>
#include <google/protobuf/compiler/plugin.pb.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/stubs/common.h>

#if GOOGLE_PROTOBUF_VERSION >= 6030000
#define ZEB_PROTOBUF_HAS_EDITIONS 1
#else
#define ZEB_PROTOBUF_HAS_EDITIONS 0
#endif

namespace protobuf_compat {

// Tells protoc what the plugin accepts: proto3 optional everywhere, and the
// editions that protoc's C++ generator of the same protobuf accepts, since
// every insertion goes into that generator's files.
class GeneratorBase : public google::protobuf::compiler::CodeGenerator {
 public:
  uint64_t GetSupportedFeatures() const override;
#if ZEB_PROTOBUF_HAS_EDITIONS
  google::protobuf::Edition GetMinimumEdition() const override;
  google::protobuf::Edition GetMaximumEdition() const override;
  // The C++ features, so that string_type and the legacy ctype resolve.
  std::vector<const google::protobuf::FieldDescriptor*> GetFeatureExtensions()
      const override;
#endif
};

// True for a string field whose accessors protoc's C++ generator makes
// private: in 3.21 any ctype but STRING; in current releases a Cord that is
// not a singular bytes field. Views and Cords that stay public take and give
// values the plain accessors can copy.
bool has_private_accessors(const google::protobuf::FieldDescriptor* field);

// The error for a request this protobuf cannot read: built against one
// without editions, an editions file, which the descriptor pool would fail
// with protobuf's own log lines. Empty when the request can be read.
std::string unsupported_file(
    const google::protobuf::compiler::CodeGeneratorRequest& request);

// Gives `pool` the feature defaults of `generator`'s editions, as protobuf's
// plugin framework does; false with `*error` set when they cannot be built.
bool prepare_pool(const google::protobuf::compiler::CodeGenerator& generator,
                  google::protobuf::DescriptorPool* pool, std::string* error);

// Tells protoc in `response` what `generator` supports: features, and the
// editions it accepts where this protobuf has them.
void describe(const google::protobuf::compiler::CodeGenerator& generator,
              google::protobuf::compiler::CodeGeneratorResponse* response);

// A message of type T owned by `arena`, its parts allocated there too.
template <typename T>
T* arena_message(google::protobuf::Arena* arena) {
#if ZEB_PROTOBUF_HAS_EDITIONS
  return google::protobuf::Arena::Create<T>(arena);
#else
  return google::protobuf::Arena::CreateMessage<T>(arena);
#endif
}

// The protobuf version the plugin is built against, as "3.21.12".
std::string protobuf_version();

}  // namespace protobuf_compat

#endif  // ZEB_PREDICTOR_SRC_PROTOBUF_COMPAT_H_
