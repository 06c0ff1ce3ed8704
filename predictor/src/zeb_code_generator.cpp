#include "zeb_code_generator.h"

#include <memory>

#include <google/protobuf/io/zero_copy_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include "util.h"
#include "zeb_option.pb.h"

namespace {

using google::protobuf::FileDescriptor;
using google::protobuf::ServiceDescriptor;
using google::protobuf::compiler::GeneratorContext;
using google::protobuf::io::Printer;
using google::protobuf::io::ZeroCopyOutputStream;

// Insertion points that protoc's C++ generator leaves in its outputs.
const char kIncludesPoint[] = "includes";
const char kNamespaceScopePoint[] = "namespace_scope";

std::string header_file(const FileDescriptor* file) {
  return strip_proto(file->name()) + ".pb.h";
}

std::string source_file(const FileDescriptor* file) {
  return strip_proto(file->name()) + ".pb.cc";
}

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

// Prints one block and appends it to the text bound for its insertion point.
// protoc ends every insertion with a line break, so a block that lacks one
// gets it here: the batch reads as if each block had been inserted alone.
template <typename PrintFn>
bool print_block(std::string* batch, PrintFn print) {
  std::string block;
  bool ok;
  {
    google::protobuf::io::StringOutputStream stream(&block);
    Printer printer(&stream, '$');
    ok = print(&printer);
  }
  if (!ok) return false;
  if (!block.empty() && block.back() != '\n') block += '\n';
  *batch += block;
  return true;
}

// Opens one insertion and writes the batch into it; the printer is released
// before the stream, which hands the text to protoc. protoc copies the rest
// of the target file on every insertion, so each point is opened once.
void insert(GeneratorContext* context, const std::string& file,
            const char* point, const std::string& batch) {
  if (batch.empty()) return;
  std::unique_ptr<ZeroCopyOutputStream> stream(
      context->OpenForInsert(file, point));
  Printer printer(stream.get(), '$');
  printer.PrintRaw(batch);
}

}  // namespace

bool ZebCodeGenerator::Generate(const FileDescriptor* file,
                                const std::string& /*parameter*/,
                                GeneratorContext* context,
                                std::string* error) const {
  // Blocks are gathered per insertion point in the order protoc would place
  // them, and inserted only once every service has succeeded.
  std::string header_scope;
  std::string source_scope;
  bool any_impl = false;
  bool any_stub = false;
  for (int i = 0; i < file->service_count(); ++i) {
    const ServiceDescriptor* service = file->service(i);
    if (service == nullptr) {
      *error = "get descriptor failed";
      return false;
    }
    const zeb::TorvelServiceOption options =
        service->options().GetExtension(zeb::options);
    const bool generate_impl = options.generate_impl();
    const bool generate_stub = options.generate_stub();
    if (!generate_impl && !generate_stub) {
      continue;
    }
    // The generated classes derive from the service class and name its
    // _Stub, which protoc's C++ generator writes only with generic services.
    if (!file->options().cc_generic_services()) {
      *error = "cc_generic_services must be enabled for service: " +
               service->full_name();
      return false;
    }
    any_impl = any_impl || generate_impl;
    any_stub = any_stub || generate_stub;

    const std::string& class_name = service->name();
    const std::string& service_name = service->name();
    if (generate_impl && !print_block(&header_scope, [&](Printer* printer) {
          return generate_torvel_serving_head(printer, service, error,
                                              service_name, class_name);
        })) {
      return false;
    }
    if (generate_stub && !print_block(&header_scope, [&](Printer* printer) {
          return generate_torvel_serving_stub_head(printer, service, error,
                                                   service_name, class_name);
        })) {
      return false;
    }
    if (generate_impl && !print_block(&source_scope, [&](Printer* printer) {
          return generate_torvel_serving_body(printer, service, error,
                                              service_name, class_name);
        })) {
      return false;
    }
    if (generate_stub && !print_block(&source_scope, [&](Printer* printer) {
          return generate_torvel_serving_stub_body(printer, service, error,
                                                   service_name, class_name);
        })) {
      return false;
    }
  }

  // One include block per file, serving every flagged service of it; a file
  // without one gets none.
  std::string includes;
  print_block(&includes, [&](Printer* printer) {
    if (any_impl) printer->Print(kServerIncludes);
    if (any_stub) printer->Print(kStubIncludes);
    return true;
  });

  const std::string header = header_file(file);
  const std::string body = source_file(file);
  insert(context, header, kIncludesPoint, includes);
  insert(context, header, kNamespaceScopePoint, header_scope);
  insert(context, body, kNamespaceScopePoint, source_scope);
  return true;
}
