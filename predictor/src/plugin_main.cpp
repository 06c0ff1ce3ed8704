#include "plugin_main.h"

#include <unistd.h>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <google/protobuf/arena.h>
#include <google/protobuf/compiler/plugin.pb.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/io/zero_copy_stream_impl.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include "plugin_response.pb.h"
#include "protobuf_compat.h"

namespace {

using google::protobuf::FileDescriptor;
using google::protobuf::compiler::CodeGeneratorRequest;
using google::protobuf::compiler::Version;
using google::protobuf::io::ZeroCopyOutputStream;
using zeb::plugin::PluginResponse;

// Each opened file becomes one entry of the response; the stream writes into
// the entry's content, which goes to protoc as it is.
class ResponseContext : public google::protobuf::compiler::GeneratorContext {
 public:
  ResponseContext(const CodeGeneratorRequest& request,
                  const std::vector<const FileDescriptor*>& files,
                  PluginResponse* response)
      : request_(request), files_(files), response_(response) {}

  ZeroCopyOutputStream* Open(const std::string& filename) override {
    return OpenForInsert(filename, std::string());
  }

  ZeroCopyOutputStream* OpenForInsert(const std::string& filename,
                                      const std::string& point) override {
    PluginResponse::File* file = response_->add_file();
    file->set_name(filename);
    if (!point.empty()) file->set_insertion_point(point);
    return new google::protobuf::io::StringOutputStream(file->mutable_content());
  }

  void ListParsedFiles(std::vector<const FileDescriptor*>* output) override {
    *output = files_;
  }

  void GetCompilerVersion(Version* version) const override {
    *version = request_.compiler_version();
  }

 private:
  const CodeGeneratorRequest& request_;
  const std::vector<const FileDescriptor*>& files_;
  PluginResponse* response_;
};

// Source locations serve error messages about services, methods and fields,
// none of which protobuf's own files hold; descriptor.proto, which every
// request carries for the option schema, has the largest source info of all.
void drop_unneeded_source_info(CodeGeneratorRequest* request) {
  for (auto& file : *request->mutable_proto_file()) {
    if (file.name().rfind("google/protobuf/", 0) == 0) {
      file.clear_source_code_info();
    }
  }
}

// Fills `response`; false (nothing written) when the request cannot be used.
bool respond(const google::protobuf::compiler::CodeGenerator& generator,
             CodeGeneratorRequest* request, PluginResponse* response,
             std::string* failure) {
  response->set_supported_features(generator.GetSupportedFeatures());
  int minimum = 0;
  int maximum = 0;
  if (protobuf_compat::edition_range(generator, &minimum, &maximum)) {
    response->set_minimum_edition(minimum);
    response->set_maximum_edition(maximum);
  }
  std::string error = protobuf_compat::unsupported_file(*request);
  if (!error.empty()) {
    response->set_error(error);
    return true;
  }
  drop_unneeded_source_info(request);
  google::protobuf::DescriptorPool pool;
  if (!protobuf_compat::prepare_pool(generator, &pool, failure)) return false;
  for (const auto& proto : request->proto_file()) {
    // The pool logs why a file does not build.
    if (pool.BuildFile(proto) == nullptr) return false;
  }
  std::vector<const FileDescriptor*> files;
  for (const std::string& name : request->file_to_generate()) {
    files.push_back(pool.FindFileByName(name));
    if (files.back() == nullptr) {
      *failure = "protoc asked plugin to generate a file but did not provide "
                 "a descriptor for the file: " + name;
      return false;
    }
  }
  ResponseContext context(*request, files, response);
  if (!generator.GenerateAll(files, request->parameter(), &context, &error)) {
    response->set_error(error.empty() ? "Code generator returned false but "
                                        "provided no error description."
                                      : error);
  } else if (!error.empty()) {
    response->set_error(error);
  }
  return true;
}

}  // namespace

int plugin_main(const char* program,
                const google::protobuf::compiler::CodeGenerator& generator) {
  // One arena for the request and the response: built in pieces, freed at
  // once.
  google::protobuf::Arena arena;
  auto* request = google::protobuf::Arena::Create<CodeGeneratorRequest>(&arena);
  if (!request->ParseFromFileDescriptor(STDIN_FILENO)) {
    std::cerr << program << ": protoc sent unparseable request to plugin."
              << std::endl;
    return 1;
  }
  auto* response = google::protobuf::Arena::Create<PluginResponse>(&arena);
  std::string failure;
  if (!respond(generator, request, response, &failure)) {
    if (!failure.empty()) std::cerr << program << ": " << failure << std::endl;
    return 1;
  }
  if (!response->SerializeToFileDescriptor(STDOUT_FILENO)) {
    std::cerr << program << ": Error writing to stdout." << std::endl;
    return 1;
  }
  return 0;
}
