// The service class and its stub, with the API that protoc's C++ generator
// gives them under cc_generic_services, for files that leave that option
// out: the server class derives from the one and the stub registration names
// the other, and protoc's generation of both is deprecated.
#include <map>
#include <string>

#include <google/protobuf/compiler/cpp/names.h>

#include "util.h"
#include "zeb_code_generator.h"

namespace {

using google::protobuf::MethodDescriptor;
using google::protobuf::ServiceDescriptor;
using google::protobuf::compiler::cpp::QualifiedClassName;
using Variables = std::map<std::string, std::string>;

// ---- declarations ----

// Both classes carry the file's export macro, which protoc's header defines
// from --cpp_out's dllexport_decl (empty without it), as protoc's classes do;
// the plugin's own files take the plugin's dllexport_decl instead, if given.
const char kServiceClassDeclaration[] =
    "class $name$_Stub;\n"
    "\n"
    "class $export$ $name$ : public ::google::protobuf::Service {\n"
    " protected:\n"
    "  $name$() = default;\n"
    "\n"
    " public:\n"
    "  typedef $name$_Stub Stub;\n"
    "\n"
    "  $name$(const $name$&) = delete;\n"
    "  $name$& operator=(const $name$&) = delete;\n"
    "  ~$name$() override;\n"
    "\n"
    "  static const ::google::protobuf::ServiceDescriptor* descriptor();\n"
    "\n";

const char kServiceMethodDeclaration[] =
    "  virtual void $method$(::google::protobuf::RpcController* controller,\n"
    "      const $input$* request,\n"
    "      $output$* response,\n"
    "      ::google::protobuf::Closure* done);\n";

const char kServiceClassEnd[] =
    "\n"
    "  // implements Service ----------------------------------------------\n"
    "\n"
    "  const ::google::protobuf::ServiceDescriptor* GetDescriptor() override;\n"
    "  void CallMethod(const ::google::protobuf::MethodDescriptor* method,\n"
    "      ::google::protobuf::RpcController* controller,\n"
    "      const ::google::protobuf::Message* request,\n"
    "      ::google::protobuf::Message* response,\n"
    "      ::google::protobuf::Closure* done) override;\n"
    "  const ::google::protobuf::Message& GetRequestPrototype(\n"
    "      const ::google::protobuf::MethodDescriptor* method) const override;\n"
    "  const ::google::protobuf::Message& GetResponsePrototype(\n"
    "      const ::google::protobuf::MethodDescriptor* method) const override;\n"
    "};\n"
    "\n";

const char kStubClassDeclaration[] =
    "class $export$ $name$_Stub : public $name$ {\n"
    " public:\n"
    "  $name$_Stub(::google::protobuf::RpcChannel* channel);\n"
    "  $name$_Stub(::google::protobuf::RpcChannel* channel,\n"
    "      ::google::protobuf::Service::ChannelOwnership ownership);\n"
    "  $name$_Stub(const $name$_Stub&) = delete;\n"
    "  $name$_Stub& operator=(const $name$_Stub&) = delete;\n"
    "  ~$name$_Stub() override;\n"
    "\n"
    "  ::google::protobuf::RpcChannel* channel() { return channel_; }\n"
    "\n"
    "  void CallMethod(const ::google::protobuf::MethodDescriptor* method,\n"
    "      ::google::protobuf::RpcController* controller,\n"
    "      const ::google::protobuf::Message* request,\n"
    "      ::google::protobuf::Message* response,\n"
    "      ::google::protobuf::Closure* done) override;\n"
    "\n"
    "  // implements $name$ ------------------------------------------\n"
    "\n";

const char kStubMethodDeclaration[] =
    "  void $method$(::google::protobuf::RpcController* controller,\n"
    "      const $input$* request,\n"
    "      $output$* response,\n"
    "      ::google::protobuf::Closure* done) override;\n";

const char kStubClassEnd[] =
    "\n"
    " private:\n"
    "  ::google::protobuf::RpcChannel* channel_;\n"
    "  bool owns_channel_;\n"
    "};\n"
    "\n";

// ---- definitions ----

// The file's descriptors are built on first use, as protoc's own service
// classes and messages do, so that the service is found from any point of
// start-up, before the file's static registration has run too.
const char kServiceDefinitions[] =
    "$name$::~$name$() = default;\n"
    "\n"
    "const ::google::protobuf::ServiceDescriptor* $name$::descriptor() {\n"
    "  ::google::protobuf::internal::AssignDescriptors(&::$descriptor_table$);\n"
    "  static const ::google::protobuf::ServiceDescriptor* const service =\n"
    "      ::google::protobuf::DescriptorPool::generated_pool()->FindServiceByName(\"$full_name$\");\n"
    "  return service;\n"
    "}\n"
    "\n"
    "const ::google::protobuf::ServiceDescriptor* $name$::GetDescriptor() {\n"
    "  return descriptor();\n"
    "}\n"
    "\n";

const char kNotImplementedMethod[] =
    "void $name$::$method$(::google::protobuf::RpcController* controller,\n"
    "    const $input$*,\n"
    "    $output$*,\n"
    "    ::google::protobuf::Closure* done) {\n"
    "  controller->SetFailed(\"Method $method$() not implemented.\");\n"
    "  done->Run();\n"
    "}\n"
    "\n";

// A method of another service, a missing message, or messages of other C++
// types than the method's (a DynamicMessage, say) fail the call instead of
// being cast.
const char kCallMethodBegin[] =
    "void $name$::CallMethod(const ::google::protobuf::MethodDescriptor* method,\n"
    "    ::google::protobuf::RpcController* controller,\n"
    "    const ::google::protobuf::Message* request,\n"
    "    ::google::protobuf::Message* response,\n"
    "    ::google::protobuf::Closure* done) {\n"
    "  if (method == nullptr || method->service() != descriptor() ||\n"
    "      request == nullptr || response == nullptr ||\n"
    "      request->GetReflection() != GetRequestPrototype(method).GetReflection() ||\n"
    "      response->GetReflection() != GetResponsePrototype(method).GetReflection()) {\n"
    "    controller->SetFailed(\"Method or message types do not match service $full_name$.\");\n"
    "    done->Run();\n"
    "    return;\n"
    "  }\n"
    "  switch (method->index()) {\n";

const char kCallMethodCase[] =
    "    case $index$:\n"
    "      $method$(controller, static_cast<const $input$*>(request),\n"
    "          static_cast<$output$*>(response), done);\n"
    "      break;\n";

const char kCallMethodEnd[] =
    "    default:\n"
    "      break;\n"
    "  }\n"
    "}\n"
    "\n";

const char kPrototypeBegin[] =
    "const ::google::protobuf::Message& $name$::Get$which$Prototype(\n"
    "    const ::google::protobuf::MethodDescriptor* method) const {\n"
    "  if (method->service() == descriptor()) {\n"
    "    switch (method->index()) {\n";

const char kPrototypeCase[] = "      case $index$:\n";

// Methods of the same type share one return, which identical branches would
// repeat.
const char kPrototypeReturn[] =
    "        return $type$::default_instance();\n";

// A method of another service gets the generated prototype of its own type,
// as protobuf's service classes fall back to; one of a service outside the
// generated pool has none, and stops the program with a message naming it.
const char kPrototypeEnd[] =
    "      default:\n"
    "        break;\n"
    "    }\n"
    "  }\n"
    "  const ::google::protobuf::Message* prototype =\n"
    "      ::google::protobuf::MessageFactory::generated_factory()->GetPrototype(\n"
    "          method->$which_type$_type());\n"
    "  if (prototype == nullptr) {\n"
    "    ::std::fprintf(stderr, \"$name$::Get$which$Prototype(): method %s has no generated $which_lower$ type\\n\",\n"
    "        ::std::string(method->full_name()).c_str());\n"
    "    ::std::abort();\n"
    "  }\n"
    "  return *prototype;\n"
    "}\n"
    "\n";

// The stub hands whatever messages it is given to the channel, which
// serialises them: a proxy of DynamicMessages goes through as it is.
const char kStubDefinitions[] =
    "$name$_Stub::$name$_Stub(::google::protobuf::RpcChannel* channel)\n"
    "    : channel_(channel), owns_channel_(false) {}\n"
    "\n"
    "$name$_Stub::$name$_Stub(::google::protobuf::RpcChannel* channel,\n"
    "    ::google::protobuf::Service::ChannelOwnership ownership)\n"
    "    : channel_(channel),\n"
    "      owns_channel_(ownership == ::google::protobuf::Service::STUB_OWNS_CHANNEL) {}\n"
    "\n"
    "$name$_Stub::~$name$_Stub() {\n"
    "  if (owns_channel_) delete channel_;\n"
    "}\n"
    "\n"
    "void $name$_Stub::CallMethod(const ::google::protobuf::MethodDescriptor* method,\n"
    "    ::google::protobuf::RpcController* controller,\n"
    "    const ::google::protobuf::Message* request,\n"
    "    ::google::protobuf::Message* response,\n"
    "    ::google::protobuf::Closure* done) {\n"
    "  if (method == nullptr || method->service() != descriptor()) {\n"
    "    controller->SetFailed(\"Method does not belong to service $full_name$.\");\n"
    "    done->Run();\n"
    "    return;\n"
    "  }\n"
    "  channel_->CallMethod(method, controller, request, response, done);\n"
    "}\n"
    "\n";

const char kStubMethod[] =
    "void $name$_Stub::$method$(::google::protobuf::RpcController* controller,\n"
    "    const $input$* request,\n"
    "    $output$* response,\n"
    "    ::google::protobuf::Closure* done) {\n"
    "  channel_->CallMethod(descriptor()->method($index$), controller, request, response, done);\n"
    "}\n"
    "\n";

// Variables of the service, shared by its blocks.
Variables service_variables(const ServiceDescriptor* descriptor,
                            const std::string& class_name,
                            const std::string& export_macro = std::string()) {
  const std::string file =
      file_identifier(std::string(descriptor->file()->name()));
  return {{"name", class_name},
          {"full_name", std::string(descriptor->full_name())},
          {"export", export_macro.empty() ? "PROTOBUF_INTERNAL_EXPORT_" + file
                                          : export_macro},
          {"descriptor_table", "descriptor_table_" + file}};
}

// Variables of one method of the service, on top of `base`.
Variables method_variables(const Variables& base, int index,
                           const MethodDescriptor* method) {
  Variables vars = base;
  vars["index"] = std::to_string(index);
  vars["method"] = std::string(method->name());
  vars["input"] = QualifiedClassName(method->input_type());
  vars["output"] = QualifiedClassName(method->output_type());
  return vars;
}

// Prints `method_template` once for each method of the service.
void print_methods(google::protobuf::io::Printer* printer,
                   const Variables& base, const ServiceDescriptor* descriptor,
                   const char* method_template) {
  for (int i = 0; i < descriptor->method_count(); ++i) {
    printer->Print(method_variables(base, i, descriptor->method(i)),
                   method_template);
  }
}

// Prints one of the two prototype getters; `request` picks which.
void print_prototype_getter(google::protobuf::io::Printer* printer,
                            const Variables& base,
                            const ServiceDescriptor* descriptor, bool request) {
  Variables vars = base;
  vars["which"] = request ? "Request" : "Response";
  vars["which_lower"] = request ? "request" : "response";
  vars["which_type"] = request ? "input" : "output";
  printer->Print(vars, kPrototypeBegin);
  const auto type = [&](int i) {
    const MethodDescriptor* method = descriptor->method(i);
    return request ? method->input_type() : method->output_type();
  };
  for (int i = 0; i < descriptor->method_count(); ++i) {
    vars["index"] = std::to_string(i);
    vars["type"] = QualifiedClassName(type(i));
    printer->Print(vars, kPrototypeCase);
    if (i + 1 == descriptor->method_count() || type(i + 1) != type(i)) {
      printer->Print(vars, kPrototypeReturn);
    }
  }
  printer->Print(vars, kPrototypeEnd);
}

}  // namespace

// Prints the service class and its stub class into the header.
bool ZebCodeGenerator::generate_torvel_serving_service_head(
    Printer* printer, const ServiceDescriptor* descriptor,
    std::string* /*error*/, const std::string& /*service_name*/,
    const std::string& class_name, const std::string& export_macro) const {
  const Variables vars = service_variables(descriptor, class_name, export_macro);
  printer->Print(vars, kServiceClassDeclaration);
  print_methods(printer, vars, descriptor, kServiceMethodDeclaration);
  printer->Print(vars, kServiceClassEnd);
  printer->Print(vars, kStubClassDeclaration);
  print_methods(printer, vars, descriptor, kStubMethodDeclaration);
  printer->Print(vars, kStubClassEnd);
  return true;
}

// Prints the service class's and the stub's definitions into the source.
bool ZebCodeGenerator::generate_torvel_serving_service_body(
    Printer* printer, const ServiceDescriptor* descriptor,
    std::string* /*error*/, const std::string& /*service_name*/,
    const std::string& class_name) const {
  const Variables vars = service_variables(descriptor, class_name);
  printer->Print(vars, kServiceDefinitions);
  print_methods(printer, vars, descriptor, kNotImplementedMethod);
  printer->Print(vars, kCallMethodBegin);
  print_methods(printer, vars, descriptor, kCallMethodCase);
  printer->Print(vars, kCallMethodEnd);
  print_prototype_getter(printer, vars, descriptor, true);
  print_prototype_getter(printer, vars, descriptor, false);
  printer->Print(vars, kStubDefinitions);
  print_methods(printer, vars, descriptor, kStubMethod);
  return true;
}
