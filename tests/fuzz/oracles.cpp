#include "oracles.h"

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <vector>

#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include <google/protobuf/compiler/code_generator.h>

#include "plugin_main.h"
#include "protobuf_compat.h"
#include "util.h"
#include "zeb_code_generator.h"

using zeb_codegen::ZebCodeGenerator;
using zeb_codegen::answer_request;
using zeb_codegen::file_identifier;
using zeb_codegen::strip_proto;
namespace protobuf_compat = zeb_codegen::protobuf_compat;

namespace {

using google::protobuf::FileDescriptorProto;
using google::protobuf::compiler::CodeGeneratorRequest;
using google::protobuf::compiler::CodeGeneratorResponse;

// Braces and parentheses outside string and character literals and
// comments; empty when they balance, else where they do not.
std::string unbalanced(const std::string& text) {
  std::vector<char> open;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"' || c == '\'') {
      for (++i; i < text.size() && text[i] != c; ++i) {
        if (text[i] == '\\') ++i;
      }
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
      i = text.find('\n', i);
      if (i == std::string::npos) break;
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      i = text.find("*/", i + 2);
      if (i == std::string::npos) return "an unclosed comment";
      ++i;
    } else if (c == '{' || c == '(') {
      open.push_back(c);
    } else if (c == '}' || c == ')') {
      const char wanted = c == '}' ? '{' : '(';
      if (open.empty() || open.back() != wanted) {
        return std::string("'") + c + "' without its opening, at byte " +
               std::to_string(i);
      }
      open.pop_back();
    }
  }
  if (!open.empty()) return std::string("'") + open.back() + "' never closed";
  return "";
}

struct Run {
  bool ok = false;
  std::string bytes;
  std::string failure;
  CodeGeneratorResponse response;
};

Run run(const CodeGeneratorRequest& request) {
  Run r;
  r.ok = run_plugin(request.SerializeAsString(), &r.bytes, &r.failure) &&
         r.response.ParseFromString(r.bytes);
  return r;
}

// The inserted files of `response` that belong to `file`, in order.
std::vector<std::string> outputs_of(const CodeGeneratorResponse& response,
                                    const std::string& file) {
  const std::string stem = strip_proto(file);
  std::vector<std::string> out;
  for (const auto& f : response.file()) {
    if (f.name() == stem + ".pb.h" || f.name() == stem + ".pb.cc") {
      out.push_back(f.SerializeAsString());
    }
  }
  return out;
}

std::string check_error(const CodeGeneratorRequest& request,
                        const CodeGeneratorResponse& response) {
  const std::string& error = response.error();
  if (error.empty()) return "an empty error";
  if (response.file_size() > 0) return "an error with files";
  bool source_info = false;
  std::set<std::string> names;
  for (const auto& proto : request.proto_file()) {
    names.insert(proto.name());
    source_info = source_info || proto.has_source_code_info();
  }
  // The first line starts with the file that failed.
  const size_t colon = error.find(": ");
  if (colon == std::string::npos ||
      std::find(request.file_to_generate().begin(),
                request.file_to_generate().end(),
                error.substr(0, colon)) == request.file_to_generate().end()) {
    return "an error that does not start with a file to generate";
  }
  size_t begin = 0;
  while (begin <= error.size()) {
    size_t end = error.find('\n', begin);
    if (end == std::string::npos) end = error.size();
    const std::string line = error.substr(begin, end - begin);
    bool named = false;
    for (const std::string& name : names) {
      for (size_t at = line.find(name); at != std::string::npos && !named;
           at = line.find(name, at + 1)) {
        const std::string rest = line.substr(at + name.size());
        static const std::regex located("^:[0-9]+:[0-9]+: ");
        named = !source_info || std::regex_search(rest, located);
      }
    }
    if (!named) {
      return source_info ? "an error line without file:line:column: " + line
                         : "an error line that names no file: " + line;
    }
    begin = end + 1;
  }
  return "";
}

std::string check_files(const CodeGeneratorRequest& request,
                        const CodeGeneratorResponse& response) {
  std::set<std::string> allowed;
  for (const std::string& file : request.file_to_generate()) {
    allowed.insert(strip_proto(file) + ".pb.h");
    allowed.insert(strip_proto(file) + ".pb.cc");
  }
  std::set<std::pair<std::string, std::string>> opened;
  for (const auto& f : response.file()) {
    if (!allowed.count(f.name())) return "a file not to be written: " + f.name();
    const std::string& point = f.insertion_point();
    const bool header = f.name().size() > 5 &&
                        f.name().compare(f.name().size() - 5, 5, ".pb.h") == 0;
    if (point != "namespace_scope" && !(point == "includes" && header)) {
      return "an insertion at '" + point + "' of " + f.name();
    }
    if (!opened.emplace(f.name(), point).second) {
      return "two insertions at " + point + " of " + f.name();
    }
    const std::string why = unbalanced(f.content());
    if (!why.empty()) {
      return "unbalanced text at " + point + " of " + f.name() + ": " + why;
    }
  }
  return "";
}

// The files of `protos` that those named in `names` need, in order.
void closure(const std::map<std::string, const FileDescriptorProto*>& protos,
             const std::string& name, std::set<std::string>* seen,
             std::vector<const FileDescriptorProto*>* out) {
  const auto found = protos.find(name);
  if (found == protos.end() || !seen->insert(name).second) return;
  for (const std::string& dependency : found->second->dependency()) {
    closure(protos, dependency, seen, out);
  }
  out->push_back(found->second);
}


// The request's parameter for the inserted mode: without the items that
// select the own files or name their export macro, which the own files'
// oracle adds or leaves out itself.
std::string inserted_parameter(const std::string& parameter) {
  std::vector<std::pair<std::string, std::string>> options;
  google::protobuf::compiler::ParseGeneratorParameter(parameter, &options);
  std::string out;
  for (const auto& [name, value] : options) {
    if (name == "standalone" || name == "dllexport_decl") continue;
    out += (out.empty() ? "" : ",") + name + (value.empty() ? "" : "=" + value);
  }
  return out;
}

// The content of `name` in `response` at `point` ("" for a file of its own);
// empty when the response has none.
std::string content(const CodeGeneratorResponse& response,
                    const std::string& name, const std::string& point) {
  for (const auto& f : response.file()) {
    if (f.name() == name && f.insertion_point() == point) return f.content();
  }
  return std::string();
}

// The plugin's own files against its insertions: the same error, or for
// every file to generate a header and a source of its own that hold the
// inserted text inside the file's namespaces, and nothing else.
std::string check_own_files(const CodeGeneratorRequest& request,
                            const CodeGeneratorResponse& inserted,
                            const CodeGeneratorResponse& own) {
  if (inserted.has_error()) {
    if (own.error() != inserted.error() || own.file_size() > 0) {
      return "the own files fail otherwise: " + own.error() +
             "\ninserting: " + inserted.error();
    }
    return "";
  }
  if (own.has_error()) return "only the own files fail: " + own.error();
  if (own.file_size() != 2 * request.file_to_generate_size()) {
    return "own files: " + std::to_string(own.file_size()) + " for " +
           std::to_string(request.file_to_generate_size()) + " files";
  }
  // The files' C++ namespaces, as protoc's C++ generator names them.
  google::protobuf::DescriptorPool pool;
  std::string trouble;
  if (!protobuf_compat::prepare_pool(ZebCodeGenerator(), &pool, &trouble)) {
    return "no descriptor pool: " + trouble;
  }
  for (const auto& proto : request.proto_file()) {
    if (pool.BuildFile(proto) == nullptr) return "cannot build " + proto.name();
  }
  for (const std::string& file : request.file_to_generate()) {
    std::string open;
    std::string close;
    const std::vector<std::string> parts =
        protobuf_compat::package_namespaces(pool.FindFileByName(file));
    for (const std::string& part : parts) {
      open += "namespace " + part + " {\n";
      close = "}  // namespace " + part + "\n" + close;
    }
    if (!parts.empty()) {
      open += "\n";
      close = "\n" + close;
    }
    const std::string base = strip_proto(file);
    std::string guard = file_identifier(base + ".zeb.pb.h");
    if (guard[0] >= '0' && guard[0] <= '9') guard = "_" + guard;
    const std::string banner = "// Generated by protoc-gen-zeb.  DO NOT EDIT!\n"
                               "// source: " + file + "\n\n";
    std::string header = banner + "#ifndef " + guard + "\n#define " + guard +
                         "\n\n#include \"" + base + ".pb.h\"\n";
    std::string source = banner + "#include \"" + base + ".zeb.pb.h\"\n";
    const std::string includes = content(inserted, base + ".pb.h", "includes");
    if (!includes.empty()) {
      header += includes + "\n" + open +
                content(inserted, base + ".pb.h", "namespace_scope") + close;
      source += "\n" + open +
                content(inserted, base + ".pb.cc", "namespace_scope") + close;
    }
    header += "\n#endif  // " + guard + "\n";
    if (content(own, base + ".zeb.pb.h", "") != header) {
      return base + ".zeb.pb.h differs from the inserted text";
    }
    if (content(own, base + ".zeb.pb.cc", "") != source) {
      return base + ".zeb.pb.cc differs from the inserted text";
    }
  }
  return "";
}

}  // namespace

bool run_plugin(const std::string& data, std::string* response,
                std::string* failure) {
  static const ZebCodeGenerator generator;
  response->clear();
  google::protobuf::io::StringOutputStream output(response);
  return answer_request(generator, data, &output, failure);
}

CodeGeneratorRequest alone(const CodeGeneratorRequest& request,
                           const std::string& file) {
  std::map<std::string, const FileDescriptorProto*> protos;
  for (const FileDescriptorProto& proto : request.proto_file()) {
    protos[proto.name()] = &proto;
  }
  std::set<std::string> seen;
  std::vector<const FileDescriptorProto*> needed;
  closure(protos, file, &seen, &needed);
  CodeGeneratorRequest out;
  out.add_file_to_generate(file);
  for (const FileDescriptorProto* proto : needed) *out.add_proto_file() = *proto;
  out.set_parameter(request.parameter());
  *out.mutable_compiler_version() = request.compiler_version();
  return out;
}

Verdict check_request(const CodeGeneratorRequest& any_request,
                      bool must_answer) {
  Verdict verdict;
  if (!protobuf_compat::unsupported_file(any_request).empty()) return verdict;
  CodeGeneratorRequest request = any_request;
  request.set_parameter(inserted_parameter(any_request.parameter()));
  const Run first = run(request);
  if (!first.ok) {
    if (must_answer) verdict.fault = "no response: " + first.failure;
    return verdict;
  }
  verdict.generated = true;
  const CodeGeneratorResponse& response = first.response;
  verdict.inserted = response.file_size() > 0 && !response.has_error();

  verdict.fault = response.has_error() ? check_error(request, response)
                                       : check_files(request, response);
  if (!verdict.fault.empty()) return verdict;

  // Each file alone: the same insertions; the files fail alone as they
  // fail together, where generation stops at the first that fails. A file
  // alone may make the same request, which then also serves as the second
  // run.
  bool ran_twice = false;
  bool failed_alone = false;
  for (const std::string& file : request.file_to_generate()) {
    const CodeGeneratorRequest single = alone(request, file);
    const Run one = run(single);
    if (single.SerializeAsString() == request.SerializeAsString()) {
      ran_twice = true;
      if (one.bytes != first.bytes) {
        verdict.fault = "a second run answers other bytes";
        return verdict;
      }
    }
    if (!one.ok) {
      verdict.fault = file + " alone gets no response: " + one.failure;
      return verdict;
    }
    if (one.response.has_error()) {
      if (one.response.error() != response.error()) {
        verdict.fault = file + " alone fails otherwise: " +
                        one.response.error() + "\nwith the others: " +
                        (response.has_error() ? response.error() : "no error");
        return verdict;
      }
      failed_alone = true;
      break;
    }
    if (!response.has_error() &&
        outputs_of(one.response, file) != outputs_of(response, file)) {
      verdict.fault = file + " alone gets other insertions";
      return verdict;
    }
  }
  if (response.has_error() && !failed_alone) {
    verdict.fault = "no file fails alone, but together: " + response.error();
    return verdict;
  } else if (!ran_twice && run(request).bytes != first.bytes) {
    verdict.fault = "a second run answers other bytes";
    return verdict;
  }

  // The same request for the plugin's own files.
  CodeGeneratorRequest standalone = request;
  standalone.set_parameter(request.parameter() +
                           (request.parameter().empty() ? "" : ",") +
                           "standalone");
  const Run own = run(standalone);
  if (!own.ok) {
    verdict.fault = "no response for the own files: " + own.failure;
    return verdict;
  }
  verdict.fault = check_own_files(request, response, own.response);
  return verdict;
}
