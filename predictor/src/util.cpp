/*
 * Converts protobuf file and type names into the forms generated C++ code uses, and gathers, finds
 * and checks a service's methods. The functions share no state. The conversions return a new
 * string, except string_format, which rewrites its argument. Descriptor pointers handed out are
 * borrowed from the service's descriptor, not owned by the caller.
 */
#include "util.h"

#include <cctype>
#include <cstdio>

namespace zeb_codegen {

namespace {

bool ends_with(const std::string& text, const std::string& suffix) {
  // The size test comes first: for a text shorter than the suffix, the subtraction would wrap
  // around.
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

std::string strip_proto(const std::string& filename) {
  for (const char* suffix : {".protodevel", ".proto"}) {
    const std::string s(suffix);
    if (ends_with(filename, s)) {
      return filename.substr(0, filename.size() - s.size());
    }
  }
  return filename;
}

std::string file_identifier(const std::string& filename) {
  std::string result;
  for (const char c : filename) {
    const auto byte = static_cast<unsigned char>(c);
    // ASCII only, as protoc's generator tests, whatever the C locale says.
    if (byte < 0x80 && std::isalnum(byte)) {
      result += c;
    } else {
      // Room for two hex digits, ff at most, and the null. "_" is escaped too: "a_b" gives
      // "a_5fb".
      char hex[3];
      std::snprintf(hex, sizeof hex, "%x", byte);
      result += '_';
      result += hex;
    }
  }
  return result;
}

std::string dots_to_colons(const std::string& name) {
  std::string result;
  result.reserve(name.size() + 8);
  for (char c : name) {
    if (c == '.') {
      result += "::";
    } else {
      result += c;
    }
  }
  return result;
}

void string_format(std::string& source) {
  size_t len = source.size();
  size_t i = 0;
  while (i < len) {
    // Signed on purpose: bytes of multi-byte UTF-8 letters are never capitals.
    const signed char ch = static_cast<signed char>(source[i]);
    if (ch <= 0x40 || ch > 0x5A) {
      ++i;
      continue;
    }
    source[i] = static_cast<char>(ch + 32);
    if (i == 0) {
      i = 1;
    } else {
      // The lowered letter moves to i + 1, so i steps over both: "aB" becomes "a_b" with i and len
      // at 3. Runs of capitals are split: "HTTPServer" gives "h_t_t_p_server".
      source.insert(i, "_");
      i += 2;
      ++len;
    }
  }
}

MethodList service_methods(
    const google::protobuf::ServiceDescriptor* descriptor) {
  MethodList methods;
  methods.reserve(static_cast<size_t>(descriptor->method_count()));
  for (int i = 0; i < descriptor->method_count(); ++i) {
    methods.push_back(descriptor->method(i));
  }
  return methods;
}

const google::protobuf::MethodDescriptor* find_method(
    const google::protobuf::ServiceDescriptor* service, const char* name) {
  for (int i = 0; i < service->method_count(); ++i) {
    if (service->method(i)->name() == name) return service->method(i);
  }
  return nullptr;
}

bool valid_service_method(const MethodList& methods) {
  // Checked first, so that both indexes below exist; either declaration order passes.
  if (methods.size() != 2) {
    return false;
  }
  return (methods[0]->name() == "inference" && methods[1]->name() == "debug") ||
         (methods[0]->name() == "debug" && methods[1]->name() == "inference");
}

}  // namespace zeb_codegen
