// Server side: the implementation class that forwards both service methods to
// the inference service registered under the service's name.
#include <string>

#include "checks.h"
#include "descriptor_cache.h"
#include "util.h"
#include "zeb_code_generator.h"

namespace zeb_codegen {

namespace {

using google::protobuf::MethodDescriptor;
using google::protobuf::ServiceDescriptor;

// instance() is defined in the source, around a function-local static, so
// that it is usable from any static initialiser; the class-static reference
// makes the source register the service while it initialises. The export
// macro, as the service classes carry it, exports the class from a shared
// library (a DLL) of the generated code.
const Template kImplClass(
    "class $export$ $name$Impl : public $name$ {\n"
    "public:\n"
    "  ~$name$Impl() override {}\n"
    "  static $name$Impl& instance();\n"
    "\n"
    "  $name$Impl(const ::std::string& service_name) {\n"
    "    REGIST_FORMAT_SERVICE(\n"
    "            service_name, this);\n"
    "  }\n"
    "\n"
    "  $method_declarations$\n"
    "  static $name$Impl& _s_$variable_name$_impl;\n"
    "};\n");

const Template kImplMethodDeclaration(
    "void $method$(::google::protobuf::RpcController* cntl_base,\n"
    "        const $input_name$* request,\n"
    "        $output_name$* response,\n"
    "        ::google::protobuf::Closure* done) override;\n"
    "\n");

// One method's definition. The inference and debug methods differ in the
// call and in what debug adds: the debug output sent back, and a log line.
// The timer's start runs on into the method's first statement.
const Template kImplMethod(
    "void $name$Impl::$method$(\n"
    "        ::google::protobuf::RpcController* cntl_base,\n"
    "        const $input_name$* request,\n"
    "        $output_name$* response,\n"
    "        ::google::protobuf::Closure* done) {\n"
    "   struct ::timeval tv;\n"
    "   ::gettimeofday(&tv, nullptr);"
    "   long start = tv.tv_sec * 1000000 + tv.tv_usec;"
    "  ::kelvo::rpc::ClosureGuard done_guard(done);\n"
    "  ::kelvo::rpc::Controller* cntl = \n"
    "        static_cast<::kelvo::rpc::Controller*>(cntl_base);\n"
    "  ::kelvo::torvel_serving::predictor::InferService* svr = \n"
    "       ::kelvo::torvel_serving::predictor::InferServiceManager::instance().item(\"$service$\");\n"
    "  if (svr == nullptr) {\n"
    "    LOG(ERROR) << \"Not found service: $service$\";\n"
    "    cntl->SetFailed(404, \"Not found service: $service$\");\n"
    "    return ;\n"
    "  }\n"
    "  LOG(NOTICE) << \" remote_side=[\" << cntl->remote_side() << \"]\" << noflush;\n"
    "  LOG(NOTICE) << \" local_side=[\" << cntl->local_side() << \"]\" << noflush;\n"
    "  LOG(NOTICE) << \" service_name=[\" << \"$name$\" << \"]\" << noflush;\n"
    "  LOG(NOTICE) << \" log_id=[\" << cntl->log_id() << \"]\" << noflush;\n"
    "  $call$\n"
    "  if (err_code != 0) {\n"
    "    LOG(WARNING)\n"
    "        << \"Failed call inferservice[$name$], name[$service$]\"\n"
    "        << \", error_code: \" << err_code;\n"
    "    cntl->SetFailed(err_code, \"InferService inference failed!\");\n"
    "  }\n"
    "  $debug_attachment$\n"
    "  ::gettimeofday(&tv, nullptr);\n"
    "  long end = tv.tv_sec * 1000000 + tv.tv_usec;\n"
    "  // flush notice log\n"
    "  LOG(NOTICE) << \" tc=[\" << (end - start) << \"]\";\n"
    "  $debug_log$\n"
    "}\n");

const Template kInferenceCall(
    "int err_code = svr->inference(request, response);\n");

const Template kDebugCall(
    "::base::IOBufBuilder debug_os;\n"
    "int err_code = svr->inference(request, response, &debug_os);\n");

const Template kDebugAttachment(
    "debug_os.move_to(cntl->response_attachment());\n");

const Template kDebugLog(
    "LOG(INFO)\n"
    "    << \"TC=[\" << (end - start) << \"] Received debug request[log_id=\" << cntl->log_id()\n"
    "    << \"] from \" << cntl->remote_side()\n"
    "    << \" to \" << cntl->local_side();\n");

const Template kImplInstance(
    "$name$Impl& $name$Impl::instance() {\n"
    "  static $name$Impl impl(\"$service$\");\n"
    "  return impl;\n"
    "}\n"
    "$name$Impl& $name$Impl::_s_$variable_name$_impl = $name$Impl::instance();\n");

// The snake_case name of the class's instance.
std::string variable_name(const std::string& class_name) {
  std::string name = class_name;
  string_format(name);
  return name;
}

}  // namespace

// Prints the implementation class declaration into the header.
bool ZebCodeGenerator::generate_torvel_serving_head(
    Printer* printer, const ServiceDescriptor* descriptor, std::string* error,
    const std::string& /*service_name*/, const std::string& class_name) const {
  MethodList methods;
  if (!checked_service_methods(descriptor, &methods, error)) {
    return false;
  }
  return printer->Emit(
      kImplClass,
      {{"name", class_name},
       {"export", printer->values().export_macro()},
       {"variable_name", variable_name(class_name)},
       {"method_declarations", [&] {
          for (const MethodDescriptor* method : methods) {
            emit_for_method(printer, kImplMethodDeclaration, method);
          }
        }}});
}

// Prints the implementation method definitions and the instance into the source.
bool ZebCodeGenerator::generate_torvel_serving_body(
    Printer* printer, const ServiceDescriptor* descriptor, std::string* error,
    const std::string& service_name, const std::string& class_name) const {
  MethodList methods;
  if (!checked_service_methods(descriptor, &methods, error)) {
    return false;
  }
  const std::string instance = variable_name(class_name);
  for (const MethodDescriptor* method : methods) {
    const bool debug = method->name() == "debug";
    printer->Emit(
        kImplMethod,
        {{"name", class_name},
         {"service", service_name},
         {"method", method->name()},
         {"input_name", printer->values().class_name(method->input_type())},
         {"output_name", printer->values().class_name(method->output_type())},
         {"call", [&] { printer->Emit(debug ? kDebugCall : kInferenceCall); }},
         {"debug_attachment",
          [&] {
            if (debug) printer->Emit(kDebugAttachment);
          }},
         {"debug_log", [&] {
            if (debug) printer->Emit(kDebugLog);
          }}});
  }
  return printer->Emit(kImplInstance, {{"name", class_name},
                                       {"service", service_name},
                                       {"variable_name", instance}});
}

}  // namespace zeb_codegen
