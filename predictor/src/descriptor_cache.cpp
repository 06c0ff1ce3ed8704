#include "descriptor_cache.h"

#include "protobuf_compat.h"

namespace {

thread_local unsigned generation = 0;

std::string make_qualified_class_name(
    const google::protobuf::Descriptor* message) {
  return google::protobuf::compiler::cpp::QualifiedClassName(message);
}

TextPrinter::Variables make_method_variables(
    const google::protobuf::MethodDescriptor* method) {
  return {{"index", std::to_string(method->index())},
          {"method", method->name()},
          {"input_name", qualified_class_name(method->input_type())},
          {"output_name", qualified_class_name(method->output_type())}};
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

const TextPrinter::Variables& method_variables(
    const google::protobuf::MethodDescriptor* method) {
  thread_local DescriptorCache<google::protobuf::MethodDescriptor,
                               TextPrinter::Variables>
      variables(make_method_variables);
  return variables(method);
}
