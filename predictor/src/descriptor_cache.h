// Values that the emitters make from a descriptor and print for many
// services: the services of a file often share their request and response
// types, so each value is made once per Generate call, not once per service
// and per block.
#ifndef ZEB_PREDICTOR_SRC_DESCRIPTOR_CACHE_H_
#define ZEB_PREDICTOR_SRC_DESCRIPTOR_CACHE_H_

#include <string>
#include <unordered_map>

#include <google/protobuf/descriptor.h>

#include "text_printer.h"

// Makes every DescriptorCache forget its values: the descriptors they were
// made of may be gone, and their addresses reused. Generate holds a
// CachedDescriptorsScope; whoever calls the emitters otherwise calls this
// before the descriptors it passed them are destroyed.
void forget_cached_descriptors();

// Forgets the cached values when made and when destroyed.
struct CachedDescriptorsScope {
  CachedDescriptorsScope() { forget_cached_descriptors(); }
  ~CachedDescriptorsScope() { forget_cached_descriptors(); }
  CachedDescriptorsScope(const CachedDescriptorsScope&) = delete;
  CachedDescriptorsScope& operator=(const CachedDescriptorsScope&) = delete;
};

// The number of calls of forget_cached_descriptors() so far, in this thread.
unsigned cached_descriptors_generation();

// The value that `make` makes of a descriptor, made on first use in a
// Generate call and kept until the next call. Meant to be a thread_local.
template <typename DescriptorT, typename Value>
class DescriptorCache {
 public:
  explicit DescriptorCache(Value (*make)(const DescriptorT*)) : make_(make) {}

  Value& operator()(const DescriptorT* descriptor) {
    if (generation_ != cached_descriptors_generation()) {
      values_.clear();
      generation_ = cached_descriptors_generation();
    }
    auto found = values_.find(descriptor);
    if (found == values_.end()) {
      found = values_.emplace(descriptor, make_(descriptor)).first;
    }
    return found->second;
  }

 private:
  Value (*const make_)(const DescriptorT*);
  unsigned generation_ = 0;
  std::unordered_map<const DescriptorT*, Value> values_;
};

// protoc's C++ name of the message's class, "::demo::EchoRequest".
const std::string& qualified_class_name(
    const google::protobuf::Descriptor* message);

// Prints `text` for `method`, with the method's variables: its index in the
// service, its name, and its request and response types.
bool emit_for_method(TextPrinter* printer, const Template& text,
                     const google::protobuf::MethodDescriptor* method);

// The names that protoc's C++ generator gives the file's own symbols: its
// export macro, "PROTOBUF_INTERNAL_EXPORT_demo_2fecho_2eproto", and its
// descriptor table, "descriptor_table_demo_2fecho_2eproto".
const std::string& file_export_macro(
    const google::protobuf::FileDescriptor* file);
const std::string& file_descriptor_table(
    const google::protobuf::FileDescriptor* file);

// The macro that declares the plugin's classes of `file`: `given` (the
// plugin's dllexport_decl, for its own files) where not empty, else the
// file's export macro, which protoc's header defines from --cpp_out's
// dllexport_decl, as protoc's classes are declared with it.
const std::string& class_export_macro(
    const google::protobuf::FileDescriptor* file, const std::string& given);

#endif  // ZEB_PREDICTOR_SRC_DESCRIPTOR_CACHE_H_
