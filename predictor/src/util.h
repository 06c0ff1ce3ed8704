#ifndef ZEB_PREDICTOR_SRC_UTIL_H_
#define ZEB_PREDICTOR_SRC_UTIL_H_

#include <string>
#include <vector>

#include <google/protobuf/descriptor.h>

namespace zeb_codegen {

// The file name without ".protodevel" or ".proto", as protoc's C++ generator
// strips it when naming its outputs.
std::string strip_proto(const std::string& filename);

// The identifier protoc's C++ generator makes of a file name for the file's
// own symbols (its descriptor table, its export macro): every character but
// a letter or digit becomes "_" and its hex code, "demo/echo.proto" ->
// "demo_2fecho_2eproto".
std::string file_identifier(const std::string& filename);

// "a.b.C" -> "a::b::C".
std::string dots_to_colons(const std::string& name);

// A message's fields, and a service's methods, in declaration order.
using FieldList = std::vector<const google::protobuf::FieldDescriptor*>;
using MethodList = std::vector<const google::protobuf::MethodDescriptor*>;

// Rewrites CamelCase to snake_case in place: "EchoService" -> "echo_service".
void string_format(std::string& source);

// The service's methods in declaration order.
MethodList service_methods(const google::protobuf::ServiceDescriptor* descriptor);

// The service's method named `name`, or null. A service has a few methods:
// they are looked through rather than looked up in the pool's tables.
const google::protobuf::MethodDescriptor* find_method(
    const google::protobuf::ServiceDescriptor* service, const char* name);

// True when the service has exactly the methods "inference" and "debug".
bool valid_service_method(const MethodList& methods);

}  // namespace zeb_codegen

#endif  // ZEB_PREDICTOR_SRC_UTIL_H_
