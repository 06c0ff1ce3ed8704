#include "plugin_main.h"

#include <climits>
#include <cstdint>

#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <google/protobuf/arena.h>
#include <google/protobuf/compiler/plugin.pb.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/wire_format_lite.h>

#include "platform.h"
#include "protobuf_compat.h"

namespace zeb_codegen {

namespace {

using google::protobuf::FileDescriptor;
using google::protobuf::FileDescriptorProto;
using google::protobuf::compiler::CodeGeneratorRequest;
using google::protobuf::compiler::CodeGeneratorResponse;
using google::protobuf::compiler::Version;
using google::protobuf::internal::WireFormatLite;
using google::protobuf::io::CodedInputStream;
using google::protobuf::io::CodedOutputStream;
using google::protobuf::io::ZeroCopyOutputStream;

using Ranges = std::vector<std::pair<int, int>>;

// Adds to `kept` the byte ranges of the fields from `in`'s position up to its
// limit, leaving out the fields numbered `dropped`. False if they do not
// parse.
bool kept_fields(CodedInputStream* in, int dropped, Ranges* kept) {
  int begin = in->CurrentPosition();
  for (;;) {
    const int at = in->CurrentPosition();
    const uint32_t tag = in->ReadTag();
    const bool drop =
        tag != 0 && WireFormatLite::GetTagFieldNumber(tag) == dropped;
    if ((tag == 0 || drop) && at > begin) kept->emplace_back(begin, at);
    if (tag == 0) return in->ConsumedEntireMessage();
    if (!WireFormatLite::SkipField(in, tag)) return false;
    if (drop) begin = in->CurrentPosition();
  }
}

// Memory for text. Large texts go into 2 MiB regions that the kernel may
// back with one huge page each: every first touch of a fresh 4 KiB page is a
// page fault, and for a few MB of text those faults cost more than printing.
class TextChunk {
 public:
  static constexpr size_t kSmall = size_t{1} << 16;
  static constexpr size_t kLarge = size_t{1} << 21;

  explicit TextChunk(size_t size) : size_(size) {
    if (size == kLarge) data_ = platform::huge_region(kLarge, &mapped_);
    if (data_ == nullptr) {
      owned_.reset(new char[size]);
      data_ = owned_.get();
    }
  }
  ~TextChunk() {
    if (mapped_ != nullptr) platform::release_huge_region(mapped_, kLarge);
  }
  TextChunk(const TextChunk&) = delete;
  TextChunk& operator=(const TextChunk&) = delete;

  char* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  size_t size_;
  std::unique_ptr<char[]> owned_;
  void* mapped_ = nullptr;
  char* data_ = nullptr;
};

// One output file: its text is kept in the chunks it was printed into, and
// written to protoc from there. Text that is never moved touches its memory
// once; a string grown by doubling copies it and touches twice as much.
struct OutputFile {
  CodeGeneratorResponse::File head;  // name and insertion point
  std::vector<std::unique_ptr<TextChunk>> chunks;
  size_t last_used = 0;  // bytes used in the last chunk
  size_t size = 0;
};

// Hands out the free space of an OutputFile's chunks: a small first chunk,
// as most insertions are small, then large ones.
class ChunkStream : public ZeroCopyOutputStream {
 public:
  explicit ChunkStream(OutputFile* file) : file_(file) {}

  bool Next(void** data, int* size) override {
    if (file_->chunks.empty() ||
        file_->last_used == file_->chunks.back()->size()) {
      file_->chunks.emplace_back(new TextChunk(
          file_->chunks.empty() ? TextChunk::kSmall : TextChunk::kLarge));
      file_->last_used = 0;
    }
    const TextChunk& chunk = *file_->chunks.back();
    *data = chunk.data() + file_->last_used;
    *size = static_cast<int>(chunk.size() - file_->last_used);
    file_->last_used = chunk.size();
    file_->size += *size;
    return true;
  }

  void BackUp(int count) override {
    file_->last_used -= count;
    file_->size -= count;
  }

  int64_t ByteCount() const override {
    return static_cast<int64_t>(file_->size);
  }

 private:
  OutputFile* file_;
};

using OutputFiles = std::vector<std::unique_ptr<OutputFile>>;

// Lives while the generator runs; what it opens stays in `outputs`.
class ResponseContext : public google::protobuf::compiler::GeneratorContext {
 public:
  ResponseContext(const CodeGeneratorRequest& request,
                  const std::vector<const FileDescriptor*>& files,
                  OutputFiles* outputs)
      : request_(request), files_(files), outputs_(*outputs) {}

  ZeroCopyOutputStream* Open(const std::string& filename) override {
    return OpenForInsert(filename, std::string());
  }

  ZeroCopyOutputStream* OpenForInsert(const std::string& filename,
                                      const std::string& point) override {
    outputs_.emplace_back(new OutputFile);
    outputs_.back()->head.set_name(filename);
    if (!point.empty()) outputs_.back()->head.set_insertion_point(point);
    return new ChunkStream(outputs_.back().get());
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
  OutputFiles& outputs_;
};

// Builds the request's descriptors and runs the generator on the files to
// generate, into `outputs`. False when the request cannot be used; a
// generator error is left in `*error`.
bool generate(const google::protobuf::compiler::CodeGenerator& generator,
              const CodeGeneratorRequest& request, OutputFiles* outputs,
              std::string* error, std::string* failure) {
  google::protobuf::DescriptorPool pool;
  if (!protobuf_compat::prepare_pool(generator, &pool, failure)) return false;
  for (const auto& proto : request.proto_file()) {
    // The pool logs why a file does not build.
    if (pool.BuildFile(proto) == nullptr) return false;
  }
  std::vector<const FileDescriptor*> files;
  for (const std::string& name : request.file_to_generate()) {
    files.push_back(pool.FindFileByName(name));
    if (files.back() == nullptr) {
      *failure = "protoc asked plugin to generate a file but did not provide "
                 "a descriptor for the file: " + name;
      return false;
    }
  }
  ResponseContext context(request, files, outputs);
  error->clear();
  if (!generator.GenerateAll(files, request.parameter(), &context, error) &&
      error->empty()) {
    *error = "Code generator returned false but provided no error description.";
  }
  return true;
}

// Runs the generator on `request`, which lacks source code info; on an error,
// again on the whole request in `data`, so that the error can say where.
// False when the request cannot be used: nothing is to be written then.
bool respond(const google::protobuf::compiler::CodeGenerator& generator,
             const std::string& data, const CodeGeneratorRequest& request,
             CodeGeneratorResponse* response, OutputFiles* outputs,
             std::string* failure) {
  protobuf_compat::describe(generator, response);
  std::string error = protobuf_compat::unsupported_file(request);
  if (!error.empty()) {
    response->set_error(error);
    return true;
  }
  if (!generate(generator, request, outputs, &error, failure)) return false;
  if (!error.empty()) {
    google::protobuf::Arena arena;
    auto* whole = protobuf_compat::arena_message<CodeGeneratorRequest>(&arena);
    // Source info that does not parse leaves the error without locations,
    // and so does a run with it that finds none.
    std::string located;
    if (whole->ParseFromString(data) &&
        !generate(generator, *whole, outputs, &located, failure)) {
      return false;
    }
    // protoc ignores the files of a response that carries an error.
    response->set_error(located.empty() ? error : located);
    outputs->clear();
  }
  return true;
}

// Writes `response`, then each output file as one more `file` entry (a
// message's repeated field may come in pieces): its head, then its text as
// the content field, straight from the chunks.
bool write_response(const CodeGeneratorResponse& response,
                    const OutputFiles& outputs, ZeroCopyOutputStream* output) {
  {
    CodedOutputStream out(output);
    if (!response.SerializePartialToCodedStream(&out)) return false;
    for (const auto& file : outputs) {
      const std::string head = file->head.SerializeAsString();
      const uint32_t content_tag = WireFormatLite::MakeTag(
          CodeGeneratorResponse::File::kContentFieldNumber,
          WireFormatLite::WIRETYPE_LENGTH_DELIMITED);
      const size_t entry_size =
          head.size() + CodedOutputStream::VarintSize32(content_tag) +
          CodedOutputStream::VarintSize64(file->size) + file->size;
      out.WriteTag(WireFormatLite::MakeTag(
          CodeGeneratorResponse::kFileFieldNumber,
          WireFormatLite::WIRETYPE_LENGTH_DELIMITED));
      out.WriteVarint64(entry_size);
      out.WriteString(head);
      out.WriteTag(content_tag);
      out.WriteVarint64(file->size);
      for (size_t i = 0; i < file->chunks.size(); ++i) {
        const bool last = i + 1 == file->chunks.size();
        out.WriteRaw(file->chunks[i]->data(),
                     static_cast<int>(last ? file->last_used
                                           : file->chunks[i]->size()));
      }
    }
    return !out.HadError();
  }
}

}  // namespace

// Files come as proto_file and, from protoc 26 on, as source_file_descriptors
// (field 17). Locations serve only error messages, and they are the largest
// part of a request: protobuf's own files come with all their comments.
bool without_source_info(const std::string& data, std::string* stripped) {
  constexpr int kSourceFileDescriptorsFieldNumber = 17;
  // No message parses from more than 2 GiB.
  if (data.size() > static_cast<size_t>(INT_MAX)) return false;
  const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
  CodedInputStream in(bytes, static_cast<int>(data.size()));
  google::protobuf::io::StringOutputStream sink(stripped);
  CodedOutputStream out(&sink);
  for (;;) {
    const int at = in.CurrentPosition();
    const uint32_t tag = in.ReadTag();
    if (tag == 0) return in.ConsumedEntireMessage() && !out.HadError();
    const int number = WireFormatLite::GetTagFieldNumber(tag);
    const bool file =
        WireFormatLite::GetTagWireType(tag) ==
            WireFormatLite::WIRETYPE_LENGTH_DELIMITED &&
        (number == CodeGeneratorRequest::kProtoFileFieldNumber ||
         number == kSourceFileDescriptorsFieldNumber);
    if (!file) {
      if (!WireFormatLite::SkipField(&in, tag)) return false;
      out.WriteRaw(bytes + at, in.CurrentPosition() - at);
      continue;
    }
    uint32_t length = 0;
    if (!in.ReadVarint32(&length) || length > static_cast<uint32_t>(INT_MAX)) {
      return false;
    }
    const auto limit = in.PushLimit(static_cast<int>(length));
    Ranges kept;
    if (!kept_fields(&in, FileDescriptorProto::kSourceCodeInfoFieldNumber,
                     &kept)) {
      return false;
    }
    in.PopLimit(limit);
    uint32_t size = 0;
    for (const auto& range : kept) size += range.second - range.first;
    out.WriteTag(tag);
    out.WriteVarint32(size);
    for (const auto& range : kept) {
      out.WriteRaw(bytes + range.first, range.second - range.first);
    }
  }
}

bool answer_request(const google::protobuf::compiler::CodeGenerator& generator,
                    const std::string& data, ZeroCopyOutputStream* output,
                    std::string* failure) {
  std::string stripped;
  // The request is built in pieces and freed at once.
  google::protobuf::Arena arena;
  auto* request =
      protobuf_compat::arena_message<CodeGeneratorRequest>(&arena);
  if (!without_source_info(data, &stripped) ||
      !request->ParseFromString(stripped)) {
    *failure = "protoc sent unparseable request to plugin.";
    return false;
  }
  CodeGeneratorResponse response;
  OutputFiles outputs;
  if (!respond(generator, data, *request, &response, &outputs, failure)) {
    return false;
  }
  if (!write_response(response, outputs, output)) {
    *failure = "Error writing to stdout.";
    return false;
  }
  return true;
}

int plugin_main(const char* program,
                const google::protobuf::compiler::CodeGenerator& generator) {
  std::string data;
  std::string failure;
  bool ok = false;
  platform::binary_stdio();
  if (!platform::read_all(platform::kStdin, &data)) {
    failure = "protoc sent unparseable request to plugin.";
  } else {
    google::protobuf::io::FileOutputStream stdout_stream(platform::kStdout);
    ok = answer_request(generator, data, &stdout_stream, &failure);
    if (ok && !stdout_stream.Flush()) {
      ok = false;
      failure = "Error writing to stdout.";
    }
  }
  if (!failure.empty()) std::cerr << program << ": " << failure << std::endl;
  return ok ? 0 : 1;
}

}  // namespace zeb_codegen
