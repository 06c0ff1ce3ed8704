// The plugin writes each insertion point once per file; the files protoc
// writes must not differ by a byte from one insertion per block.
#include <string>

#include <gtest/gtest.h>

#include "protoc_runner.h"

namespace {

e2e::ProtocOptions per_block() {
  e2e::ProtocOptions options;
  options.plugin = ZEB_PER_BLOCK_PLUGIN;
  return options;
}

class Batching : public ::testing::TestWithParam<const char*> {};

TEST_P(Batching, OutputIsByteIdenticalToOneInsertionPerBlock) {
  const std::string proto = GetParam();
  const auto batched = e2e::run_protoc({proto});
  const auto reference = e2e::run_protoc({proto}, per_block());
  ASSERT_EQ(batched.exit_code, 0) << batched.stderr_text;
  ASSERT_EQ(reference.exit_code, 0) << reference.stderr_text;
  for (const char* ext : {".pb.h", ".pb.cc"}) {
    const std::string name = e2e::output_base(proto) + ext;
    EXPECT_EQ(batched.file(name), reference.file(name)) << name;
    EXPECT_FALSE(batched.file(name).empty()) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Batching,
                         ::testing::Values("batch/many.proto",
                                           "cases/two_services.proto",
                                           "shapes/p2.proto", "demo/echo.proto"));

TEST(Batching, FailureInsertsNothingAndReportsTheSameError) {
  const auto batched = e2e::run_protoc({"batch/late_error.proto"});
  const auto reference = e2e::run_protoc({"batch/late_error.proto"}, per_block());
  EXPECT_NE(batched.exit_code, 0);
  EXPECT_EQ(batched.stderr_text, reference.stderr_text);
  EXPECT_NE(batched.stderr_text.find(
                "batch/late_error.proto: Pack fields must be repeated, field: one"),
            std::string::npos);
  EXPECT_TRUE(batched.files().empty());
}

}  // namespace
