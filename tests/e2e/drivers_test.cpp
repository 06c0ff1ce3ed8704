// The same fixtures under Debian's protoc, the current protoc release and
// buf: the text the plugin inserts is identical under all three (protoc's
// own comments differ between versions; the insertions must not).
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "protobuf_compat.h"
#include "protoc_runner.h"

namespace {

namespace fs = std::filesystem;
using Insertions = std::map<std::string, std::string>;

const std::string kTools = ZEB_NPM_BIN;

bool tools_installed() {
  return fs::exists(kTools + "/protoc") && fs::exists(kTools + "/buf");
}

// Runs `buf generate` on one proto, with protoc's C++ generator built in and,
// when `with_plugin`, this plugin writing to the same out directory.
std::string run_buf(const std::string& work, const std::string& proto,
                    bool with_plugin, std::string* problem) {
  const std::string name = with_plugin ? "with" : "without";
  const std::string out = work + "/out_" + name;
  const std::string tmpl = work + "/buf.gen." + name + ".yaml";
  std::ofstream(tmpl) << "version: v2\n"
                      << "plugins:\n"
                      << "  - protoc_builtin: cpp\n"
                      << "    protoc_path: " << kTools << "/protoc\n"
                      << "    out: " << out << "\n"
                      << (with_plugin ? "  - local: " ZEB_PLUGIN "\n"
                                        "    out: " + out + "\n"
                                      : "");
  const std::string cmd = "cd '" + work + "' && '" + kTools +
                          "/buf' generate --template '" + tmpl +
                          "' --path 'protos/" + proto + "' 2>'" + work +
                          "/stderr'";
  const int status = system(cmd.c_str());
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    *problem += "buf failed: " + e2e::read_file(work + "/stderr");
  }
  return out;
}

class Drivers : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (!tools_installed()) {
      GTEST_SKIP() << "protoc and buf from npm are not installed under "
                   << kTools << "; scripts/test installs them";
    }
  }
};

TEST_P(Drivers, InsertTheSameText) {
  const std::string proto = GetParam();
  std::string problem;
  const Insertions debian = e2e::proto_insertions(proto, &problem);
  ASSERT_EQ(problem, "");
  ASSERT_FALSE(debian.empty());

  e2e::ProtocOptions current;
  current.protoc = "'" + kTools + "/protoc'";
  const Insertions latest = e2e::proto_insertions(proto, &problem, current);
  ASSERT_EQ(problem, "");
  EXPECT_EQ(latest, debian);

  // A buf workspace with the fixtures and the option schema as two modules.
  const auto work = e2e::temp_dir();
  fs::copy(ZEB_TEST_PROTOS, *work + "/protos", fs::copy_options::recursive);
  fs::copy(ZEB_SCHEMA_DIR, *work + "/schema", fs::copy_options::recursive);
  std::ofstream(*work + "/buf.yaml")
      << "version: v2\nmodules:\n  - path: protos\n  - path: schema\n";
  const std::string baseline = run_buf(*work, proto, false, &problem);
  const std::string actual = run_buf(*work, proto, true, &problem);
  ASSERT_EQ(problem, "");
  EXPECT_EQ(e2e::output_insertions(proto, baseline, actual, &problem, true),
            debian);
  EXPECT_EQ(problem, "");
}

// The current protoc sends editions files to the plugin: built against a
// protobuf with editions it generates for them; built against 3.21 it fails
// with a message that says what to do, and nothing is written.
TEST(DriversEditions, EditionsFileUnderTheCurrentProtoc) {
  if (!tools_installed()) GTEST_SKIP() << "no protoc from npm";
  e2e::ProtocOptions current;
  current.protoc = "'" + kTools + "/protoc'";
  const auto run = e2e::run_protoc({"editions/echo2023.proto"}, current);
  if (ZEB_PROTOBUF_HAS_EDITIONS) {
    EXPECT_EQ(run.exit_code, 0) << run.stderr_text;
    EXPECT_NE(run.file("editions/echo2023.pb.h").find("EchoService_StubCallMapper"),
              std::string::npos);
    return;
  }
  EXPECT_NE(run.exit_code, 0);
  EXPECT_NE(run.stderr_text.find(
                "editions/echo2023.proto: is an editions file, and this "
                "protoc-gen-zeb is built against protobuf 3.21.12, which has "
                "no editions. Build protoc-gen-zeb against protobuf 36 (see "
                "the README, \"Protobuf versions\"), or write the file with "
                "syntax = \"proto2\" or \"proto3\"."),
            std::string::npos)
      << run.stderr_text;
  EXPECT_EQ(run.stderr_text.find("Unrecognized syntax"), std::string::npos);
  EXPECT_TRUE(run.files().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, Drivers,
    ::testing::Values("demo/echo.proto", "cases/impl_only.proto",
                      "cases/stub_only.proto", "cases/neither_then_flagged.proto",
                      "cases/two_services.proto", "runtime/rich.proto",
                      "shapes/p3.proto", "shapes/p2.proto"
#if ZEB_PROTOBUF_HAS_EDITIONS
                      ,
                      "editions/echo2024.proto", "equiv/edition2023.proto"
#endif
                      ),
    [](const ::testing::TestParamInfo<const char*>& info) {
      return e2e::test_name(info.param);
    });

}  // namespace
