#include "descriptor_cache.h"

#include "protobuf_compat.h"
#include "util.h"

namespace {

thread_local unsigned generation = 0;

std::string make_qualified_class_name(
    const google::protobuf::Descriptor* message) {
  return google::protobuf::compiler::cpp::QualifiedClassName(message);
}

std::string make_file_export_macro(
    const google::protobuf::FileDescriptor* file) {
  return "PROTOBUF_INTERNAL_EXPORT_" + file_identifier(std::string(file->name()));
}

std::string make_file_descriptor_table(
    const google::protobuf::FileDescriptor* file) {
  return "descriptor_table_" + file_identifier(std::string(file->name()));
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

bool emit_for_method(TextPrinter* printer, const Template& text,
                     const google::protobuf::MethodDescriptor* method) {
  return printer->Emit(
      text, {{"index", std::to_string(method->index())},
             {"method", method->name()},
             {"input_name", qualified_class_name(method->input_type())},
             {"output_name", qualified_class_name(method->output_type())}});
}

const std::string& file_export_macro(
    const google::protobuf::FileDescriptor* file) {
  thread_local DescriptorCache<google::protobuf::FileDescriptor, std::string>
      names(make_file_export_macro);
  return names(file);
}

const std::string& class_export_macro(
    const google::protobuf::FileDescriptor* file, const std::string& given) {
  return given.empty() ? file_export_macro(file) : given;
}

const std::string& file_descriptor_table(
    const google::protobuf::FileDescriptor* file) {
  thread_local DescriptorCache<google::protobuf::FileDescriptor, std::string>
      names(make_file_descriptor_table);
  return names(file);
}
