/*
 * Runs protoc as a child process in a temporary directory and works out which text the plugin
 * inserted into protoc's files. run_protoc builds and runs the command line; the result holds the
 * exit status, standard error and an output directory that lives as long as the result or a copy
 * of it. proto_insertions makes two such runs, without and with the plugin, and output_insertions
 * compares their headers and sources, using the insertion point markers as fixed places. Platform
 * differences sit in a few helpers defined once for Windows and once for other systems.
 */
#include "protoc_runner.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <stdlib.h>
#include <sys/wait.h>
#endif

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "protobuf_compat.h"
#include "util.h"
#include "zeb_code_generator.h"

namespace e2e {

using zeb_codegen::ZebCodeGenerator;
using zeb_codegen::strip_proto;
namespace protobuf_compat = zeb_codegen::protobuf_compat;

namespace fs = std::filesystem;

namespace {

// find_marks takes the point's name from between the parentheses, so an entry has to end in ")".
// No entry may contain another, or one line would count twice.
const char* const kMarkers[] = {
    "// @@protoc_insertion_point(includes)",
    "// @@protoc_insertion_point(namespace_scope)",
};

// Commands are run without a shell on Windows (built there with MinGW, the
// tests run under Wine): the word quoting is the C runtime's, and standard
// error goes to its file through the process's handles.
#ifdef _WIN32
// A word of a command line, as the C runtime splits it again.
std::string quote(const std::string& s) {
  // Backslashes are held back until the next character is known, because they are special only in
  // front of a quote.
  std::string out = "\"";
  size_t backslashes = 0;
  for (char c : s) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Before a quote each backslash is doubled and one more escapes the quote: one backslash and a
    // quote become three backslashes and a quote. Before other characters they stay as they are.
    out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(2 * backslashes, '\\');
  return out + "\"";
}

// Runs `command` with its standard error written to `err_file`: its exit
// status, -1 when it could not be started.
int run_command(const std::string& command, const std::string& err_file) {
  // TRUE makes the file handle inheritable. Together with the TRUE passed to CreateProcessA, it
  // lets the child write to the file.
  SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
  HANDLE err = CreateFileA(err_file.c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                           &inherited, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
  if (err == INVALID_HANDLE_VALUE) return -1;
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  // With this flag the child takes all three handles from the structure, so input and output are
  // filled in as well.
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = err;
  PROCESS_INFORMATION process = {};
  // CreateProcessA takes a non-const buffer, hence the copy.
  std::string line = command;
  const BOOL started = CreateProcessA(nullptr, &line[0], nullptr, nullptr, TRUE,
                                      0, nullptr, nullptr, &startup, &process);
  // The child has its own inherited handle, so this one is closed whether or not the start
  // succeeded.
  CloseHandle(err);
  if (!started) return -1;
  // The exit code is final only once the process has ended.
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(status);
}

// A path as the programs run here take it: with its drive (under Wine a
// path of the build machine is one on drive Z:, the current one).
std::string native(const std::string& path) {
  return fs::absolute(path).string();
}

// Standard error as the program printed it: the C runtime writes text
// streams with "\r\n" here.
std::string as_printed(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  return text;
}

std::string make_temp_dir() {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path dir = fs::temp_directory_path() /
                         ("zeb_e2e_" + std::to_string(random()));
    std::error_code error;
    // create_directory returns false for a name already taken, and the next round draws another
    // number. After 100 failed rounds the result is empty.
    if (fs::create_directory(dir, error)) return dir.generic_string();
  }
  return std::string();
}
#else
// Inside single quotes the shell treats only the single quote as special: it's becomes 'it'\''s',
// which closes the quotes, adds an escaped quote and opens them again.
std::string quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// Standard output stays that of the test. The result is -1 when the shell did not exit normally; a
// program the shell cannot find gives 127.
int run_command(const std::string& command, const std::string& err_file) {
  const int status = system((command + " 2>" + quote(err_file)).c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string native(const std::string& path) { return path; }

std::string as_printed(std::string text) { return text; }

std::string make_temp_dir() {
  std::string pattern = (fs::temp_directory_path() / "zeb_e2e_XXXXXX").string();
  // mkdtemp replaces the X's in place, so it needs a writable string. It returns null on failure,
  // which becomes an empty string here.
  char* made = mkdtemp(&pattern[0]);
  return made == nullptr ? std::string() : std::string(made);
}
#endif

// Offsets are bytes into the searched text. protoc inserts above the marker line, so inserted text
// ends at line_start.
struct Mark {
  size_t line_start;
  size_t line_end;
  std::string point;
};

// Marker lines of the two insertion points the plugin writes to, in file order.
std::vector<Mark> find_marks(const std::string& text) {
  std::vector<Mark> marks;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t eol = text.find('\n', pos);
    // A last line without a newline ends at the end of the text; `pos` then moves past the size
    // and the loop stops.
    if (eol == std::string::npos) eol = text.size();
    const std::string line = text.substr(pos, eol - pos);
    for (const char* marker : kMarkers) {
      if (line.find(marker) != std::string::npos) {
        const std::string m(marker);
        const size_t open = m.find('(');
        // The 2 stands for both parentheses. For "includes" the marker has 37 characters and
        // `open` is 27, so 37 - 27 - 2 = 8 characters are taken.
        marks.push_back({pos, eol, m.substr(open + 1, m.size() - open - 2)});
      }
    }
    pos = eol + 1;
  }
  return marks;
}

}  // namespace

// Binary mode keeps line ends as written. A file that cannot be opened gives an empty string, so a
// caller that must tell missing from empty needs has_file.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string ProtocRun::file(const std::string& name) const {
  return read_file(out_dir + "/" + name);
}

bool ProtocRun::has_file(const std::string& name) const {
  return fs::exists(out_dir + "/" + name);
}

// Names use forward slashes, as protoc's own do, and come in the directory's order, unsorted.
std::vector<std::string> ProtocRun::files() const {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(out_dir)) {
    if (entry.is_regular_file()) {
      found.push_back(fs::relative(entry.path(), out_dir).generic_string());
    }
  }
  return found;
}

ProtocRun run_protoc(const std::vector<std::string>& protos,
                     const ProtocOptions& options) {
  ProtocRun run;
  // The result owns the directory: file() and files() work only while this object or a copy of it
  // lives.
  run.cleanup = temp_dir();
  const std::string work = *run.cleanup;
  // A subdirectory, so that files() does not list the stderr file written beside it.
  run.out_dir = work + "/out";
  fs::create_directories(run.out_dir);

  // A caller's protoc goes in as it stands, so the caller has to quote it.
  std::string cmd = options.protoc.empty() ? quote(ZEB_PROTOC) : options.protoc;
#if GOOGLE_PROTOBUF_VERSION < 3015000
  // This protoc reads proto3 optional fields only when asked to.
  if (options.protoc.empty()) cmd += " --experimental_allow_proto3_optional";
#endif
  cmd += " -I" + quote(native(ZEB_TEST_PROTOS)) + " -I" +
         quote(native(ZEB_SCHEMA_DIR));
  for (const std::string& dir : options.import_dirs) {
    cmd += " -I" + quote(native(dir));
  }
  const std::string cpp_out =
      options.with_cpp ? " --cpp_out=" + quote(run.out_dir) : "";
  // protoc runs generators in the order of their flags. Insertions need the C++ files to be there
  // already, so the C++ flag normally goes first.
  if (!options.plugin_first) cmd += cpp_out;
  if (options.with_plugin) {
    cmd += " --plugin=protoc-gen-zeb=" +
           quote(native(options.plugin.empty() ? ZEB_PLUGIN : options.plugin));
    // protoc takes a parameter before a colon, as in --zeb_out=standalone:<dir>.
    const std::string prefix =
        options.parameter.empty() ? "" : options.parameter + ":";
    cmd += " --zeb_out=" + quote(prefix + run.out_dir);
  }
  if (options.plugin_first) cmd += cpp_out;
  for (const std::string& proto : protos) {
    // A path that starts with "/" is used as given; others, such as "demo/echo.proto", are looked
    // up under ZEB_TEST_PROTOS.
    cmd += " " + quote(native(proto[0] == '/' ? proto
                                              : std::string(ZEB_TEST_PROTOS) +
                                                    "/" + proto));
  }
  const std::string err_file = work + "/stderr";
  run.exit_code = run_command(cmd, err_file);
  run.stderr_text = as_printed(read_file(err_file));
  return run;
}

// Cuts both texts at their markers and compares them piece by piece. `problem` is written only
// when something is wrong, so the caller passes it in empty; the result then holds just what was
// gathered up to that place.
std::map<std::string, std::string> insertions(const std::string& baseline,
                                              const std::string& actual,
                                              std::string* problem) {
  std::map<std::string, std::string> inserted;
  const std::vector<Mark> base_marks = find_marks(baseline);
  const std::vector<Mark> actual_marks = find_marks(actual);
  if (base_marks.size() != actual_marks.size()) {
    *problem = "insertion point markers differ";
    return inserted;
  }
  size_t base_pos = 0;
  size_t actual_pos = 0;
  // One round more than there are markers: the last one covers the text after the final marker.
  for (size_t i = 0; i <= base_marks.size(); ++i) {
    const size_t base_end =
        i < base_marks.size() ? base_marks[i].line_start : baseline.size();
    const size_t actual_end =
        i < actual_marks.size() ? actual_marks[i].line_start : actual.size();
    const std::string base_part = baseline.substr(base_pos, base_end - base_pos);
    const std::string actual_part =
        actual.substr(actual_pos, actual_end - actual_pos);
    // Inserted text stands right above the marker, so protoc's own text must be a prefix of the
    // piece. From "a\n" and "a\nX\n" the insertion is "X\n".
    if (actual_part.compare(0, base_part.size(), base_part) != 0) {
      *problem = "protoc's own text changed before marker " + std::to_string(i);
      return inserted;
    }
    const std::string added = actual_part.substr(base_part.size());
    if (i == base_marks.size()) {
      if (!added.empty()) *problem = "text added after the last marker";
    } else {
      inserted[base_marks[i].point] += added;
    }
    // The next piece starts at the marker line itself, so the markers are compared as part of
    // protoc's text.
    base_pos = base_end;
    actual_pos = actual_end;
  }
  return inserted;
}

// Keys join extension and point, as in "h:includes" or "cc:namespace_scope"; points without
// inserted text are left out.
std::map<std::string, std::string> output_insertions(
    const std::string& proto, const std::string& baseline_dir,
    const std::string& actual_dir, std::string* problem,
    bool ignore_final_newline) {
  const auto read = [ignore_final_newline](const std::string& path) {
    std::string text = read_file(path);
    // Drops one newline at most, and from both texts, so outputs that differ only in a final
    // newline compare equal.
    if (ignore_final_newline && !text.empty() && text.back() == '\n') {
      text.pop_back();
    }
    return text;
  };
  std::map<std::string, std::string> result;
  for (const char* ext : {"h", "cc"}) {
    const std::string name = strip_proto(proto) + ".pb." + ext;
    std::string trouble;
    for (const auto& [point, text] :
         insertions(read(baseline_dir + "/" + name),
                    read(actual_dir + "/" + name), &trouble)) {
      if (!text.empty()) result[std::string(ext) + ":" + point] = text;
    }
    // Appended, so trouble in the header does not hide trouble in the source.
    if (!trouble.empty()) *problem += name + ": " + trouble + "; ";
  }
  return result;
}

// Both runs copy the same options, so protoc and the import directories match and only the plugin
// differs.
std::map<std::string, std::string> proto_insertions(
    const std::string& proto, std::string* problem,
    const ProtocOptions& options) {
  ProtocOptions plain = options;
  plain.with_plugin = false;
  ProtocOptions with_plugin = options;
  with_plugin.with_plugin = true;
  const ProtocRun baseline = run_protoc({proto}, plain);
  const ProtocRun actual = run_protoc({proto}, with_plugin);
  if (baseline.exit_code != 0 || actual.exit_code != 0) {
    *problem = "protoc failed: " + baseline.stderr_text + actual.stderr_text;
    return {};
  }
  return output_insertions(proto, baseline.out_dir, actual.out_dir, problem);
}

// "shapes/p2.proto" becomes "shapes_p2". Paths that differ only in "/" against "_" would get the
// same name.
std::string test_name(const std::string& proto) {
  std::string name = strip_proto(proto);
  for (char& c : name) {
    if (c == '/' || c == '.') c = '_';
  }
  return name;
}

std::shared_ptr<const std::string> temp_dir() {
  return std::shared_ptr<const std::string>(
      new std::string(make_temp_dir()), [](const std::string* dir) {
        // The error_code overload keeps a failed removal from throwing out of the deleter.
        std::error_code ignored;
        fs::remove_all(*dir, ignored);
        delete dir;
      });
}

std::vector<std::string> fixtures() {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(ZEB_TEST_PROTOS)) {
    const std::string ext = entry.path().extension().string();
    if (entry.is_regular_file() && (ext == ".proto" || ext == ".protodevel")) {
      found.push_back(
          fs::relative(entry.path(), ZEB_TEST_PROTOS).generic_string());
    }
  }
  // Directory iteration has no set order; sorting gives the same list on each machine.
  std::sort(found.begin(), found.end());
  return found;
}

bool takes_edition(const std::string& year) {
  if (!protobuf_compat::kTakesEditions) return false;
#if ZEB_PROTOBUF_HAS_FEATURES
  google::protobuf::Edition edition;
  // Edition_Parse returns false for a name this protobuf does not know, and && then keeps the
  // unset `edition` from being read. "2023" is looked up as "EDITION_2023".
  return google::protobuf::Edition_Parse("EDITION_" + year, &edition) &&
         edition <= ZebCodeGenerator().GetMaximumEdition();
#else
  return false;
#endif
}

}  // namespace e2e
