// Server side: the implementation class that forwards both service methods to
// the inference service registered under the service's name.
#include <map>
#include <string>
#include <vector>

#include "checks.h"
#include "descriptor_cache.h"
#include "protobuf_compat.h"
#include "util.h"
#include "zeb_code_generator.h"

namespace {

using google::protobuf::MethodDescriptor;
using google::protobuf::ServiceDescriptor;
using Variables = std::map<std::string, std::string>;

// instance() is defined in the source, around a function-local static, so
// that it is usable from any static initialiser; the class-static reference
// makes the source register the service while it initialises.
const char kImplClassOpen[] =
    "class $name$Impl : public $name$ {\n"
    "public:\n"
    "  ~$name$Impl() override {}\n"
    "  static $name$Impl& instance();\n"
    "\n"
    "  $name$Impl(const ::std::string& service_name) {\n"
    "    REGIST_FORMAT_SERVICE(\n"
    "            service_name, this);\n"
    "  }\n"
    "\n";

const char kImplMethodDeclaration[] =
    "  void $name$(::google::protobuf::RpcController* cntl_base,\n"
    "          const $input_name$* request,\n"
    "          $output_name$* response,\n"
    "          ::google::protobuf::Closure* done) override;\n"
    "\n";

const char kImplClassClose[] =
    "  static $name$Impl& _s_$variable_name$_impl;\n"
    "};\n";

// Ends without a line break: the method body continues the last line.
const char kImplMethodHead[] =
    "void $name$Impl::$method$(\n"
    "        ::google::protobuf::RpcController* cntl_base,\n"
    "        const $input_name$* request,\n"
    "        $output_name$* response,\n"
    "        ::google::protobuf::Closure* done) {\n"
    "   struct ::timeval tv;\n"
    "   ::gettimeofday(&tv, nullptr);"
    "   long start = tv.tv_sec * 1000000 + tv.tv_usec;";

// The inference and debug bodies share their start (finding the inference
// service, access log), the failure check and the timing; they differ in the
// call and in what debug adds.
const char kBodyLookup[] =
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
    "  LOG(NOTICE) << \" log_id=[\" << cntl->log_id() << \"]\" << noflush;\n";

const char kInferenceCall[] =
    "  int err_code = svr->inference(request, response);\n";

const char kDebugCall[] =
    "  ::base::IOBufBuilder debug_os;\n"
    "  int err_code = svr->inference(request, response, &debug_os);\n";

const char kBodyFailure[] =
    "  if (err_code != 0) {\n"
    "    LOG(WARNING)\n"
    "        << \"Failed call inferservice[$name$], name[$service$]\"\n"
    "        << \", error_code: \" << err_code;\n"
    "    cntl->SetFailed(err_code, \"InferService inference failed!\");\n"
    "  }\n";

const char kDebugAttachment[] =
    "  debug_os.move_to(cntl->response_attachment());\n";

const char kBodyTiming[] =
    "  ::gettimeofday(&tv, nullptr);\n"
    "  long end = tv.tv_sec * 1000000 + tv.tv_usec;\n"
    "  // flush notice log\n"
    "  LOG(NOTICE) << \" tc=[\" << (end - start) << \"]\";\n";

const char kDebugLog[] =
    "  LOG(INFO)\n"
    "      << \"TC=[\" << (end - start) << \"] Received debug request[log_id=\" << cntl->log_id()\n"
    "      << \"] from \" << cntl->remote_side()\n"
    "      << \" to \" << cntl->local_side();\n";

const char kImplMethodClose[] = "}\n";

const char kImplInstance[] =
    "$name$Impl& $name$Impl::instance() {\n"
    "  static $name$Impl impl(\"$service$\");\n"
    "  return impl;\n"
    "}\n"
    "$name$Impl& $name$Impl::_s_$variable_name$_impl = $name$Impl::instance();\n";

// Variables shared by the blocks of one method.
Variables method_variables(const Variables& base,
                           const MethodDescriptor* method) {
  Variables vars = base;
  vars["method"] = std::string(method->name());
  vars["input_name"] = qualified_class_name(method->input_type());
  vars["output_name"] = qualified_class_name(method->output_type());
  return vars;
}

}  // namespace

// Prints the implementation class declaration into the header.
bool ZebCodeGenerator::generate_torvel_serving_head(
    Printer* printer, const ServiceDescriptor* descriptor, std::string* error,
    const std::string& /*service_name*/, const std::string& class_name) const {
  std::vector<const MethodDescriptor*> methods;
  if (!checked_service_methods(descriptor, &methods, error)) {
    return false;
  }
  std::string variable_name = class_name;
  string_format(variable_name);
  const Variables vars = {{"name", class_name},
                          {"variable_name", variable_name}};

  printer->Print(vars, kImplClassOpen);
  for (const MethodDescriptor* method : methods) {
    Variables method_vars = method_variables(vars, method);
    method_vars["name"] = std::string(method->name());
    printer->Print(method_vars, kImplMethodDeclaration);
  }
  printer->Print(vars, kImplClassClose);
  return true;
}

// Prints the implementation method definitions and the instance into the source.
bool ZebCodeGenerator::generate_torvel_serving_body(
    Printer* printer, const ServiceDescriptor* descriptor, std::string* error,
    const std::string& service_name, const std::string& class_name) const {
  std::vector<const MethodDescriptor*> methods;
  if (!checked_service_methods(descriptor, &methods, error)) {
    return false;
  }
  std::string variable_name = class_name;
  string_format(variable_name);
  const Variables vars = {{"name", class_name},
                          {"service", service_name},
                          {"variable_name", variable_name}};

  for (const MethodDescriptor* method : methods) {
    const Variables method_vars = method_variables(vars, method);
    printer->Print(method_vars, kImplMethodHead);
    if (method->name() == "inference") {
      printer->Print(vars, kBodyLookup);
      printer->Print(kInferenceCall);
      printer->Print(vars, kBodyFailure);
      printer->Print(kBodyTiming);
    }
    if (method->name() == "debug") {
      printer->Print(vars, kBodyLookup);
      printer->Print(kDebugCall);
      printer->Print(vars, kBodyFailure);
      printer->Print(kDebugAttachment);
      printer->Print(kBodyTiming);
      printer->Print(kDebugLog);
    }
    printer->Print(kImplMethodClose);
  }
  printer->Print(vars, kImplInstance);
  return true;
}
