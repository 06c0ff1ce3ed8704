#include "descriptor_cache.h"

#include "protobuf_compat.h"

namespace {

thread_local unsigned generation = 0;

std::string make_qualified_class_name(
    const google::protobuf::Descriptor* message) {
  return google::protobuf::compiler::cpp::QualifiedClassName(message);
}

}  // namespace

void forget_cached_descriptors() { ++generation; }

unsigned cached_descriptors_generation() { return generation; }

const std::string& qualified_class_name(
    const google::protobuf::Descriptor* message) {
  thread_local DescriptorCache<google::protobuf::Descriptor, std::string>
      names(make_qualified_class_name);
  return names(message);
}
