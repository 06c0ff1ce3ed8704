// The service class and its stub, with the API that protoc's C++ generator
// gives them under cc_generic_services, for files that leave that option
// out: the server class derives from the one and the stub registration names
// the other, and protoc's generation of both is deprecated.
#include <string>
#include <utility>
#include <vector>

#include "descriptor_cache.h"
#include "protobuf_compat.h"
#include "util.h"
#include "zeb_code_generator.h"

namespace zeb_codegen {

namespace {

using google::protobuf::Descriptor;
using google::protobuf::MethodDescriptor;
using google::protobuf::ServiceDescriptor;

// ---- declarations ----

// Both classes carry the file's export macro, which protoc's header defines
// from --cpp_out's dllexport_decl (empty without it), as protoc's classes do;
// the plugin's own files take the plugin's dllexport_decl instead, if given.
const Template kServiceClass(R"cc(class $name$_Stub;

class $export$ $name$ : public ::google::protobuf::Service {
 protected:
  $name$() = default;

 public:
  typedef $name$_Stub Stub;

  $name$(const $name$&) = delete;
  $name$& operator=(const $name$&) = delete;
  ~$name$() override;

  static const ::google::protobuf::ServiceDescriptor* descriptor();

  $virts$

  // implements Service ----------------------------------------------

  const ::google::protobuf::ServiceDescriptor* GetDescriptor() override;
  void CallMethod(const ::google::protobuf::MethodDescriptor* method,
      ::google::protobuf::RpcController* controller,
      const ::google::protobuf::Message* request,
      ::google::protobuf::Message* response,
      ::google::protobuf::Closure* done) override;
  const ::google::protobuf::Message& GetRequestPrototype(
      const ::google::protobuf::MethodDescriptor* method) const override;
  const ::google::protobuf::Message& GetResponsePrototype(
      const ::google::protobuf::MethodDescriptor* method) const override;
};

)cc");

const Template kServiceMethodDeclaration(R"cc(virtual void $method$(::google::protobuf::RpcController* controller,
    const $input_name$* request,
    $output_name$* response,
    ::google::protobuf::Closure* done);
)cc");

const Template kStubClass(R"cc(class $export$ $name$_Stub : public $name$ {
 public:
  $name$_Stub(::google::protobuf::RpcChannel* channel);
  $name$_Stub(::google::protobuf::RpcChannel* channel,
      ::google::protobuf::Service::ChannelOwnership ownership);
  $name$_Stub(const $name$_Stub&) = delete;
  $name$_Stub& operator=(const $name$_Stub&) = delete;
  ~$name$_Stub() override;

  ::google::protobuf::RpcChannel* channel() { return channel_; }

  void CallMethod(const ::google::protobuf::MethodDescriptor* method,
      ::google::protobuf::RpcController* controller,
      const ::google::protobuf::Message* request,
      ::google::protobuf::Message* response,
      ::google::protobuf::Closure* done) override;

  // implements $name$ ------------------------------------------

  $stub_methods$

 private:
  ::google::protobuf::RpcChannel* channel_;
  bool owns_channel_;
};

)cc");

const Template kStubMethodDeclaration(R"cc(void $method$(::google::protobuf::RpcController* controller,
    const $input_name$* request,
    $output_name$* response,
    ::google::protobuf::Closure* done) override;
)cc");

// ---- definitions ----

// The file's descriptors are built on first use, as protoc's own service
// classes and messages do, so that the service is found from any point of
// start-up, before the file's static registration has run too. A method of
// another service, a missing message, or messages of other C++ types than
// the method's (a DynamicMessage, say) fail CallMethod instead of being cast.
const Template kServiceDefinitions(R"cc($name$::~$name$() = default;

const ::google::protobuf::ServiceDescriptor* $name$::descriptor() {
  ::google::protobuf::internal::AssignDescriptors(&::$descriptor_table$);
  static const ::google::protobuf::ServiceDescriptor* const service =
      ::google::protobuf::DescriptorPool::generated_pool()->FindServiceByName("$fullname$");
  return service;
}

const ::google::protobuf::ServiceDescriptor* $name$::GetDescriptor() {
  return descriptor();
}

$not_implemented$
void $name$::CallMethod(const ::google::protobuf::MethodDescriptor* method,
    ::google::protobuf::RpcController* controller,
    const ::google::protobuf::Message* request,
    ::google::protobuf::Message* response,
    ::google::protobuf::Closure* done) {
  if (method == nullptr || method->service() != descriptor() ||
      request == nullptr || response == nullptr ||
      request->GetReflection() != GetRequestPrototype(method).GetReflection() ||
      response->GetReflection() != GetResponsePrototype(method).GetReflection()) {
    controller->SetFailed("Method or message types do not match service $fullname$.");
    done->Run();
    return;
  }
  switch (method->index()) {
    $call_cases$
    default:
      break;
  }
}

$request_prototype$
$response_prototype$
)cc");

const Template kNotImplementedMethod(R"cc(void $name$::$method$(::google::protobuf::RpcController* controller,
    const $input_name$*,
    $output_name$*,
    ::google::protobuf::Closure* done) {
  controller->SetFailed("Method $method$() not implemented.");
  done->Run();
}

)cc");

const Template kCallMethodCase(R"cc(case $index$:
  $method$(controller, static_cast<const $input_name$*>(request),
      static_cast<$output_name$*>(response), done);
  break;
)cc");

// A method of another service gets the generated prototype of its own type,
// as protobuf's service classes fall back to; one of a service outside the
// generated pool has none, and stops the program with a message naming it.
const Template kPrototypeGetter(R"cc(const ::google::protobuf::Message& $name$::Get$which$Prototype(
    const ::google::protobuf::MethodDescriptor* method) const {
  if (method->service() == descriptor()) {
    switch (method->index()) {
      $cases$
      default:
        break;
    }
  }
  const ::google::protobuf::Message* prototype =
      ::google::protobuf::MessageFactory::generated_factory()->GetPrototype(
          method->$which_type$_type());
  if (prototype == nullptr) {
    ::std::fprintf(stderr, "$name$::Get$which$Prototype(): method %s has no generated $which_lower$ type\n",
        ::std::string(method->full_name()).c_str());
    ::std::abort();
  }
  return *prototype;
}

)cc");

const Template kPrototypeCase("case $index$:\n");

// Methods of the same type share one return, which identical branches would
// repeat.
const Template kPrototypeReturn("  return $type$::default_instance();\n");

// The stub hands whatever messages it is given to the channel, which
// serialises them: a proxy of DynamicMessages goes through as it is.
const Template kStubDefinitions(R"cc($name$_Stub::$name$_Stub(::google::protobuf::RpcChannel* channel)
    : channel_(channel), owns_channel_(false) {}

$name$_Stub::$name$_Stub(::google::protobuf::RpcChannel* channel,
    ::google::protobuf::Service::ChannelOwnership ownership)
    : channel_(channel),
      owns_channel_(ownership == ::google::protobuf::Service::STUB_OWNS_CHANNEL) {}

$name$_Stub::~$name$_Stub() {
  if (owns_channel_) delete channel_;
}

void $name$_Stub::CallMethod(const ::google::protobuf::MethodDescriptor* method,
    ::google::protobuf::RpcController* controller,
    const ::google::protobuf::Message* request,
    ::google::protobuf::Message* response,
    ::google::protobuf::Closure* done) {
  if (method == nullptr || method->service() != descriptor()) {
    controller->SetFailed("Method does not belong to service $fullname$.");
    done->Run();
    return;
  }
  channel_->CallMethod(method, controller, request, response, done);
}

$stub_methods$
)cc");

const Template kStubMethod(R"cc(void $name$_Stub::$method$(::google::protobuf::RpcController* controller,
    const $input_name$* request,
    $output_name$* response,
    ::google::protobuf::Closure* done) {
  channel_->CallMethod(descriptor()->method($index$), controller, request, response, done);
}

)cc");

// The slot that prints `method_template` once for each method of the
// service.
auto each_method(Printer* printer, const ServiceDescriptor* descriptor,
                 const Template& method_template) {
  return [printer, descriptor, &method_template] {
    for (int i = 0; i < descriptor->method_count(); ++i) {
      emit_for_method(printer, method_template, descriptor->method(i));
    }
  };
}

enum RequestOrResponse { kRequest, kResponse };

// Prints one of the two prototype getters.
bool print_prototype_getter(Printer* printer,
                            const ServiceDescriptor* descriptor,
                            RequestOrResponse which) {
  const bool request = which == kRequest;
  const auto type = [&](int i) -> const Descriptor* {
    const MethodDescriptor* method = descriptor->method(i);
    return request ? method->input_type() : method->output_type();
  };
  const auto cases = [&] {
    for (int i = 0; i < descriptor->method_count(); ++i) {
      printer->Emit(kPrototypeCase, {{"index", std::to_string(i)}});
      if (i + 1 == descriptor->method_count() || type(i + 1) != type(i)) {
        printer->Emit(kPrototypeReturn,
                      {{"type", printer->values().class_name(type(i))}});
      }
    }
  };
  return printer->Emit(kPrototypeGetter,
                       {{"which", request ? "Request" : "Response"},
                        {"which_lower", request ? "request" : "response"},
                        {"which_type", request ? "input" : "output"},
                        {"cases", cases}});
}

}  // namespace

// Prints the service class and its stub class into the header.
bool ZebCodeGenerator::generate_torvel_serving_service_head(
    Printer* printer, const ServiceDescriptor* descriptor,
    std::string* /*error*/, const std::string& /*service_name*/,
    const std::string& class_name) const {
  const std::string& export_name = printer->values().export_macro();
  return printer->Emit(
             kServiceClass,
             {{"name", class_name},
              {"export", export_name},
              {"virts",
               each_method(printer, descriptor, kServiceMethodDeclaration)}}) &&
         printer->Emit(
             kStubClass,
             {{"name", class_name},
              {"export", export_name},
              {"stub_methods",
               each_method(printer, descriptor, kStubMethodDeclaration)}});
}

// Prints the service class's and the stub's definitions into the source.
bool ZebCodeGenerator::generate_torvel_serving_service_body(
    Printer* printer, const ServiceDescriptor* descriptor,
    std::string* /*error*/, const std::string& /*service_name*/,
    const std::string& class_name) const {
  return printer->Emit(
             kServiceDefinitions,
             {{"name", class_name},
              {"fullname", descriptor->full_name()},
              {"descriptor_table", printer->values().descriptor_table()},
              {"not_implemented",
               each_method(printer, descriptor, kNotImplementedMethod)},
              {"call_cases", each_method(printer, descriptor, kCallMethodCase)},
              {"request_prototype",
               [&] {
                 return print_prototype_getter(printer, descriptor, kRequest);
               }},
              {"response_prototype",
               [&] {
                 return print_prototype_getter(printer, descriptor,
                                               kResponse);
               }}}) &&
         printer->Emit(
             kStubDefinitions,
             {{"name", class_name},
              {"fullname", descriptor->full_name()},
              {"stub_methods", each_method(printer, descriptor, kStubMethod)}});
}

}  // namespace zeb_codegen
