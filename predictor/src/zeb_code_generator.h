#ifndef ZEB_PREDICTOR_SRC_ZEB_CODE_GENERATOR_H_
#define ZEB_PREDICTOR_SRC_ZEB_CODE_GENERATOR_H_

#include <atomic>
#include <string>
#include <vector>

#include <google/protobuf/compiler/code_generator.h>
#include <google/protobuf/descriptor.h>

#include "checks.h"
#include "descriptor_cache.h"
#include "protobuf_compat.h"
#include "util.h"

namespace zeb_codegen {

// The blocks of text printed for a flagged service, each as declarations
// into protoc's header and as definitions into its source.
enum class Block {
  kServiceClasses,  // the service class and its stub
  kServer,          // generate_impl
  kStub,            // generate_stub
};

// The blocks of `service`, in the order protoc would place them if each were
// inserted alone; the service classes where `write_services`, as protoc
// writes none for a file without cc_generic_services, and all the rest
// builds on them.
std::vector<Block> service_blocks(const FlaggedService& service,
                                  bool write_services);

// Prints the includes that the blocks of `services` need, once per file.
void print_includes(Printer* printer,
                    const std::vector<FlaggedService>& services,
                    bool write_services);

// Adds serving scaffolding to the .pb.h/.pb.cc that protoc's C++ generator
// writes in the same run, through its insertion points; with the parameter
// "standalone", writes it into files of its own beside them instead.
class ZebCodeGenerator : public protobuf_compat::GeneratorBase {
 public:
  ~ZebCodeGenerator() override = default;

  bool Generate(const google::protobuf::FileDescriptor* file,
                const std::string& parameter,
                google::protobuf::compiler::GeneratorContext* context,
                std::string* error) const override;
  // Generate for each file, after naming on stderr, once per generator (one
  // per protoc run), each parameter item it does not know.
  bool GenerateAll(const std::vector<const google::protobuf::FileDescriptor*>& files,
                   const std::string& parameter,
                   google::protobuf::compiler::GeneratorContext* context,
                   std::string* error) const override;

  using ServiceDescriptor = google::protobuf::ServiceDescriptor;

  // Prints `block` of `service` into protoc's header, or its definitions
  // into protoc's source, through the emitters below, with the service's
  // name for its class.
  bool print_header_block(Printer* printer, Block block,
                          const ServiceDescriptor* service,
                          std::string* error) const;
  bool print_source_block(Printer* printer, Block block,
                          const ServiceDescriptor* service,
                          std::string* error) const;

  // One emitter per block; each prints through the printer it is given and
  // returns false with `*error` set when the service cannot be served. The
  // classes of the header are declared with the export macro of the
  // printer's file values.
  bool generate_torvel_serving_service_head(
      Printer* printer, const ServiceDescriptor* descriptor, std::string* error,
      const std::string& service_name, const std::string& class_name) const;
  bool generate_torvel_serving_service_body(Printer* printer,
                                            const ServiceDescriptor* descriptor,
                                            std::string* error,
                                            const std::string& service_name,
                                            const std::string& class_name) const;
  bool generate_torvel_serving_head(Printer* printer,
                                    const ServiceDescriptor* descriptor,
                                    std::string* error,
                                    const std::string& service_name,
                                    const std::string& class_name) const;
  bool generate_torvel_serving_body(Printer* printer,
                                    const ServiceDescriptor* descriptor,
                                    std::string* error,
                                    const std::string& service_name,
                                    const std::string& class_name) const;
  bool generate_torvel_serving_stub_head(Printer* printer,
                                         const ServiceDescriptor* descriptor,
                                         std::string* error,
                                         const std::string& service_name,
                                         const std::string& class_name) const;
  bool generate_torvel_serving_stub_default_map(
      Printer* printer, const ServiceDescriptor* descriptor,
      std::string* error, const std::string& service_name,
      const std::string& class_name) const;
  bool generate_torvel_serving_stub_package_map(
      Printer* printer, const ServiceDescriptor* descriptor,
      std::string* error, const std::string& service_name,
      const std::string& class_name, FieldList& in_shared_fields,
      FieldList& in_item_fields) const;
  bool generate_torvel_serving_stub_default_merger(
      Printer* printer, const ServiceDescriptor* descriptor,
      std::string* error, const std::string& service_name,
      const std::string& class_name) const;
  bool generate_torvel_serving_stub_package_merger(
      Printer* printer, const ServiceDescriptor* descriptor,
      std::string* error, const std::string& service_name,
      const std::string& class_name) const;
  bool generate_torvel_serving_stub_body(Printer* printer,
                                         const ServiceDescriptor* descriptor,
                                         std::string* error,
                                         const std::string& service_name,
                                         const std::string& class_name) const;

 private:
  mutable std::atomic<bool> parameter_checked_{false};
};

}  // namespace zeb_codegen

#endif  // ZEB_PREDICTOR_SRC_ZEB_CODE_GENERATOR_H_
