/*
 * Makes the strings that fill the emitters' templates and keeps them for one file. The symbol
 * names are fixed at construction from the file's name, while class names are made on first
 * request and then found by descriptor pointer. Methods printed through emit_for_method reach that
 * store via the printer, so a message type they share is named once.
 */
#include "descriptor_cache.h"

#include "protobuf_compat.h"
#include "util.h"

namespace zeb_codegen {

FileValues::FileValues(const google::protobuf::FileDescriptor* file,
                       const std::string& export_macro)
    : export_macro_(export_macro.empty()
                        ? "PROTOBUF_INTERNAL_EXPORT_" +
                              file_identifier(std::string(file->name()))
                        : export_macro),
      descriptor_table_("descriptor_table_" +
                        file_identifier(std::string(file->name()))) {}

const std::string& FileValues::class_name(
    const google::protobuf::Descriptor* message) {
  auto found = class_names_.find(message);
  if (found == class_names_.end()) {
    found = class_names_
                .emplace(message,
                         google::protobuf::compiler::cpp::QualifiedClassName(
                             message))
                .first;
  }
  // Later insertions leave this reference valid, since unordered_map does not move its elements
  // when it rehashes.
  return found->second;
}

bool emit_for_method(Printer* printer, const Template& text,
                     const google::protobuf::MethodDescriptor* method) {
  FileValues& values = printer->values();
  return printer->Emit(
      text, {{"index", std::to_string(method->index())},
             {"method", method->name()},
             {"input_name", values.class_name(method->input_type())},
             {"output_name", values.class_name(method->output_type())}});
}

}  // namespace zeb_codegen
