// Usage: fuzz_regressions_test DIR
//        fuzz_regressions_test --minimise HEADER INPUT...
// Replays every input in DIR, each held to every oracle of oracles.h and to
// what it says it reaches:
//   *.textproto  a structured fuzz input (proto_set.proto) in text format,
//                whose comment lines say what it reaches, all of which hold:
//                  # expect: error TEXT     the plugin fails, TEXT in its error
//                  # expect: inserted TEXT  the plugin inserts text holding TEXT
//                  # expect: not TEXT       and none of it holds TEXT
//                  # expect: qualified NAME and every NAME:: in it is ::NAME::,
//                                           which no user namespace captures
//   *.request    a request whose files all compile (serialized)
//   *.raw        any bytes the plugin must answer without crashing
// Every input is named in DIR/README.md, the index. A missing folder, one
// with no input, or an input the index leaves out fails the run: a replay
// of nothing proves nothing.
//
// --minimise takes the smallest INPUT (a corpus file, or a .textproto)
// that meets the expectations of the file HEADER, deletes every field and
// element it can while they and the oracles still hold, and prints HEADER
// and the result in text format; fails when no input meets them.
#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <google/protobuf/text_format.h>

#include "oracles.h"
#include "proto_set.h"

namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;
using google::protobuf::compiler::CodeGeneratorRequest;
using google::protobuf::compiler::CodeGeneratorResponse;

bool ends_with(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool read_file(const std::string& path, std::string* data) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  *data = out.str();
  return static_cast<bool>(in);
}

// The text after each "# expect: " in `text`.
std::vector<std::string> expectations_of(const std::string& text) {
  const std::string mark = "# expect: ";
  std::vector<std::string> found;
  for (size_t at = text.find(mark); at != std::string::npos;
       at = text.find(mark, at + 1)) {
    const size_t from = at + mark.size();
    const size_t end = text.find('\n', from);
    found.push_back(text.substr(
        from, end == std::string::npos ? std::string::npos : end - from));
  }
  return found;
}

// Where `text` uses `name::` without the leading "::", else npos.
size_t unqualified_use(const std::string& text, const std::string& name) {
  const std::string use = name + "::";
  for (size_t at = text.find(use); at != std::string::npos;
       at = text.find(use, at + 1)) {
    const char before = at == 0 ? ' ' : text[at - 1];
    if (std::isalnum(static_cast<unsigned char>(before)) || before == '_') {
      continue;  // the end of a longer name
    }
    if (at < 2 || text.compare(at - 2, 2, "::") != 0) return at;
  }
  return std::string::npos;
}

// Empty when the plugin's answer to `request` meets every one of
// `expectations`, else what it did instead.
std::string unmet(const CodeGeneratorRequest& request,
                  const std::vector<std::string>& expectations) {
  std::string bytes, failure;
  CodeGeneratorResponse response;
  if (!run_plugin(request.SerializeAsString(), &bytes, &failure) ||
      !response.ParseFromString(bytes)) {
    return "no response: " + failure;
  }
  std::string inserted;
  for (const auto& file : response.file()) inserted += file.content();
  for (const std::string& expectation : expectations) {
    const size_t space = expectation.find(' ');
    const std::string kind = expectation.substr(0, space);
    const std::string text =
        space == std::string::npos ? "" : expectation.substr(space + 1);
    if (kind == "error") {
      if (!response.has_error()) return "no error";
      if (response.error().find(text) == std::string::npos) {
        return "another error: " + response.error();
      }
    } else if (kind == "qualified") {
      if (response.has_error()) return "an error: " + response.error();
      const size_t at = unqualified_use(inserted, text);
      if (at != std::string::npos) {
        return "inserted text using " + text + ":: unqualified: \"" +
               inserted.substr(at < 20 ? 0 : at - 20, 40) + "\"";
      }
    } else if (kind == "inserted" || kind == "not") {
      if (response.has_error()) return "an error: " + response.error();
      if (response.file_size() == 0) return "no insertion";
      if ((inserted.find(text) == std::string::npos) == (kind == "inserted")) {
        return "inserted text " + std::string(kind == "not" ? "with" : "without") +
               " \"" + text + "\"";
      }
    } else {
      return "\"" + expectation +
             "\": not an expectation of the list above";
    }
  }
  return "";
}

std::string unmet(const zeb_fuzz::ProtoSet& set,
                  const std::vector<std::string>& expectations) {
  CodeGeneratorRequest request;
  std::string error;
  if (!to_request(set, &request, &error)) return "does not compile: " + error;
  return unmet(request, expectations);
}

// The oracles' fault on the request of `set`, empty when they all hold.
std::string check_request_of(const zeb_fuzz::ProtoSet& set) {
  CodeGeneratorRequest request;
  std::string error;
  if (!to_request(set, &request, &error)) return "does not compile: " + error;
  return check_request(request, true).fault;
}

// Deletes the `*n`th field or element of `message` and its sub-messages,
// in the order a walk of the set fields meets them; false, with `*n`
// lowered by their number, when it has fewer.
bool delete_nth(Message* message, int* n) {
  const Reflection* reflection = message->GetReflection();
  std::vector<const FieldDescriptor*> fields;
  reflection->ListFields(*message, &fields);
  for (const FieldDescriptor* field : fields) {
    const bool nested = field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE;
    if (!field->is_repeated()) {
      if ((*n)-- == 0) {
        reflection->ClearField(message, field);
        return true;
      }
      if (nested && delete_nth(reflection->MutableMessage(message, field), n)) {
        return true;
      }
      continue;
    }
    const int size = reflection->FieldSize(*message, field);
    for (int i = 0; i < size; ++i) {
      if ((*n)-- == 0) {
        // Later elements keep their order: files and messages are referred
        // to by index.
        for (int j = i; j + 1 < size; ++j) {
          reflection->SwapElements(message, field, j, j + 1);
        }
        reflection->RemoveLast(message, field);
        return true;
      }
      if (nested &&
          delete_nth(reflection->MutableRepeatedMessage(message, field, i), n)) {
        return true;
      }
    }
  }
  return false;
}

// A corpus file is binary; a committed one (.textproto) is text.
bool parse_input(const std::string& path, const std::string& data,
                 zeb_fuzz::ProtoSet* set) {
  return ends_with(path, ".textproto")
             ? google::protobuf::TextFormat::ParseFromString(data, set)
             : set->ParseFromString(data);
}

int minimise(const std::string& header_path, int count, char** paths) {
  std::string header;
  const std::vector<std::string> expectations =
      read_file(header_path, &header) ? expectations_of(header)
                                      : std::vector<std::string>();
  if (expectations.empty()) {
    std::cerr << "no \"# expect: \" line in " << header_path << "\n";
    return 2;
  }
  std::vector<std::pair<size_t, std::string>> inputs;
  for (int i = 0; i < count; ++i) {
    std::string data;
    if (read_file(paths[i], &data)) inputs.emplace_back(data.size(), paths[i]);
  }
  std::sort(inputs.begin(), inputs.end());
  zeb_fuzz::ProtoSet set;
  std::string from;
  for (const auto& input : inputs) {
    std::string data;
    read_file(input.second, &data);
    if (parse_input(input.second, data, &set) &&
        unmet(set, expectations).empty()) {
      from = input.second;
      break;
    }
  }
  if (from.empty()) {
    std::cerr << "no input meets the expectations of " << header_path << "\n";
    return 1;
  }
  for (bool shrunk = true; shrunk;) {
    shrunk = false;
    for (int k = 0;; ++k) {
      zeb_fuzz::ProtoSet smaller = set;
      int n = k;
      if (!delete_nth(&smaller, &n)) break;
      if (unmet(smaller, expectations).empty() &&
          check_request_of(smaller).empty()) {
        set = smaller;
        shrunk = true;
        --k;
      }
    }
  }
  std::string text;
  if (!google::protobuf::TextFormat::PrintToString(set, &text)) return 1;
  std::cerr << "minimised from " << from << "\n";
  std::cout << header << text;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::string(argv[1]) == "--minimise") {
    return minimise(argv[2], argc - 3, argv + 3);
  }
  if (argc != 2) {
    std::cerr << "usage: fuzz_regressions_test DIR\n"
                 "       fuzz_regressions_test --minimise HEADER INPUT...\n";
    return 2;
  }
  const std::string dir = argv[1];
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) {
    std::cerr << "FAILED  no folder " << dir << "\n";
    return 1;
  }
  while (const dirent* entry = readdir(d)) {
    const std::string name = entry->d_name;
    if (ends_with(name, ".textproto") || ends_with(name, ".request") ||
        ends_with(name, ".raw")) {
      names.push_back(name);
    }
  }
  closedir(d);
  if (names.empty()) {
    std::cerr << "FAILED  no input in " << dir << "\n";
    return 1;
  }
  std::sort(names.begin(), names.end());
  std::string index;
  read_file(dir + "/README.md", &index);
  int failed = 0;
  for (const std::string& name : names) {
    std::string data;
    std::string fault;
    if (!read_file(dir + "/" + name, &data)) {
      fault = "cannot be read";
    } else if (index.find(name) == std::string::npos) {
      fault = "not named in README.md";
    } else if (ends_with(name, ".raw")) {
      std::string response;
      run_plugin(data, &response, &fault);
      fault.clear();
    } else if (ends_with(name, ".request")) {
      CodeGeneratorRequest request;
      fault = request.ParseFromString(data)
                  ? check_request(request, true).fault
                  : "does not parse as a request";
    } else {
      zeb_fuzz::ProtoSet set;
      const std::vector<std::string> expectations = expectations_of(data);
      if (expectations.empty()) {
        fault = "says not what it reaches (no \"# expect: \" line)";
      } else if (!google::protobuf::TextFormat::ParseFromString(data, &set)) {
        fault = "does not parse as a structured input";
      } else {
        fault = check_request_of(set);
        if (fault.empty()) fault = unmet(set, expectations);
      }
    }
    std::cout << (fault.empty() ? "ok      " : "FAILED  ") << name
              << (fault.empty() ? "" : ": " + fault) << "\n";
    failed += !fault.empty();
  }
  std::cout << names.size() - failed << " passed, " << failed << " failed\n";
  return failed == 0 ? 0 : 1;
}
