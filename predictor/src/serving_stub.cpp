// Client side: the call mapper and response merger for the parallel channel,
// and the registration that ties them to the service's RPC stub.
#include <map>
#include <string>
#include <vector>

#include <google/protobuf/compiler/cpp/names.h>

#include "util.h"
#include "zeb_code_generator.h"
#include "zeb_option.pb.h"

namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::MethodDescriptor;
using google::protobuf::ServiceDescriptor;
using google::protobuf::dots_to_colons;
using Variables = std::map<std::string, std::string>;

const char kNoInferenceMethod[] = "not found inference method!";

// ---- call mapper ----

const char kCallMapperOpen[] =
    "class $name$_StubCallMapper : public kelvo::rpc::CallMapper {\n"
    "private:\n"
    "   uint32_t _package_size;\n"
    "   kelvo::torvel_serving::sdk_cpp::Stub* _stub_handler;\n"
    "public:\n";

const char kCallMapperConstructor[] =
    "$name$_StubCallMapper(uint32_t package_size, kelvo::torvel_serving::sdk_cpp::Stub* stub) {\n"
    "   _package_size = package_size;\n"
    "   _stub_handler = stub;\n"
    "}\n";

// Ends without a line break: the body's first line continues it.
const char kDefaultMapHead[] =
    "kelvo::rpc::SubCall default_map(\n"
    "        int channel_index,\n"
    "        const google::protobuf::MethodDescriptor* method,\n"
    "        const google::protobuf::Message* request,\n"
    "        google::protobuf::Message* response) {\n"
    "   kelvo::torvel_serving::sdk_cpp::TracePackScope scope(\"default_map\", channel_index);";

const char kDefaultMapSkip[] =
    "if (channel_index > 0) { \n"
    "   return kelvo::rpc::SubCall::Skip();\n"
    "}\n";

const char kDefaultMapResponse[] =
    "google::protobuf::Message* cur_res = _stub_handler->fetch_response();\n"
    "if (cur_res == NULL) {\n"
    "   LOG(TRACE) << \"Failed fetch response from stub handler, new it\";\n"
    "   cur_res = response->New();\n"
    "   if (cur_res == NULL) {\n"
    "       LOG(FATAL) << \"Failed new response item!\";\n"
    "       _stub_handler->update_average(1, \"pack_fail\");\n"
    "       return kelvo::rpc::SubCall::Bad();\n"
    "   }\n"
    "   return kelvo::rpc::SubCall(method, request, cur_res, kelvo::rpc::DELETE_RESPONSE);\n"
    "}\n";

const char kDefaultMapReturn[] =
    "return kelvo::rpc::SubCall(method, request, cur_res, 0);\n";

const char kFunctionClose[] = "}\n";

const char kClassClose[] = "};\n";

// Ends without a line break: the body's first line continues it.
const char kSubPackageMapHead[] =
    "kelvo::rpc::SubCall sub_package_map(\n"
    "        int channel_index,\n"
    "        const google::protobuf::MethodDescriptor* method,\n"
    "        const google::protobuf::Message* request,\n"
    "        google::protobuf::Message* response) {\n"
    "   kelvo::torvel_serving::sdk_cpp::TracePackScope scope(\"sub_map\", channel_index);";

const char kMapHead[] =
    "kelvo::rpc::SubCall Map(\n"
    "        int channel_index,\n"
    "        const google::protobuf::MethodDescriptor* method,\n"
    "        const google::protobuf::Message* request,\n"
    "        google::protobuf::Message* response) {\n";

const char kMapDefaultOnly[] =
    "// No packed items found in proto file, use default map method\n"
    "return default_map(channel_index, method, request, response);\n";

const char kMapDispatch[] =
    "base::Timer tt(base::Timer::STARTED);\n"
    "kelvo::rpc::SubCall ret;\n"
    "if (_package_size == 0) {\n"
    "   ret = default_map(channel_index, method, request, response);\n"
    "} else {\n"
    "   ret = sub_package_map(channel_index, method, request, response);\n"
    "}\n"
    "tt.stop();\n"
    "if (ret.flags != kelvo::rpc::SKIP_SUB_CHANNEL && ret.method != NULL) {\n"
    "   _stub_handler->update_latency(tt.u_elapsed(), \"pack_map\");\n"
    "}\n"
    "return ret;\n";

// ---- sub_package_map body ----

// Ends without a line break; the next block starts with one.
const char kPackageMapRequest[] =
    "const $req_type$* req \n"
    "       = dynamic_cast<const $req_type$*>(request);\n"
    "$req_type$* sub_req = NULL;";

const char kItemSection[] = "\n// 1. 样本字段(必须为repeated类型)按指定下标复制\n";

const char kFieldComment[] = "\n/////$field_name$\n";

const char kFirstItemSize[] =
    "uint32_t total_size = req->$accessor$_size();\n"
    "if (channel_index == 0) {\n"
    "   _stub_handler->update_average(total_size, \"item_size\");\n"
    "}\n";

const char kItemSlice[] =
    "int start = _package_size * channel_index;\n"
    "if (start >= total_size) {\n"
    "   return kelvo::rpc::SubCall::Skip();\n"
    "}\n"
    "int end = _package_size * (channel_index + 1);\n"
    "if (end > total_size) {\n"
    "   end = total_size;\n"
    "}\n";

const char kItemFetchRequest[] =
    "sub_req = dynamic_cast<$req_type$*>(_stub_handler->fetch_request());\n"
    "if (sub_req == NULL) {\n"
    "    LOG(FATAL) << \"failed fetch sub_req from stub.\";\n"
    "    _stub_handler->update_average(1, \"pack_fail\");\n"
    "    return kelvo::rpc::SubCall::Bad();\n"
    "}\n";

const char kItemSizeCheck[] =
    "if (req->$accessor$_size() != total_size) {\n"
    "    LOG(FATAL) << \"pack field size not consistency: \"\n"
    "               << total_size << \"!=\" << req->$accessor$_size()\n"
    "               << \", field: $field_name$.\";\n"
    "    _stub_handler->update_average(1, \"pack_fail\");\n"
    "    return kelvo::rpc::SubCall::Bad();\n"
    "}\n";

const char kItemLoopOpen[] = "for (uint32_t i = start; i < end; ++i) {\n";

const char kItemCopyMessage[] =
    "sub_req->add_$accessor$()->CopyFrom(req->$accessor$(i));\n";

const char kItemCopyValue[] =
    "sub_req->add_$accessor$(req->$accessor$(i));\n";

const char kSharedSection[] = "\n// 2. 共享字段，从req逐个复制到sub_req\n";

const char kSharedFetchRequest[] =
    "if (sub_req == NULL) { // no packed items\n"
    "   sub_req = dynamic_cast<$req_type$*>(_stub_handler->fetch_request());\n"
    "   if (!sub_req) {\n"
    "       LOG(FATAL) << \"failed fetch sub_req from stub handler.\";\n"
    "       _stub_handler->update_average(1, \"pack_fail\");\n"
    "       return kelvo::rpc::SubCall::Bad();\n"
    "   }\n"
    "}\n";

const char kSharedHasOpen[] = "if (req->has_$accessor$()) {\n";

const char kSharedCopyWhole[] =
    "sub_req->mutable_$accessor$()->CopyFrom(req->$accessor$());\n";

// A map has no CopyFrom.
const char kSharedAssignMap[] =
    "*sub_req->mutable_$accessor$() = req->$accessor$();\n";

const char kSharedSet[] = "sub_req->set_$accessor$(req->$accessor$());\n";

const char kPackageMapDone[] =
    "LOG(DEBUG)\n"
    "   << \"[pack] Succ map req at: \"\n"
    "   << channel_index;\n";

const char kPackageMapResponse[] =
    "google::protobuf::Message* sub_res = _stub_handler->fetch_response();\n"
    "if (sub_res == NULL) {\n"
    "    LOG(FATAL) << \"failed create sub_res from res.\";\n"
    "    _stub_handler->update_average(1, \"pack_fail\");\n"
    "    return kelvo::rpc::SubCall::Bad();\n"
    "}\n"
    "return kelvo::rpc::SubCall(method, sub_req, sub_res, 0);\n";

// ---- response merger ----

const char kResponseMergerOpen[] =
    "class $name$_StubResponseMerger : public kelvo::rpc::ResponseMerger {\n"
    "private:\n"
    "   uint32_t _package_size;\n"
    "   kelvo::torvel_serving::sdk_cpp::Stub* _stub_handler;\n"
    "public:\n";

const char kResponseMergerConstructor[] =
    "$name$_StubResponseMerger(uint32_t package_size, kelvo::torvel_serving::sdk_cpp::Stub* stub) {\n"
    "   _package_size = package_size;\n"
    "   _stub_handler = stub;\n"
    "}\n";

// Ends without a line break: the body's first line continues it.
const char kDefaultMergeHead[] =
    "kelvo::rpc::ResponseMerger::Result default_merge(\n"
    "        google::protobuf::Message* response,\n"
    "        const google::protobuf::Message* sub_response) {\n"
    "   kelvo::torvel_serving::sdk_cpp::TracePackScope scope(\"default_merge\");";

// Ends without a line break: the body's first line continues it.
const char kSubPackageMergeHead[] =
    "kelvo::rpc::ResponseMerger::Result sub_package_merge(\n"
    "        google::protobuf::Message* response,\n"
    "        const google::protobuf::Message* sub_response) {\n"
    "   kelvo::torvel_serving::sdk_cpp::TracePackScope scope(\"sub_merge\");";

const char kMergeBody[] =
    "try {\n"
    "   response->MergeFrom(*sub_response);\n"
    "   return kelvo::rpc::ResponseMerger::MERGED;\n"
    "} catch (const std::exception& e) {\n"
    "   LOG(FATAL) << \"Merge failed.\";\n"
    "   _stub_handler->update_average(1, \"pack_fail\");\n"
    "   return kelvo::rpc::ResponseMerger::FAIL;\n"
    "}\n";

const char kMergeHead[] =
    "kelvo::rpc::ResponseMerger::Result Merge(\n"
    "        google::protobuf::Message* response,\n"
    "        const google::protobuf::Message* sub_response) {\n";

const char kMergeDispatch[] =
    "base::Timer tt(base::Timer::STARTED);\n"
    "kelvo::rpc::ResponseMerger::Result ret;"
    "if (_package_size <= 0) {\n"
    "    ret = default_merge(response, sub_response);\n"
    "} else {\n"
    "    ret = sub_package_merge(response, sub_response);\n"
    "}\n"
    "tt.stop();\n"
    "if (ret != kelvo::rpc::ResponseMerger::FAIL) {\n"
    "   _stub_handler->update_latency(tt.u_elapsed(), \"pack_merge\");\n"
    "}\n"
    "return ret;\n";

// ---- registration ----

const char kStubRegistration[] =
    "REGIST_STUB_OBJECT_WITH_TAG(\n"
    "       $name$_Stub,\n"
    "       $name$_StubCallMapper,\n"
    "       $name$_StubResponseMerger,\n"
    "       $req_type$,\n"
    "       $res_type$,\n"
    "       \"$fullname$\");\n";

// The field's name as written names it in comments and log text; accessors
// are spelled as protoc's C++ generator spells them (lower case, keywords
// suffixed with "_").
Variables field_variables(const Variables& base, const FieldDescriptor* fd) {
  Variables vars = base;
  vars["field_name"] = fd->name();
  vars["accessor"] = google::protobuf::compiler::cpp::FieldName(fd);
  return vars;
}

}  // namespace

// Prints the call mapper and response merger classes into the header.
bool ZebCodeGenerator::generate_torvel_serving_stub_head(
    Printer* printer, const ServiceDescriptor* descriptor, std::string* error,
    const std::string& service_name, const std::string& class_name) const {
  const Variables vars = {{"name", class_name}};

  printer->Print(vars, kCallMapperOpen);
  printer->Indent();
  printer->Print(vars, kCallMapperConstructor);
  printer->Print(vars, kDefaultMapHead);
  printer->Indent();
  if (!generate_torvel_serving_stub_default_map(printer, descriptor, error,
                                                service_name, class_name)) {
    return false;
  }
  printer->Outdent();
  printer->Print(kFunctionClose);

  printer->Print(vars, kSubPackageMapHead);
  printer->Indent();
  const MethodDescriptor* md = descriptor->FindMethodByName("inference");
  if (md == nullptr) {
    *error = kNoInferenceMethod;
    return false;
  }
  const Descriptor* request = md->input_type();
  FieldList in_item_fields;
  FieldList in_shared_fields;
  for (int i = 0; i < request->field_count(); ++i) {
    const FieldDescriptor* fd = request->field(i);
    if (fd == nullptr) {
      *error = "invalid fd at: " + std::to_string(i);
      return false;
    }
    if (!fd->options().GetExtension(zeb::pack_on)) {
      in_shared_fields.push_back(fd);
    } else if (fd->is_map()) {
      *error = "Pack fields can not be map, field: " + fd->name();
      return false;
    } else if (fd->is_repeated()) {
      in_item_fields.push_back(fd);
    } else {
      *error = "Pack fields must be repeated, field: " + fd->name();
      return false;
    }
  }
  if (!generate_torvel_serving_stub_package_map(printer, descriptor, error,
                                                service_name, class_name,
                                                in_shared_fields,
                                                in_item_fields)) {
    return false;
  }
  printer->Outdent();
  printer->Print(kFunctionClose);

  printer->Print(vars, kMapHead);
  printer->Indent();
  printer->Print(in_item_fields.empty() ? kMapDefaultOnly : kMapDispatch);
  printer->Outdent();
  printer->Print(kFunctionClose);
  printer->Outdent();
  printer->Print(kClassClose);

  printer->Print(vars, kResponseMergerOpen);
  printer->Indent();
  printer->Print(vars, kResponseMergerConstructor);
  printer->Print(vars, kDefaultMergeHead);
  printer->Indent();
  if (!generate_torvel_serving_stub_default_merger(printer, descriptor, error,
                                                   service_name, class_name)) {
    return false;
  }
  printer->Outdent();
  printer->Print(kFunctionClose);
  printer->Print(vars, kSubPackageMergeHead);
  printer->Indent();
  if (!generate_torvel_serving_stub_package_merger(printer, descriptor, error,
                                                   service_name, class_name)) {
    return false;
  }
  printer->Outdent();
  printer->Print(kFunctionClose);
  printer->Print(vars, kMergeHead);
  printer->Indent();
  printer->Print(kMergeDispatch);
  printer->Outdent();
  printer->Print(kFunctionClose);
  printer->Outdent();
  printer->Print(kClassClose);
  return true;
}

// Prints the body of default_map: the whole request on sub-channel 0.
bool ZebCodeGenerator::generate_torvel_serving_stub_default_map(
    Printer* printer, const ServiceDescriptor* /*descriptor*/,
    std::string* /*error*/, const std::string& /*service_name*/,
    const std::string& /*class_name*/) const {
  printer->Print(kDefaultMapSkip);
  printer->Print(kDefaultMapResponse);
  printer->Print(kDefaultMapReturn);
  return true;
}

// Prints the body of sub_package_map: item slices plus shared fields.
bool ZebCodeGenerator::generate_torvel_serving_stub_package_map(
    Printer* printer, const ServiceDescriptor* descriptor, std::string* error,
    const std::string& /*service_name*/, const std::string& class_name,
    FieldList& in_shared_fields, FieldList& in_item_fields) const {
  const MethodDescriptor* md = descriptor->FindMethodByName("inference");
  if (md == nullptr) {
    *error = kNoInferenceMethod;
    return false;
  }
  const Variables vars = {
      {"name", class_name},
      {"req_type", dots_to_colons(md->input_type()->full_name())}};

  printer->Print(vars, kPackageMapRequest);
  printer->Print(kItemSection);
  for (size_t ii = 0; ii < in_item_fields.size(); ++ii) {
    const FieldDescriptor* fd = in_item_fields[ii];
    const Variables field_vars = field_variables(vars, fd);
    printer->Print(field_vars, kFieldComment);
    if (ii == 0) {
      printer->Print(field_vars, kFirstItemSize);
      printer->Print(kItemSlice);
      printer->Print(field_vars, kItemFetchRequest);
    } else {
      printer->Print(field_vars, kItemSizeCheck);
    }
    printer->Print(kItemLoopOpen);
    printer->Indent();
    printer->Print(field_vars,
                   fd->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE
                       ? kItemCopyMessage
                       : kItemCopyValue);
    printer->Outdent();
    printer->Print(kFunctionClose);
  }

  printer->Print(kSharedSection);
  if (in_item_fields.empty()) {
    printer->Print(vars, kSharedFetchRequest);
  }
  for (const FieldDescriptor* fd : in_shared_fields) {
    const Variables field_vars = field_variables(vars, fd);
    printer->Print(field_vars, kFieldComment);
    // A proto3 field without presence has no has_ accessor: copy it always.
    const bool guarded = fd->label() == FieldDescriptor::LABEL_OPTIONAL &&
                         fd->has_presence();
    if (guarded) {
      printer->Print(field_vars, kSharedHasOpen);
      printer->Indent();
    }
    const char* copy = kSharedSet;
    if (fd->is_map()) {
      copy = kSharedAssignMap;
    } else if (fd->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE ||
               fd->is_repeated()) {
      copy = kSharedCopyWhole;
    }
    printer->Print(field_vars, copy);
    if (guarded) {
      printer->Outdent();
      printer->Print(kFunctionClose);
    }
  }
  printer->Print(kPackageMapDone);
  printer->Print(kPackageMapResponse);
  return true;
}

// Prints the body of default_merge.
bool ZebCodeGenerator::generate_torvel_serving_stub_default_merger(
    Printer* printer, const ServiceDescriptor* /*descriptor*/,
    std::string* /*error*/, const std::string& /*service_name*/,
    const std::string& /*class_name*/) const {
  printer->Print(kMergeBody);
  return true;
}

// Prints the body of sub_package_merge, the same merge as default_merge.
bool ZebCodeGenerator::generate_torvel_serving_stub_package_merger(
    Printer* printer, const ServiceDescriptor* /*descriptor*/,
    std::string* /*error*/, const std::string& /*service_name*/,
    const std::string& /*class_name*/) const {
  printer->Print(kMergeBody);
  return true;
}

// Prints the stub registration into the source.
bool ZebCodeGenerator::generate_torvel_serving_stub_body(
    Printer* printer, const ServiceDescriptor* descriptor, std::string* error,
    const std::string& /*service_name*/, const std::string& class_name) const {
  std::vector<const MethodDescriptor*> methods;
  if (!checked_service_methods(descriptor, &methods, error)) {
    return false;
  }
  // Request and response types come from the first declared method.
  const MethodDescriptor* md = methods[0];
  const Variables variables = {
      {"name", class_name},
      {"req_type", dots_to_colons(md->input_type()->full_name())},
      {"res_type", dots_to_colons(md->output_type()->full_name())},
      {"fullname", descriptor->full_name()}};
  printer->Print(variables, kStubRegistration);
  return true;
}
