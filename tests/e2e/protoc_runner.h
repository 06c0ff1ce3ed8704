// Runs the real protoc, with or without the plugin, on fixture protos in a
// fresh output directory, and separates the plugin's insertions from the
// files protoc's C++ generator writes.
#ifndef ZEB_TESTS_E2E_PROTOC_RUNNER_H_
#define ZEB_TESTS_E2E_PROTOC_RUNNER_H_

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace e2e {

struct ProtocRun {
  int exit_code = -1;
  std::string out_dir;
  std::string stderr_text;
  // Contents of a file below out_dir; empty when missing.
  std::string file(const std::string& name) const;
  bool has_file(const std::string& name) const;
  // Every regular file below out_dir, relative to it.
  std::vector<std::string> files() const;
  // Removes the run's directory when the last copy goes.
  std::shared_ptr<const std::string> cleanup;
};

struct ProtocOptions {
  bool with_plugin = true;
  // Text put before ':' in --zeb_out, when not empty.
  std::string parameter;
  // Whether protoc's C++ generator runs too, and whether --zeb_out comes
  // before --cpp_out on the command line.
  bool with_cpp = true;
  bool plugin_first = false;
  // The command that runs protoc; defaults to the protoc found at build time.
  std::string protoc;
  std::vector<std::string> import_dirs;
  // The plugin to run as protoc-gen-zeb; defaults to the one built here.
  std::string plugin;
};

// Runs protoc on `protos`, named relative to the fixture directory, which is
// on the import path together with the option schema's folder. An absolute
// name is used as it is; its folder must be one of `import_dirs`.
ProtocRun run_protoc(const std::vector<std::string>& protos,
                     const ProtocOptions& options = ProtocOptions());

// The text inserted at each insertion point ("includes", "namespace_scope")
// of `actual`, given the same file written without the plugin. Sets
// `*problem` when `actual` differs from `baseline` anywhere else.
std::map<std::string, std::string> insertions(const std::string& baseline,
                                              const std::string& actual,
                                              std::string* problem);

std::string read_file(const std::string& path);

// The insertions into both outputs of one proto, keyed "h:includes",
// "h:namespace_scope", "cc:namespace_scope", found by running `options`'
// protoc with and without the plugin. Points that got nothing are left out.
std::map<std::string, std::string> proto_insertions(
    const std::string& proto, std::string* problem,
    const ProtocOptions& options = ProtocOptions());

// Same insertions from two runs' output files, for any driver. buf leaves
// the final line break off a file it inserted into; `ignore_final_newline`
// drops one from both files before comparing.
std::map<std::string, std::string> output_insertions(
    const std::string& proto, const std::string& baseline_dir,
    const std::string& actual_dir, std::string* problem,
    bool ignore_final_newline = false);

// Every fixture below the fixture directory, relative to it, in name order.
std::vector<std::string> fixtures();

// Whether the plugin takes files of edition `year` ("2023", "2024", "2026"):
// the editions that protoc's C++ generator of the same protobuf takes.
bool takes_edition(const std::string& year);

// A test name for a fixture: "demo/echo.proto" -> "demo_echo".
std::string test_name(const std::string& proto);

// A fresh directory that goes away with the returned handle.
std::shared_ptr<const std::string> temp_dir();

}  // namespace e2e

#endif  // ZEB_TESTS_E2E_PROTOC_RUNNER_H_
