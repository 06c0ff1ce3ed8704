// Reference plugin for the batching test: prints the plugin's includes and
// blocks, in the plugin's order, but opens one insertion per block, the way
// protoc receives the blocks when each one is inserted on its own.
#include <memory>
#include <string>
#include <vector>

#include <google/protobuf/compiler/plugin.h>
#include <google/protobuf/io/zero_copy_stream.h>

#include "checks.h"
#include "protobuf_compat.h"
#include "util.h"
#include "zeb_code_generator.h"

namespace zeb_codegen {
namespace {

using google::protobuf::FileDescriptor;
using google::protobuf::compiler::GeneratorContext;

// Opens one insertion, lets `print` fill it and closes it on return. The printer is declared after
// the stream so that it is destroyed first, while the stream it writes to still exists. False
// means that `print` or the printer failed.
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
    // These must be the names protoc's C++ generator uses, since an insertion goes into a file
    // already generated: "batch/many.proto" gives "batch/many.pb.h".
    const std::string header = strip_proto(std::string(file->name())) + ".pb.h";
    const std::string body = strip_proto(std::string(file->name())) + ".pb.cc";
    std::vector<FlaggedService> services;
    if (!flagged_services(file, &services, error)) return false;
    // Success without opening an insertion, so a file with no flagged services is left as protoc
    // wrote it.
    if (services.empty()) return true;
    const bool write_services = !protobuf_compat::protoc_writes_services(file);
    // One set of values serves all the insertions of this file.
    FileValues values(file);
    insert(context, &values, header, "includes", [&](Printer* p) {
      print_includes(p, services, write_services);
      return true;
    });
    for (const FlaggedService& s : services) {
      for (const Block block : service_blocks(s, write_services)) {
        // protoc puts later insertions at a point after earlier ones, so the loop order is the
        // order in the file. When the header block fails, || skips the source block, and `error`
        // holds what the header's printing reported.
        if (!insert(context, &values, header, "namespace_scope",
                    [&](Printer* p) {
                      return zeb_.print_header_block(p, block, s.service,
                                                     error);
                    }) ||
            !insert(context, &values, body, "namespace_scope",
                    [&](Printer* p) {
                      return zeb_.print_source_block(p, block, s.service,
                                                     error);
                    })) {
          return false;
        }
      }
    }
    return true;
  }

 private:
  ZebCodeGenerator zeb_;
};

}  // namespace
}  // namespace zeb_codegen

int main(int argc, char* argv[]) {
  zeb_codegen::PerBlockGenerator generator;
  return google::protobuf::compiler::PluginMain(argc, argv, &generator);
}
