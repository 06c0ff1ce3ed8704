// What the emitters make once per Generate call and print for many of the
// file's services, and the printer that hands it to them.
#ifndef ZEB_PREDICTOR_SRC_DESCRIPTOR_CACHE_H_
#define ZEB_PREDICTOR_SRC_DESCRIPTOR_CACHE_H_

#include <string>
#include <unordered_map>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/io/zero_copy_stream.h>

#include "text_printer.h"

namespace zeb_codegen {

// The values of one file that its Generate call makes, as protobuf's
// per-file generator does: the names of the file's own symbols, and protoc's
// names of the messages that its methods take and return, which a service's
// methods, and often a file's services, share. It lives for that call: the
// descriptors it was made of may be gone after it.
class FileValues {
 public:
  // `export_macro` declares the plugin's classes (the plugin's
  // dllexport_decl, for its own files); where empty, the file's export
  // macro, which protoc's header defines from --cpp_out's dllexport_decl, as
  // protoc's classes are declared with it.
  explicit FileValues(const google::protobuf::FileDescriptor* file,
                      const std::string& export_macro = std::string());
  FileValues(const FileValues&) = delete;
  FileValues& operator=(const FileValues&) = delete;

  // protoc's C++ name of the message's class, "::demo::EchoRequest".
  const std::string& class_name(const google::protobuf::Descriptor* message);
  // The macro of the plugin's classes: the one given, or protoc's export
  // macro of the file, "PROTOBUF_INTERNAL_EXPORT_demo_2fecho_2eproto".
  const std::string& export_macro() const { return export_macro_; }
  // protoc's name of the file's descriptor table,
  // "descriptor_table_demo_2fecho_2eproto".
  const std::string& descriptor_table() const { return descriptor_table_; }

 private:
  const std::string export_macro_;
  const std::string descriptor_table_;
  std::unordered_map<const google::protobuf::Descriptor*, std::string>
      class_names_;
};

// The printer the emitters print through, for one file: text goes to a
// stream, and the file's values come with it.
class Printer : public TextPrinter {
 public:
  Printer(google::protobuf::io::ZeroCopyOutputStream* output,
          FileValues* values)
      : TextPrinter(output), values_(*values) {}

  FileValues& values() const { return values_; }

 private:
  FileValues& values_;
};

// Prints `text` for `method`, with the method's variables: its index in the
// service, its name, and its request and response types.
bool emit_for_method(Printer* printer, const Template& text,
                     const google::protobuf::MethodDescriptor* method);

}  // namespace zeb_codegen

#endif  // ZEB_PREDICTOR_SRC_DESCRIPTOR_CACHE_H_
