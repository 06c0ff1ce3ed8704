// The service class and its stub, with the API that protoc's C++ generator
// gives them under cc_generic_services, for files that leave that option
// out: the server class derives from the one and the stub registration names
// the other, and protoc's generation of both is deprecated.
#include <map>
#include <string>

#include <google/protobuf/compiler/cpp/names.h>

#include "zeb_code_generator.h"

namespace {

using google::protobuf::MethodDescriptor;
using google::protobuf::ServiceDescriptor;
using google::protobuf::compiler::cpp::QualifiedClassName;
using Variables = std::map<std::string, std::string>;

// ---- declarations ----

const char kServiceClassOpen[] =
    "class $name$_Stub;\n"
    "\n"
    "class $name$ : public ::google::protobuf::Service {\n"
    " protected:\n"
    "  $name$() = default;\n"
    "\n"
    " public:\n";

const char kServiceClassHead[] =
    "typedef $name$_Stub Stub;\n"
    "\n"
    "$name$(const $name$&) = delete;\n"
    "$name$& operator=(const $name$&) = delete;\n"
    "~$name$() override;\n"
    "\n"
    "static const ::google::protobuf::ServiceDescriptor* descriptor();\n"
    "\n";

const char kServiceMethodDeclaration[] =
    "virtual void $method$(::google::protobuf::RpcController* controller,\n"
    "    const $input$* request,\n"
    "    $output$* response,\n"
    "    ::google::protobuf::Closure* done);\n";

const char kServiceInterface[] =
    "\n"
    "// implements Service ----------------------------------------------\n"
    "\n"
    "const ::google::protobuf::ServiceDescriptor* GetDescriptor() override;\n"
    "void CallMethod(const ::google::protobuf::MethodDescriptor* method,\n"
    "    ::google::protobuf::RpcController* controller,\n"
    "    const ::google::protobuf::Message* request,\n"
    "    ::google::protobuf::Message* response,\n"
    "    ::google::protobuf::Closure* done) override;\n"
    "const ::google::protobuf::Message& GetRequestPrototype(\n"
    "    const ::google::protobuf::MethodDescriptor* method) const override;\n"
    "const ::google::protobuf::Message& GetResponsePrototype(\n"
    "    const ::google::protobuf::MethodDescriptor* method) const override;\n";

const char kClassClose[] = "};\n\n";

const char kStubClassOpen[] =
    "class $name$_Stub : public $name$ {\n"
    " public:\n";

const char kStubClassHead[] =
    "$name$_Stub(::google::protobuf::RpcChannel* channel);\n"
    "$name$_Stub(::google::protobuf::RpcChannel* channel,\n"
    "    ::google::protobuf::Service::ChannelOwnership ownership);\n"
    "$name$_Stub(const $name$_Stub&) = delete;\n"
    "$name$_Stub& operator=(const $name$_Stub&) = delete;\n"
    "~$name$_Stub() override;\n"
    "\n"
    "::google::protobuf::RpcChannel* channel() { return channel_; }\n"
    "\n"
    "// implements $name$ ------------------------------------------\n"
    "\n";

const char kStubMethodDeclaration[] =
    "void $method$(::google::protobuf::RpcController* controller,\n"
    "    const $input$* request,\n"
    "    $output$* response,\n"
    "    ::google::protobuf::Closure* done) override;\n";

const char kStubClassMembers[] =
    "\n"
    " private:\n"
    "  ::google::protobuf::RpcChannel* channel_;\n"
    "  bool owns_channel_;\n";

// ---- definitions ----

// The descriptor comes from the generated pool, where the file registers
// itself whether or not protoc wrote its own service tables; looked up once.
const char kServiceDescriptor[] =
    "$name$::~$name$() = default;\n"
    "\n"
    "const ::google::protobuf::ServiceDescriptor* $name$::descriptor() {\n"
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

// A method of another service, or messages of other C++ types than the
// method's (a DynamicMessage, say), fail the call instead of being cast.
const char kCallMethodOpen[] =
    "void $name$::CallMethod(const ::google::protobuf::MethodDescriptor* method,\n"
    "    ::google::protobuf::RpcController* controller,\n"
    "    const ::google::protobuf::Message* request,\n"
    "    ::google::protobuf::Message* response,\n"
    "    ::google::protobuf::Closure* done) {\n"
    "  if (method->service() != descriptor() ||\n"
    "      request->GetReflection() != GetRequestPrototype(method).GetReflection() ||\n"
    "      response->GetReflection() != GetResponsePrototype(method).GetReflection()) {\n"
    "    controller->SetFailed(\"Method or message types do not match service $full_name$.\");\n"
    "    done->Run();\n"
    "    return;\n"
    "  }\n"
    "  switch (method->index()) {\n";

const char kCallMethodCase[] =
    "case $index$:\n"
    "  $method$(controller, static_cast<const $input$*>(request),\n"
    "      static_cast<$output$*>(response), done);\n"
    "  break;\n";

const char kSwitchDefault[] =
    "default:\n"
    "  break;\n";

const char kCallMethodClose[] =
    "  }\n"
    "}\n"
    "\n";

// A method of another service gets the generated prototype of its own type,
// as protobuf's service classes fall back to.
const char kPrototypeOpen[] =
    "const ::google::protobuf::Message& $name$::Get$which$Prototype(\n"
    "    const ::google::protobuf::MethodDescriptor* method) const {\n"
    "  if (method->service() == descriptor()) {\n"
    "    switch (method->index()) {\n";

const char kPrototypeCase[] = "case $index$:\n";

// Methods of the same type share one return, which identical branches would
// repeat.
const char kPrototypeReturn[] = "  return $type$::default_instance();\n";

const char kPrototypeClose[] =
    "    }\n"
    "  }\n"
    "  return *::google::protobuf::MessageFactory::generated_factory()->GetPrototype(\n"
    "      method->$which_type$_type());\n"
    "}\n"
    "\n";

const char kStubConstructors[] =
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
    "\n";

const char kStubMethod[] =
    "void $name$_Stub::$method$(::google::protobuf::RpcController* controller,\n"
    "    const $input$* request,\n"
    "    $output$* response,\n"
    "    ::google::protobuf::Closure* done) {\n"
    "  channel_->CallMethod(descriptor()->method($index$), controller, request, response, done);\n"
    "}\n"
    "\n";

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

// Prints one of the two prototype getters; `request` picks which.
void print_prototype_getter(google::protobuf::io::Printer* printer,
                            const Variables& base,
                            const ServiceDescriptor* descriptor, bool request) {
  Variables vars = base;
  vars["which"] = request ? "Request" : "Response";
  vars["which_type"] = request ? "input" : "output";
  printer->Print(vars, kPrototypeOpen);
  printer->Indent();
  printer->Indent();
  printer->Indent();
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
  printer->Print(kSwitchDefault);
  printer->Outdent();
  printer->Outdent();
  printer->Outdent();
  printer->Print(vars, kPrototypeClose);
}

}  // namespace

// Prints the service class and its stub class into the header.
bool ZebCodeGenerator::generate_torvel_serving_service_head(
    Printer* printer, const ServiceDescriptor* descriptor,
    std::string* /*error*/, const std::string& /*service_name*/,
    const std::string& class_name) const {
  const Variables vars = {{"name", class_name}};

  printer->Print(vars, kServiceClassOpen);
  printer->Indent();
  printer->Print(vars, kServiceClassHead);
  for (int i = 0; i < descriptor->method_count(); ++i) {
    printer->Print(method_variables(vars, i, descriptor->method(i)),
                   kServiceMethodDeclaration);
  }
  printer->Print(kServiceInterface);
  printer->Outdent();
  printer->Print(kClassClose);

  printer->Print(vars, kStubClassOpen);
  printer->Indent();
  printer->Print(vars, kStubClassHead);
  for (int i = 0; i < descriptor->method_count(); ++i) {
    printer->Print(method_variables(vars, i, descriptor->method(i)),
                   kStubMethodDeclaration);
  }
  printer->Outdent();
  printer->Print(kStubClassMembers);
  printer->Print(kClassClose);
  return true;
}

// Prints the service class's and the stub's definitions into the source.
bool ZebCodeGenerator::generate_torvel_serving_service_body(
    Printer* printer, const ServiceDescriptor* descriptor,
    std::string* /*error*/, const std::string& /*service_name*/,
    const std::string& class_name) const {
  const Variables vars = {{"name", class_name},
                          {"full_name", std::string(descriptor->full_name())}};

  printer->Print(vars, kServiceDescriptor);
  for (int i = 0; i < descriptor->method_count(); ++i) {
    printer->Print(method_variables(vars, i, descriptor->method(i)),
                   kNotImplementedMethod);
  }

  printer->Print(vars, kCallMethodOpen);
  printer->Indent();
  printer->Indent();
  for (int i = 0; i < descriptor->method_count(); ++i) {
    printer->Print(method_variables(vars, i, descriptor->method(i)),
                   kCallMethodCase);
  }
  printer->Print(kSwitchDefault);
  printer->Outdent();
  printer->Outdent();
  printer->Print(kCallMethodClose);

  print_prototype_getter(printer, vars, descriptor, true);
  print_prototype_getter(printer, vars, descriptor, false);

  printer->Print(vars, kStubConstructors);
  for (int i = 0; i < descriptor->method_count(); ++i) {
    printer->Print(method_variables(vars, i, descriptor->method(i)),
                   kStubMethod);
  }
  return true;
}
