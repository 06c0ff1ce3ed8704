// Reference plugin for the batching test: drives the same emitters but opens
// one insertion per block, the way protoc receives the blocks when each one
// is inserted on its own.
#include <memory>
#include <string>

#include <google/protobuf/compiler/plugin.h>
#include <google/protobuf/io/zero_copy_stream.h>

#include "protobuf_compat.h"
#include "util.h"
#include "zeb_code_generator.h"
#include "zeb_option.pb.h"

namespace {

using google::protobuf::FileDescriptor;
using google::protobuf::ServiceDescriptor;
using google::protobuf::compiler::GeneratorContext;

const Template kServiceIncludes(
    "#include <cstdio>\n"
    "#include <cstdlib>\n"
    "#include <google/protobuf/service.h>\n");

const Template kServerIncludes(
    "#include \"common/inner_common.h\"\n"
    "#include \"framework/service.h\"\n"
    "#include \"framework/manager.h\"\n"
    "#include \"framework/service_manager.h\"\n");

const Template kStubIncludes(
    "#include <kelvo/rpc/parallel_channel.h>\n"
    "#include \"factory.h\"\n"
    "#include \"stub.h\"\n"
    "#include \"stub_impl.h\"\n");

template <typename PrintFn>
bool insert(GeneratorContext* context, FileValues* values,
            const std::string& file, const char* point, PrintFn print) {
  std::unique_ptr<google::protobuf::io::ZeroCopyOutputStream> stream(
      context->OpenForInsert(file, point));
  Printer printer(stream.get(), values);
  return print(&printer) && !printer.failed();
}

class PerBlockGenerator : public protobuf_compat::GeneratorBase {
 public:
  bool Generate(const FileDescriptor* file, const std::string&,
                GeneratorContext* context, std::string* error) const override {
    const std::string header = strip_proto(std::string(file->name())) + ".pb.h";
    const std::string body = strip_proto(std::string(file->name())) + ".pb.cc";
    bool any_impl = false;
    bool any_stub = false;
    for (int i = 0; i < file->service_count(); ++i) {
      const auto& o = file->service(i)->options().GetExtension(zeb::options);
      any_impl = any_impl || o.generate_impl();
      any_stub = any_stub || o.generate_stub();
    }
    const bool write_services = !protobuf_compat::protoc_writes_services(file);
    FileValues values(file);
    bool include_inserted = false;
    for (int i = 0; i < file->service_count(); ++i) {
      const ServiceDescriptor* s = file->service(i);
      const auto& o = s->options().GetExtension(zeb::options);
      if (!o.generate_impl() && !o.generate_stub()) continue;
      if (!include_inserted) {
        insert(context, &values, header, "includes", [&](Printer* p) {
          if (write_services) {
            p->Emit(kServiceIncludes);
          }
          if (any_impl) {
            p->Emit(kServerIncludes);
          }
          if (any_stub) {
            p->Emit(kStubIncludes);
          }
          return true;
        });
      }
      const std::string n(s->name());
      if (write_services &&
          !insert(context, &values, header, "namespace_scope", [&](Printer* p) {
            return zeb_.generate_torvel_serving_service_head(p, s, error, n, n);
          })) {
        return false;
      }
      if (o.generate_impl() &&
          !insert(context, &values, header, "namespace_scope", [&](Printer* p) {
            return zeb_.generate_torvel_serving_head(p, s, error, n, n);
          })) {
        return false;
      }
      if (o.generate_stub() &&
          !insert(context, &values, header, "namespace_scope", [&](Printer* p) {
            return zeb_.generate_torvel_serving_stub_head(p, s, error, n, n);
          })) {
        return false;
      }
      if (write_services &&
          !insert(context, &values, body, "namespace_scope", [&](Printer* p) {
            return zeb_.generate_torvel_serving_service_body(p, s, error, n, n);
          })) {
        return false;
      }
      if (o.generate_impl() &&
          !insert(context, &values, body, "namespace_scope", [&](Printer* p) {
            return zeb_.generate_torvel_serving_body(p, s, error, n, n);
          })) {
        return false;
      }
      if (o.generate_stub() &&
          !insert(context, &values, body, "namespace_scope", [&](Printer* p) {
            return zeb_.generate_torvel_serving_stub_body(p, s, error, n, n);
          })) {
        return false;
      }
      include_inserted = true;
    }
    return true;
  }

 private:
  ZebCodeGenerator zeb_;
};

}  // namespace

int main(int argc, char* argv[]) {
  PerBlockGenerator generator;
  return google::protobuf::compiler::PluginMain(argc, argv, &generator);
}
