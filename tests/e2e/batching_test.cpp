// The plugin writes each insertion point once per file; the files protoc
// writes must not differ by a byte from one insertion per block.
#include <stdlib.h>

#include <fstream>
#include <string>

#include <google/protobuf/compiler/plugin.h>
#include <google/protobuf/compiler/plugin.pb.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <gtest/gtest.h>

#include "plugin_main.h"
#include "protoc_runner.h"
#include "util.h"
#include "zeb_code_generator.h"

namespace zeb_codegen {
namespace {

// Default options with only the plugin swapped. run_protoc falls back to ZEB_PLUGIN when this
// field is empty, so the runs compared below differ in nothing but the plugin binary.
e2e::ProtocOptions per_block() {
  e2e::ProtocOptions options;
  options.plugin = ZEB_PER_BLOCK_PLUGIN;
  return options;
}

// The parameter is a proto path relative to ZEB_TEST_PROTOS. The plain TESTs of the same name do
// not derive from this class and have no parameter.
class Batching : public ::testing::TestWithParam<const char*> {};

TEST_P(Batching, OutputIsByteIdenticalToOneInsertionPerBlock) {
  const std::string proto = GetParam();
  const auto batched = e2e::run_protoc({proto});
  const auto reference = e2e::run_protoc({proto}, per_block());
  // A failed run has to stop the test here: its files would read as empty strings, and two failed
  // runs would then compare equal.
  ASSERT_EQ(batched.exit_code, 0) << batched.stderr_text;
  ASSERT_EQ(reference.exit_code, 0) << reference.stderr_text;
  for (const char* ext : {".pb.h", ".pb.cc"}) {
    const std::string name = strip_proto(proto) + ext;
    EXPECT_EQ(batched.file(name), reference.file(name)) << name;
    // read_file returns an empty string for a file it cannot open, so without this check two
    // missing files would pass as identical.
    EXPECT_FALSE(batched.file(name).empty()) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Batching,
                         ::testing::Values("batch/many.proto",
                                           "cases/two_services.proto",
                                           "shapes/p2.proto", "demo/echo.proto"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           // gtest accepts only letters, digits and underscores in these names, so
                           // "batch/many.proto" becomes "batch_many".
                           return e2e::test_name(info.param);
                         });

// Some megabytes of text at one point: the plugin keeps it in buffers of
// several sizes, and every boundary between them must vanish.
TEST(Batching, LargeInsertionIsByteIdenticalToOneInsertionPerBlock) {
  // The directory is removed when the last copy of this pointer goes, so it has to stay in scope
  // until both runs have read the proto.
  const auto dir = e2e::temp_dir();
  std::string proto =
      "syntax = \"proto3\";\n"
      "package big;\n"
      "import \"zeb_option.proto\";\n"
      "option cc_generic_services = true;\n"
      "message Req {\n"
      "  repeated int32 ids = 1 [(zeb.pack_on) = true];\n"
      "  repeated string names = 2 [(zeb.pack_on) = true];\n"
      "  string user = 3;\n"
      "}\n";
  // Each service turns on both the impl and the stub, so the inserted text grows with every round;
  // 320 rounds take the header past the size checked below.
  for (int i = 0; i < 320; ++i) {
    proto += "service Service" + std::to_string(i) +
             " {\n"
             "  option (zeb.options).generate_impl = true;\n"
             "  option (zeb.options).generate_stub = true;\n"
             "  rpc inference(Req) returns (Req);\n"
             "  rpc debug(Req) returns (Req);\n"
             "}\n";
  }
  const std::string path = *dir + "/big.proto";
  {
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before protoc opens it.
    std::ofstream(path) << proto;
  }
  e2e::ProtocOptions options;
  // protoc wants an input file to lie under an import directory. With this one as the root, the
  // file is known as "big.proto" and its outputs as "big.pb.h" and "big.pb.cc".
  options.import_dirs = {*dir};
  e2e::ProtocOptions reference_options = per_block();
  reference_options.import_dirs = {*dir};
  const auto batched = e2e::run_protoc({path}, options);
  const auto reference = e2e::run_protoc({path}, reference_options);
  ASSERT_EQ(batched.exit_code, 0) << batched.stderr_text;
  ASSERT_EQ(reference.exit_code, 0) << reference.stderr_text;
  // 3 << 20 is 3145728 bytes. If the generated text ever shrinks below that, the test fails here
  // instead of quietly checking a small insertion.
  EXPECT_GT(batched.file("big.pb.h").size(), size_t{3} << 20);
  for (const char* name : {"big.pb.h", "big.pb.cc"}) {
    // A plain bool, because EXPECT_EQ would print both texts, megabytes each, on a mismatch.
    EXPECT_TRUE(batched.file(name) == reference.file(name)) << name;
  }
}

TEST(Batching, FailureInsertsNothingAndReportsTheSameError) {
  const auto batched = e2e::run_protoc({"batch/late_error.proto"});
  const auto reference = e2e::run_protoc({"batch/late_error.proto"}, per_block());
  EXPECT_NE(batched.exit_code, 0);
  EXPECT_EQ(batched.stderr_text, reference.stderr_text);
  EXPECT_NE(batched.stderr_text.find(
                "batch/late_error.proto: Pack fields must be repeated, field: one"),
            std::string::npos);
  // The listing would include the C++ generator's files too: protoc writes its outputs to disk
  // only after all generators have succeeded.
  EXPECT_TRUE(batched.files().empty());
}

// The request protoc sends for `proto`, saved by a plugin that only dumps it.
std::string request_bytes_for(const std::string& proto) {
  const auto dir = e2e::temp_dir();
  const std::string saved = *dir + "/request.bin";
  // The variable tells the dump plugin where to save; protoc and the plugin inherit it as child
  // processes. It is process-wide, so it is unset right after the run to keep later runs
  // unaffected.
  setenv("ZEB_SEED_FILE", saved.c_str(), 1);
  e2e::ProtocOptions dump;
  dump.plugin = ZEB_DUMP_PLUGIN;
  const auto run = e2e::run_protoc({proto}, dump);
  unsetenv("ZEB_SEED_FILE");
  EXPECT_EQ(run.exit_code, 0) << run.stderr_text;
  // The bytes are read into the return value before `dir` is destroyed and the saved file goes
  // with it.
  return e2e::read_file(saved);
}

// EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a value. After
// a failure the caller still gets a request, perhaps an empty or partial one.
google::protobuf::compiler::CodeGeneratorRequest request_for(
    const std::string& proto) {
  google::protobuf::compiler::CodeGeneratorRequest request;
  EXPECT_TRUE(request.ParseFromString(request_bytes_for(proto)));
  return request;
}

// The plugin works from the request without source code info; all else
// protoc sent must be there, in every file, however protoc sends files.
TEST(Request, WithoutSourceInfoKeepsEverythingElse) {
  using google::protobuf::FieldDescriptor;
  using google::protobuf::FileDescriptorProto;
  for (const char* proto :
       {"demo/echo.proto", "shapes/hidden.proto", "batch/many.proto"}) {
    const std::string data = request_bytes_for(proto);
    std::string stripped;
    ASSERT_TRUE(without_source_info(data, &stripped)) << proto;
    // Strictly smaller shows that there was source info to drop; with none in the data, the
    // comparison below would prove little.
    EXPECT_LT(stripped.size(), data.size()) << proto;

    google::protobuf::compiler::CodeGeneratorRequest expected;
    ASSERT_TRUE(expected.ParseFromString(data));
    // Reflection finds the repeated fields that hold file descriptors by their type, not by name,
    // so the test also covers such fields that only some protobuf versions have.
    const auto* reflection = expected.GetReflection();
    const auto* descriptor = expected.GetDescriptor();
    for (int i = 0; i < descriptor->field_count(); ++i) {
      const FieldDescriptor* field = descriptor->field(i);
      if (!field->is_repeated() ||
          field->message_type() != FileDescriptorProto::descriptor()) {
        continue;
      }
      for (int n = 0; n < reflection->FieldSize(expected, field); ++n) {
        // The cast holds because the field's message type was just checked to be the generated
        // FileDescriptorProto.
        static_cast<FileDescriptorProto*>(
            reflection->MutableRepeatedMessage(&expected, field, n))
            ->clear_source_code_info();
      }
    }
    google::protobuf::compiler::CodeGeneratorRequest actual;
    ASSERT_TRUE(actual.ParseFromString(stripped)) << proto;
    // Both sides are serialized again from parsed messages, so the order of fields in the stripped
    // bytes does not matter, only their content.
    EXPECT_EQ(actual.SerializeAsString(), expected.SerializeAsString())
        << proto;
  }
}

// The plugin's answer to the request `data`, run as protoc runs it.
google::protobuf::compiler::CodeGeneratorResponse plugin_response(
    const std::string& data) {
  const auto dir = e2e::temp_dir();
  {
    std::ofstream(*dir + "/request.bin", std::ios::binary) << data;
  }
  // A plugin reads its request from standard input and writes its response to standard output; the
  // shell's redirections stand in for protoc's pipes.
  const std::string command = std::string("'") + ZEB_PLUGIN + "' <'" + *dir +
                              "/request.bin' >'" + *dir + "/response.bin'";
  // Zero is expected even when generation fails, because a plugin reports errors in a proto file
  // through the response's error field.
  EXPECT_EQ(system(command.c_str()), 0);
  google::protobuf::compiler::CodeGeneratorResponse response;
  EXPECT_TRUE(response.ParseFromString(e2e::read_file(*dir + "/response.bin")));
  return response;
}

// Source info is parsed only to say where an error is; when it does not
// parse, the error is still reported, without the place.
TEST(Request, ErrorIsReportedWhenSourceInfoDoesNotParse) {
  auto request = request_for("batch/late_error.proto");
  // protoc lists a file after its imports, so the file to generate comes last. The steps below
  // rely on that when they replace the last entry.
  ASSERT_EQ(request.proto_file(request.proto_file_size() - 1).name(),
            "batch/late_error.proto");
  // A copy, because RemoveLast below takes the element out of the request.
  google::protobuf::FileDescriptorProto file = request.proto_file(
      request.proto_file_size() - 1);
  request.mutable_proto_file()->RemoveLast();
  file.clear_source_code_info();
  // Field 9 (source_code_info) of two bytes that start a tag never ended.
  const std::string file_bytes = file.SerializeAsString() + "\x4a\x02\xff\xff";
  std::string data = request.SerializeAsString();
  {
    // The stream appends to what `data` already holds. The block ends before `data` is used
    // because the coded stream's destructor gives back unused buffer space, which sets the
    // string's final length.
    google::protobuf::io::StringOutputStream sink(&data);
    google::protobuf::io::CodedOutputStream out(&sink);
    // 15 << 3 | 2 is 122: field 15, proto_file, with wire type 2, a length followed by that many
    // bytes.
    out.WriteTag(15 << 3 | 2);
    out.WriteVarint32(static_cast<uint32_t>(file_bytes.size()));
    out.WriteString(file_bytes);
  }
  google::protobuf::compiler::CodeGeneratorRequest whole;
  // Makes sure the damage is real: a plugin that had to parse the whole request first could not
  // get as far as the error expected below.
  ASSERT_FALSE(whole.ParseFromString(data));

  const auto response = plugin_response(data);
  // rfind from position 0 can match only at the start, so a result of 0 means "begins with". What
  // follows the prefix is left open.
  EXPECT_EQ(response.error().rfind(
                "batch/late_error.proto: Pack fields must be repeated, field: "
                "one",
                0),
            0u)
      << response.error();
  EXPECT_EQ(response.file_size(), 0);
}

// Fails only on a request without source info, as no generator should.
class FailsWithoutSourceInfo
    : public google::protobuf::compiler::CodeGenerator {
 public:
  bool Generate(const google::protobuf::FileDescriptor* file,
                const std::string&,
                google::protobuf::compiler::GeneratorContext*,
                std::string* error) const override {
    google::protobuf::SourceLocation location;
    // GetSourceLocation returns false when the file has no source info. The file must have at
    // least one message for index 0 to be valid.
    if (file->message_type(0)->GetSourceLocation(&location)) return true;
    *error = "fails without source info";
    return false;
  }
};

// The run on the whole request only adds where an error is: should it find
// none, the first run's error stands, and no file is written.
TEST(Request, ErrorStandsWhenTheRunWithSourceInfoFindsNone) {
  const std::string data = request_bytes_for("demo/echo.proto");
  std::string out;
  std::string failure;
  {
    google::protobuf::io::StringOutputStream stream(&out);
    // The call succeeds although the generator fails: the generator's error belongs in the
    // response, not in `failure`.
    ASSERT_TRUE(
        answer_request(FailsWithoutSourceInfo(), data, &stream, &failure))
        << failure;
  }
  google::protobuf::compiler::CodeGeneratorResponse response;
  ASSERT_TRUE(response.ParseFromString(out));
  // Generate sets only the text after the colon; the file name in front is added by its caller.
  EXPECT_EQ(response.error(), "demo/echo.proto: fails without source info");
  EXPECT_EQ(response.file_size(), 0);
}

TEST(Batching, OneInsertionPerPointAndNoneOnFailure) {
  ZebCodeGenerator generator;
  google::protobuf::compiler::CodeGeneratorResponse response;
  std::string error;
  // Runs the generator in this process, so the response's entries can be counted before protoc
  // merges them into files.
  ASSERT_TRUE(google::protobuf::compiler::GenerateCode(
      request_for("batch/many.proto"), generator, &response, &error));
  // One entry for the header's includes, one for its namespace scope and one for the source's,
  // however many services the file has.
  ASSERT_EQ(response.file_size(), 3);
  EXPECT_EQ(response.file(0).name(), "batch/many.pb.h");
  EXPECT_EQ(response.file(0).insertion_point(), "includes");
  EXPECT_EQ(response.file(1).name(), "batch/many.pb.h");
  EXPECT_EQ(response.file(1).insertion_point(), "namespace_scope");
  EXPECT_EQ(response.file(2).name(), "batch/many.pb.cc");
  EXPECT_EQ(response.file(2).insertion_point(), "namespace_scope");

  // The second service fails after the first one's blocks were printed.
  response.Clear();
  // Still true: GenerateCode returns false for a request it cannot use, while a generator's
  // failure goes into the response.
  ASSERT_TRUE(google::protobuf::compiler::GenerateCode(
      request_for("batch/late_error.proto"), generator, &response, &error));
  // The part after "--" gives line and column, which is possible because request_for keeps the
  // source info.
  EXPECT_EQ(response.error(),
            "batch/late_error.proto: Pack fields must be repeated, field: one "
            "-- batch/late_error.proto:8:3: field one of message "
            "batch.late.Req, the inference request of service "
            "batch.late.BrokenService, is not repeated: make it repeated or "
            "remove (zeb.pack_on)");
  EXPECT_EQ(response.file_size(), 0);
}

}  // namespace
}  // namespace zeb_codegen
