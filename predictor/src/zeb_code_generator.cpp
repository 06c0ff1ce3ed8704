#include "zeb_code_generator.h"

#include <memory>

#include <google/protobuf/io/zero_copy_stream.h>

#include "checks.h"
#include "descriptor_cache.h"
#include "protobuf_compat.h"
#include "util.h"

namespace {

using google::protobuf::FileDescriptor;
using google::protobuf::compiler::GeneratorContext;
using Printer = ZebCodeGenerator::Printer;
using google::protobuf::io::ZeroCopyOutputStream;

// Insertion points that protoc's C++ generator leaves in its outputs, and the
// names of those outputs.
const char kIncludesPoint[] = "includes";
const char kNamespaceScopePoint[] = "namespace_scope";

std::string header_file(const FileDescriptor* file) {
  return strip_proto(std::string(file->name())) + ".pb.h";
}

std::string source_file(const FileDescriptor* file) {
  return strip_proto(std::string(file->name())) + ".pb.cc";
}

// protoc's header includes service.h only where it writes the service
// classes; the plugin's classes also report a fatal misuse on stderr.
const char kServiceIncludes[] =
    "#include <cstdio>\n"
    "#include <cstdlib>\n"
    "#include <google/protobuf/service.h>\n";

const char kServerIncludes[] =
    "#include \"common/inner_common.h\"\n"
    "#include \"framework/service.h\"\n"
    "#include \"framework/manager.h\"\n"
    "#include \"framework/service_manager.h\"\n";

const char kStubIncludes[] =
    "#include <kelvo/rpc/parallel_channel.h>\n"
    "#include \"factory.h\"\n"
    "#include \"stub.h\"\n"
    "#include \"stub_impl.h\"\n";

// Opens one insertion and prints into it; the printer is released before the
// stream, which hands the text to protoc. protoc copies the rest of the
// target file on every insertion, so each point is opened once per file.
template <typename PrintFn>
bool insert(GeneratorContext* context, const std::string& file,
            const char* point, PrintFn print) {
  std::unique_ptr<ZeroCopyOutputStream> stream(
      context->OpenForInsert(file, point));
  Printer printer(stream.get(), '$');
  return print(&printer);
}

}  // namespace

bool ZebCodeGenerator::Generate(const FileDescriptor* file,
                                const std::string& /*parameter*/,
                                GeneratorContext* context,
                                std::string* error) const {
  const CachedDescriptorsScope cached_descriptors;
  std::vector<FlaggedService> services;
  if (!flagged_services(file, &services, error)) return false;
  if (services.empty()) return true;

  // Every mistake of every service is reported, and nothing is inserted
  // unless all services pass.
  std::string errors;
  for (const FlaggedService& s : services) {
    check_service(s.service, s.generate_impl, s.generate_stub, &errors);
  }
  check_generated_names(file, services, &errors);
  if (!errors.empty()) {
    *error = errors;
    return false;
  }

  // One include block per file, serving every flagged service of it.
  bool any_impl = false;
  bool any_stub = false;
  for (const FlaggedService& s : services) {
    any_impl = any_impl || s.generate_impl;
    any_stub = any_stub || s.generate_stub;
  }
  // Without cc_generic_services protoc writes no service classes, and the
  // plugin writes them itself, before everything that builds on them.
  const bool write_services = !protobuf_compat::protoc_writes_services(file);
  const std::string header = header_file(file);
  insert(context, header, kIncludesPoint, [&](Printer* printer) {
    if (write_services) printer->Print(kServiceIncludes);
    if (any_impl) printer->Print(kServerIncludes);
    if (any_stub) printer->Print(kStubIncludes);
    return true;
  });

  // Blocks follow each other at a point in the order protoc would place them
  // if each were inserted alone; protoc ends every insertion with a line
  // break, which the server class lacks, so it is printed after it here.
  const bool header_ok =
      insert(context, header, kNamespaceScopePoint, [&](Printer* printer) {
        for (const FlaggedService& s : services) {
          const std::string name(s.service->name());
          if (write_services &&
              !generate_torvel_serving_service_head(printer, s.service, error,
                                                    name, name)) {
            return false;
          }
          if (s.generate_impl) {
            if (!generate_torvel_serving_head(printer, s.service, error, name,
                                              name)) {
              return false;
            }
          }
          if (s.generate_stub &&
              !generate_torvel_serving_stub_head(printer, s.service, error,
                                                 name, name)) {
            return false;
          }
        }
        return true;
      });
  if (!header_ok) return false;
  return insert(
      context, source_file(file), kNamespaceScopePoint, [&](Printer* printer) {
        for (const FlaggedService& s : services) {
          const std::string name(s.service->name());
          if (write_services &&
              !generate_torvel_serving_service_body(printer, s.service, error,
                                                    name, name)) {
            return false;
          }
          if (s.generate_impl &&
              !generate_torvel_serving_body(printer, s.service, error, name,
                                            name)) {
            return false;
          }
          if (s.generate_stub &&
              !generate_torvel_serving_stub_body(printer, s.service, error,
                                                 name, name)) {
            return false;
          }
        }
        return true;
      });
}
