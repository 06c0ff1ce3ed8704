// The same fixtures under the protoc this build runs, protoc releases from
// 3.21 to the current one, and buf: the text the plugin inserts is identical
// under all of them (protoc's own comments differ between versions; the
// insertions must not). Editions fixtures run under the drivers that take
// their edition.
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "protobuf_compat.h"
#include "protoc_runner.h"
#include "util.h"

namespace zeb_codegen {
namespace {

namespace fs = std::filesystem;
using Insertions = std::map<std::string, std::string>;

const std::string kModules = ZEB_NPM_MODULES;
const std::string kBuf = kModules + "/.bin/buf";
// The current protoc, which buf runs as its C++ generator.
const std::string kCurrentProtoc = kModules + "/.bin/protoc";

// protoc releases from npm (scripts/lib.sh installs each as protoc-<version>).
struct Driver {
  const char* version;
  int major;
};
const Driver kDrivers[] = {{"21.9.0", 21}, {"22.0.0", 22}, {"23.4.0", 23},
                           {"25.9.0", 25}, {"31.1.0", 31}, {"33.5.0", 33},
                           {"35.1.0", 35}, {"36.2.0", 36}};

std::string driver_protoc(const Driver& driver) {
  return kModules + "/protoc-" + driver.version + "/bin/protoc-linux-x86_64";
}

// The first protoc release that takes files of an edition without
// experimental flags, from "<edition>:<major>,..." (tests/CMakeLists.txt).
int first_release_for(const std::string& edition) {
  const std::string releases = ZEB_EDITION_RELEASES;
  const std::string key = edition + ":";
  const std::size_t at = ("," + releases).find("," + key);
  EXPECT_NE(at, std::string::npos) << "no first release for edition " << edition;
  if (at == std::string::npos) return 1000;
  return std::stoi(releases.substr(at + key.size()));
}

bool tools_installed() {
  if (!fs::exists(kBuf) || !fs::exists(kCurrentProtoc)) return false;
  for (const Driver& driver : kDrivers) {
    if (!fs::exists(driver_protoc(driver))) return false;
  }
  return true;
}

// A CI run, which sets CI (to true); there the scripts install the tools.
bool in_ci() {
  const char* ci = getenv("CI");
  return ci != nullptr && *ci != '\0' && std::string(ci) != "false";
}

// Outside CI a run without the tools skips these tests and says why; in CI,
// whose scripts install them, their absence is a failure.
#define ZEB_NEEDS_NPM_TOOLS()                                                \
  do {                                                                       \
    if (!tools_installed()) {                                                \
      if (in_ci()) {                                                         \
        FAIL() << "protoc releases and buf from npm are missing under "     \
               << kModules << " in CI: scripts/test installs them";          \
      }                                                                      \
      GTEST_SKIP() << "protoc releases and buf from npm are not installed " \
                      "under "                                               \
                   << kModules << "; scripts/test installs them";            \
    }                                                                        \
  } while (0)

std::string quoted(const std::string& path) { return "'" + path + "'"; }

// Runs `buf generate` on one proto with the template's plugin entries,
// written as buf.gen.<name>.yaml; returns the out directory, "out_<name>".
std::string run_buf_template(const std::string& work, const std::string& proto,
                             const std::string& name,
                             const std::string& plugins, std::string* problem) {
  const std::string out = work + "/out_" + name;
  const std::string tmpl = work + "/buf.gen." + name + ".yaml";
  std::string entries = plugins;
  for (std::size_t at; (at = entries.find("$OUT")) != std::string::npos;) {
    entries.replace(at, 4, out);
  }
  std::ofstream(tmpl) << "version: v2\n"
                      << "plugins:\n"
                      << entries;
  const std::string cmd = "cd '" + work + "' && '" + kBuf +
                          "' generate --template '" + tmpl +
                          "' --path 'protos/" + proto + "' 2>'" + work +
                          "/stderr'";
  const int status = system(cmd.c_str());
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    *problem += "buf failed: " + e2e::read_file(work + "/stderr");
  }
  return out;
}

// buf's entries for protoc's C++ generator and for this plugin.
const std::string kBufCpp = "  - protoc_builtin: cpp\n"
                            "    protoc_path: " + kCurrentProtoc + "\n"
                            "    out: $OUT\n";
const std::string kBufZeb = "  - local: " ZEB_PLUGIN "\n"
                            "    out: $OUT\n";
const std::string kBufZebStandalone = kBufZeb + "    opt: standalone\n";

// Runs `buf generate` on one proto, with protoc's C++ generator built in and,
// when `with_plugin`, this plugin writing to the same out directory.
std::string run_buf(const std::string& work, const std::string& proto,
                    bool with_plugin, std::string* problem) {
  return run_buf_template(work, proto, with_plugin ? "with" : "without",
                          with_plugin ? kBufCpp + kBufZeb : kBufCpp, problem);
}

// A buf workspace with the fixtures and the option schema as two modules.
std::shared_ptr<const std::string> buf_workspace() {
  auto work = e2e::temp_dir();
  fs::copy(ZEB_TEST_PROTOS, *work + "/protos", fs::copy_options::recursive);
  fs::copy(ZEB_SCHEMA_DIR, *work + "/schema", fs::copy_options::recursive);
  std::ofstream(*work + "/buf.yaml")
      << "version: v2\nmodules:\n  - path: protos\n  - path: schema\n";
  return work;
}

struct Fixture {
  const char* proto;
  const char* edition;  // nullptr for proto2 and proto3
};

class Drivers : public ::testing::TestWithParam<Fixture> {
 protected:
  void SetUp() override {
    ZEB_NEEDS_NPM_TOOLS();
    const char* edition = GetParam().edition;
    if (edition != nullptr && !e2e::takes_edition(edition)) {
      GTEST_SKIP() << "protoc-gen-zeb " << protobuf_compat::protobuf_version()
                   << " does not take edition " << edition;
    }
  }
};

TEST_P(Drivers, InsertTheSameText) {
  const Fixture fixture = GetParam();
  const std::string proto = fixture.proto;
  std::string problem;
  const Insertions own = e2e::proto_insertions(proto, &problem);
  ASSERT_EQ(problem, "");
  ASSERT_FALSE(own.empty());

  int compared = 0;
  for (const Driver& driver : kDrivers) {
    if (fixture.edition != nullptr &&
        driver.major < first_release_for(fixture.edition)) {
      continue;
    }
    e2e::ProtocOptions options;
    options.protoc = quoted(driver_protoc(driver));
    const Insertions inserted = e2e::proto_insertions(proto, &problem, options);
    EXPECT_EQ(problem, "") << "protoc " << driver.version;
    EXPECT_EQ(inserted, own) << "protoc " << driver.version;
    problem.clear();
    ++compared;
  }
  EXPECT_GT(compared, 0);

  const auto work = buf_workspace();
  const std::string baseline = run_buf(*work, proto, false, &problem);
  const std::string actual = run_buf(*work, proto, true, &problem);
  ASSERT_EQ(problem, "");
  EXPECT_EQ(e2e::output_insertions(proto, baseline, actual, &problem, true),
            own);
  EXPECT_EQ(problem, "");
}

// The plugin's own files are the same bytes under the protoc of this build,
// every protoc release and buf, where protoc's C++ generator and the plugin
// are separate entries of buf.gen.yaml, in either order; buf leaves protoc's
// files as protoc alone writes them.
TEST_P(Drivers, WriteTheSameOwnFiles) {
  const Fixture fixture = GetParam();
  const std::string proto = fixture.proto;
  const std::string base = strip_proto(proto);
  e2e::ProtocOptions standalone;
  standalone.parameter = "standalone";
  standalone.with_cpp = false;
  const auto reference = e2e::run_protoc({proto}, standalone);
  ASSERT_EQ(reference.exit_code, 0) << reference.stderr_text;
  const std::vector<std::string> own = {base + ".zeb.pb.h", base + ".zeb.pb.cc"};
  for (const std::string& name : own) {
    ASSERT_TRUE(reference.has_file(name)) << name;
  }

  for (const Driver& driver : kDrivers) {
    if (fixture.edition != nullptr &&
        driver.major < first_release_for(fixture.edition)) {
      continue;
    }
    e2e::ProtocOptions options = standalone;
    options.protoc = quoted(driver_protoc(driver));
    const auto run = e2e::run_protoc({proto}, options);
    ASSERT_EQ(run.exit_code, 0) << "protoc " << driver.version << ": "
                                << run.stderr_text;
    for (const std::string& name : own) {
      EXPECT_EQ(run.file(name), reference.file(name))
          << "protoc " << driver.version << ", " << name;
    }
  }

  const auto work = buf_workspace();
  std::string problem;
  const std::string plain = run_buf(*work, proto, false, &problem);
  for (const auto& [name, plugins] :
       {std::pair<std::string, std::string>{"cpp_first",
                                            kBufCpp + kBufZebStandalone},
        {"plugin_first", kBufZebStandalone + kBufCpp}}) {
    const std::string out =
        run_buf_template(*work, proto, name, plugins, &problem);
    ASSERT_EQ(problem, "") << name;
    for (const std::string& file : own) {
      EXPECT_EQ(e2e::read_file(out + "/" + file), reference.file(file))
          << "buf, " << name << ", " << file;
    }
    for (const char* ext : {".pb.h", ".pb.cc"}) {
      EXPECT_EQ(e2e::read_file(out + "/" + base + ext),
                e2e::read_file(plain + "/" + base + ext))
          << "buf, " << name << ", " << base << ext;
    }
  }
}

// The current protoc sends editions files to the plugin: built against a
// protobuf that takes editions it generates for them; built against an older
// one it fails with a message that says what to do, and nothing is written.
TEST(DriversEditions, EditionsFileUnderTheCurrentProtoc) {
  ZEB_NEEDS_NPM_TOOLS();
  e2e::ProtocOptions current;
  current.protoc = quoted(kCurrentProtoc);
  const auto run = e2e::run_protoc({"editions/echo2023.proto"}, current);
  if (protobuf_compat::kTakesEditions) {
    EXPECT_EQ(run.exit_code, 0) << run.stderr_text;
    EXPECT_NE(run.file("editions/echo2023.pb.h").find("EchoService_StubCallMapper"),
              std::string::npos);
    return;
  }
  EXPECT_NE(run.exit_code, 0);
  EXPECT_NE(run.stderr_text.find(
                "editions/echo2023.proto: is an editions file, and this "
                "protoc-gen-zeb is built against protobuf " +
                protobuf_compat::protobuf_version() +
                ", which has no editions. Build protoc-gen-zeb against "
                "protobuf 27 or later (see the README, \"Protobuf "
                "versions\"), or write the file with syntax = \"proto2\" or "
                "\"proto3\"."),
            std::string::npos)
      << run.stderr_text;
  EXPECT_EQ(run.stderr_text.find("Unrecognized syntax"), std::string::npos);
  EXPECT_TRUE(run.files().empty());
}

// The generic service fixtures with their cc_generic_services line taken out
// generate under every protoc without a word on standard error; with it,
// protoc 36 warns that generic services are deprecated.
TEST(DriversGenericServices, FilesWithoutTheOptionGenerateSilently) {
  ZEB_NEEDS_NPM_TOOLS();
  const std::string option = "option cc_generic_services = true;\n";
  const auto work = e2e::temp_dir();
  fs::create_directories(*work + "/plain");
  const Fixture fixtures[] = {{"proto2", nullptr},
                              {"proto3", nullptr},
                              {"edition2023", "2023"}};
  for (const Fixture& fixture : fixtures) {
    std::string text = e2e::read_file(std::string(ZEB_TEST_PROTOS) +
                                      "/generic/" + fixture.proto + ".proto");
    const std::size_t at = text.find(option);
    ASSERT_NE(at, std::string::npos) << fixture.proto;
    text.erase(at, option.size());
    std::ofstream(*work + "/plain/" + fixture.proto + ".proto") << text;
  }

  // The protoc of this build first, then the releases from npm.
  std::vector<std::pair<std::string, int>> protocs = {{"", 1000}};
  for (const Driver& driver : kDrivers) {
    protocs.emplace_back(driver_protoc(driver), driver.major);
  }
  int generated = 0;
  for (const auto& protoc : protocs) {
    const std::string name = protoc.first.empty() ? "of this build" : protoc.first;
    for (const Fixture& fixture : fixtures) {
      if (fixture.edition != nullptr &&
          (!e2e::takes_edition(fixture.edition) ||
           protoc.second < first_release_for(fixture.edition))) {
        continue;
      }
      e2e::ProtocOptions options;
      if (!protoc.first.empty()) options.protoc = quoted(protoc.first);
      options.import_dirs = {*work};
      const std::string proto = std::string("plain/") + fixture.proto;
      const auto run = e2e::run_protoc({*work + "/" + proto + ".proto"}, options);
      EXPECT_EQ(run.exit_code, 0) << "protoc " << name << ", " << proto;
      EXPECT_EQ(run.stderr_text, "") << "protoc " << name << ", " << proto;
      EXPECT_NE(run.file(proto + ".pb.h").find(" Echo_Stub : public Echo {"),
                std::string::npos)
          << "protoc " << name << ", " << proto;
      ++generated;
    }
  }
  EXPECT_GE(generated, 2 * static_cast<int>(protocs.size()));

  e2e::ProtocOptions current;
  current.protoc = quoted(kCurrentProtoc);
  const auto with_option = e2e::run_protoc({"generic/proto2.proto"}, current);
  EXPECT_EQ(with_option.exit_code, 0) << with_option.stderr_text;
  EXPECT_NE(with_option.stderr_text.find(
                "Generic services (cc_generic_services, java_generic_services, "
                "and py_generic_services) are deprecated"),
            std::string::npos)
      << with_option.stderr_text;
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, Drivers,
    ::testing::Values(Fixture{"demo/echo.proto", nullptr},
                      Fixture{"plain/echo.proto", nullptr},
                      Fixture{"cases/no_generic_services.proto", nullptr},
                      Fixture{"cases/impl_only.proto", nullptr},
                      Fixture{"cases/stub_only.proto", nullptr},
                      Fixture{"cases/neither_then_flagged.proto", nullptr},
                      Fixture{"cases/two_services.proto", nullptr},
                      Fixture{"runtime/rich.proto", nullptr},
                      Fixture{"shapes/p3.proto", nullptr},
                      Fixture{"shapes/p2.proto", nullptr},
                      Fixture{"editions/echo2023.proto", "2023"},
                      Fixture{"equiv/edition2023.proto", "2023"},
                      Fixture{"editions/echo2024.proto", "2024"},
                      Fixture{"equiv/edition2024.proto", "2024"}),
    [](const ::testing::TestParamInfo<Fixture>& info) {
      return e2e::test_name(info.param.proto);
    });

}  // namespace
}  // namespace zeb_codegen
