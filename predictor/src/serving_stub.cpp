// Client side: the call mapper and response merger for the parallel channel,
// and the registration that ties them to the service's RPC stub.
#include <string>

#include "checks.h"
#include "descriptor_cache.h"
#include "protobuf_compat.h"
#include "zeb_code_generator.h"

namespace zeb_codegen {

namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::MethodDescriptor;
using google::protobuf::ServiceDescriptor;
using protobuf_compat::has_private_accessors;
using protobuf_compat::has_public_has_accessor;

// ---- call mapper ----

// default_map and sub_package_map each start with their trace scope
// (kMapTraceScope). The export macro, as the service classes carry it,
// exports the class from a shared library (a DLL) of the generated code.
const Template kCallMapper(R"cc(class $export$ $name$_StubCallMapper : public ::kelvo::rpc::CallMapper {
private:
   ::uint32_t _package_size;
   ::kelvo::torvel_serving::sdk_cpp::Stub* _stub_handler;
public:
  $name$_StubCallMapper(::uint32_t package_size, ::kelvo::torvel_serving::sdk_cpp::Stub* stub) {
     _package_size = package_size;
     _stub_handler = stub;
  }
  ::kelvo::rpc::SubCall default_map(
          int channel_index,
          const ::google::protobuf::MethodDescriptor* method,
          const ::google::protobuf::Message* request,
          ::google::protobuf::Message* response) {
    $default_map$
  }
  ::kelvo::rpc::SubCall sub_package_map(
          int channel_index,
          const ::google::protobuf::MethodDescriptor* method,
          const ::google::protobuf::Message* request,
          ::google::protobuf::Message* response) {
    $sub_package_map$
  }
  ::kelvo::rpc::SubCall Map(
          int channel_index,
          const ::google::protobuf::MethodDescriptor* method,
          const ::google::protobuf::Message* request,
          ::google::protobuf::Message* response) override {
    $map$
  }
$private_section$
};
)cc");

// A function's trace scope, one space deeper than the statements of its
// body, which continue its line.
const Template kMapTraceScope(
    " ::kelvo::torvel_serving::sdk_cpp::TracePackScope scope(\"$function$\", channel_index);$body$");
const Template kMergeTraceScope(
    " ::kelvo::torvel_serving::sdk_cpp::TracePackScope scope(\"$function$\");$body$");

const Template kDefaultMap(
    "if (channel_index > 0) { \n"
    "   return ::kelvo::rpc::SubCall::Skip();\n"
    "}\n"
    "::google::protobuf::Message* cur_res = _stub_handler->fetch_response();\n"
    "if (cur_res == nullptr) {\n"
    "   LOG(TRACE) << \"Failed fetch response from stub handler, new it\";\n"
    "   cur_res = response->New();\n"
    "   if (cur_res == nullptr) {\n"
    "       LOG(FATAL) << \"Failed new response item!\";\n"
    "       _stub_handler->update_average(1, \"pack_fail\");\n"
    "       return ::kelvo::rpc::SubCall::Bad();\n"
    "   }\n"
    "   return ::kelvo::rpc::SubCall(method, request, cur_res, ::kelvo::rpc::DELETE_RESPONSE);\n"
    "}\n"
    "return ::kelvo::rpc::SubCall(method, request, cur_res, 0);\n");

const Template kMapDefaultOnly(
    "// No packed items found in proto file, use default map method\n"
    "return default_map(channel_index, method, request, response);\n");

const Template kMapDispatch(
    "::base::Timer tt(::base::Timer::STARTED);\n"
    "::kelvo::rpc::SubCall ret;\n"
    "if (_package_size == 0) {\n"
    "   ret = default_map(channel_index, method, request, response);\n"
    "} else {\n"
    "   ret = sub_package_map(channel_index, method, request, response);\n"
    "}\n"
    "tt.stop();\n"
    "if (ret.flags != ::kelvo::rpc::SKIP_SUB_CHANNEL && ret.method != nullptr) {\n"
    "   _stub_handler->update_latency(tt.u_elapsed(), \"pack_map\");\n"
    "}\n"
    "return ret;\n");

// The private section: copy_extensions copies every extension set on `from`,
// whatever its type, by reflection, since a request type with extension
// ranges may carry extensions that no file known here declares.
const Template kPrivateSection(R"cc(private:
  static void copy_extensions(const ::google::protobuf::Message& from,
                              ::google::protobuf::Message* to) {
    typedef ::google::protobuf::FieldDescriptor FD;
    const ::google::protobuf::Reflection* r = from.GetReflection();
    ::std::vector<const FD*> fields;
    r->ListFields(from, &fields);
    for (::std::size_t n = 0; n < fields.size(); ++n) {
      const FD* fd = fields[n];
      if (!fd->is_extension()) continue;
      const bool rep = fd->is_repeated();
      const int count = rep ? r->FieldSize(from, fd) : 1;
      for (int k = 0; k < count; ++k) {
        switch (fd->cpp_type()) {
          case FD::CPPTYPE_INT32: {
            const ::int32_t v = rep ? r->GetRepeatedInt32(from, fd, k) : r->GetInt32(from, fd);
            if (rep) r->AddInt32(to, fd, v); else r->SetInt32(to, fd, v);
            break;
          }
          case FD::CPPTYPE_INT64: {
            const ::int64_t v = rep ? r->GetRepeatedInt64(from, fd, k) : r->GetInt64(from, fd);
            if (rep) r->AddInt64(to, fd, v); else r->SetInt64(to, fd, v);
            break;
          }
          case FD::CPPTYPE_UINT32: {
            const ::uint32_t v = rep ? r->GetRepeatedUInt32(from, fd, k) : r->GetUInt32(from, fd);
            if (rep) r->AddUInt32(to, fd, v); else r->SetUInt32(to, fd, v);
            break;
          }
          case FD::CPPTYPE_UINT64: {
            const ::uint64_t v = rep ? r->GetRepeatedUInt64(from, fd, k) : r->GetUInt64(from, fd);
            if (rep) r->AddUInt64(to, fd, v); else r->SetUInt64(to, fd, v);
            break;
          }
          case FD::CPPTYPE_DOUBLE: {
            const double v = rep ? r->GetRepeatedDouble(from, fd, k) : r->GetDouble(from, fd);
            if (rep) r->AddDouble(to, fd, v); else r->SetDouble(to, fd, v);
            break;
          }
          case FD::CPPTYPE_FLOAT: {
            const float v = rep ? r->GetRepeatedFloat(from, fd, k) : r->GetFloat(from, fd);
            if (rep) r->AddFloat(to, fd, v); else r->SetFloat(to, fd, v);
            break;
          }
          case FD::CPPTYPE_BOOL: {
            const bool v = rep ? r->GetRepeatedBool(from, fd, k) : r->GetBool(from, fd);
            if (rep) r->AddBool(to, fd, v); else r->SetBool(to, fd, v);
            break;
          }
          case FD::CPPTYPE_ENUM: {
            const int v = rep ? r->GetRepeatedEnumValue(from, fd, k) : r->GetEnumValue(from, fd);
            if (rep) r->AddEnumValue(to, fd, v); else r->SetEnumValue(to, fd, v);
            break;
          }
          case FD::CPPTYPE_STRING: {
            const ::std::string v = rep ? r->GetRepeatedString(from, fd, k) : r->GetString(from, fd);
            if (rep) r->AddString(to, fd, v); else r->SetString(to, fd, v);
            break;
          }
          case FD::CPPTYPE_MESSAGE:
            (rep ? r->AddMessage(to, fd) : r->MutableMessage(to, fd))
                ->CopyFrom(rep ? r->GetRepeatedMessage(from, fd, k) : r->GetMessage(from, fd));
            break;
        }
      }
    }
  }
)cc");

// ---- sub_package_map body ----

// Statements that call a deprecated field's accessors, which protoc's C++
// generator declares deprecated, are kept from warning, as protoc's own code
// is (it calls internal accessors, which the plugin's code cannot). The
// pragmas are the compilers' own, not protobuf's macros: port_def.inc
// defines those in some releases only, and the plugin's own files come
// after protoc's header has undefined them.
const Template kDeprecatedUse(
    "#if defined(__GNUC__) || defined(__clang__)\n"
    "#pragma GCC diagnostic push\n"
    "#pragma GCC diagnostic ignored \"-Wdeprecated-declarations\"\n"
    "#elif defined(_MSC_VER)\n"
    "#pragma warning(push)\n"
    "#pragma warning(disable : 4996)\n"
    "#endif\n"
    "$use$\n"
    "#if defined(__GNUC__) || defined(__clang__)\n"
    "#pragma GCC diagnostic pop\n"
    "#elif defined(_MSC_VER)\n"
    "#pragma warning(pop)\n"
    "#endif\n");

// The request's type is checked by its reflection, which differs from the
// generated class's for any other C++ type of the same message (a
// DynamicMessage, say): no RTTI needed, and a wrong type fails the call.
// Without item fields the sub-request is fetched before the shared fields.
// Extensions and fields unknown to this build of the schema go to every
// sub-request, as shared fields do.
const Template kPackageMap(
    "if (request->GetReflection() != $input_name$::default_instance().GetReflection()) {\n"
    "    LOG(FATAL) << \"request is not a $input_name$.\";\n"
    "    _stub_handler->update_average(1, \"pack_fail\");\n"
    "    return ::kelvo::rpc::SubCall::Bad();\n"
    "}\n"
    "const $input_name$* req \n"
    "       = static_cast<const $input_name$*>(request);\n"
    "$input_name$* sub_req = nullptr;\n"
    "// 1. 样本字段(必须为repeated类型)按指定下标复制\n"
    "$item_fields$\n"
    "\n"
    "// 2. 共享字段，从req逐个复制到sub_req\n"
    "$fetch_without_items$\n"
    "$shared_fields$\n"
    "\n"
    "/////extensions and unknown fields\n"
    "$copy_extensions$\n"
    "sub_req->GetReflection()->MutableUnknownFields(sub_req)->MergeFrom(req->GetReflection()->GetUnknownFields(*req));\n"
    "LOG(DEBUG)\n"
    "   << \"[pack] Succ map req at: \"\n"
    "   << channel_index;\n"
    "::google::protobuf::Message* sub_res = _stub_handler->fetch_response();\n"
    "if (sub_res == nullptr) {\n"
    "    LOG(FATAL) << \"failed create sub_res from res.\";\n"
    "    _stub_handler->update_average(1, \"pack_fail\");\n"
    "    return ::kelvo::rpc::SubCall::Bad();\n"
    "}\n"
    "return ::kelvo::rpc::SubCall(method, sub_req, sub_res, 0);\n");

// One item field: its slice of the items, copied one by one. The first
// item field also cuts the slice and fetches the sub-request.
const Template kItemField(
    "\n"
    "/////$field_name$\n"
    "$items$\n");

const Template kItemCopies(
    "$slice$\n"
    "for (int i = static_cast<int>(start); i < end; ++i) {\n"
    "  $copy$\n"
    "}\n");

// Every item field must hold as many items as the first before any is cut,
// so that a mismatch fails the call on every sub-channel. A request without
// items has no slice to cut: it goes whole, as with a package size of 0. The
// slice is computed in 64 bits: a package size up to 2^32-1 times any
// channel index neither wraps nor overflows.
const Template kItemSlice(
    "int total_size = $size$;\n"
    "if (channel_index == 0) {\n"
    "   _stub_handler->update_average(total_size, \"item_size\");\n"
    "}\n"
    "$size_checks$\n"
    "if (total_size == 0) {\n"
    "   return default_map(channel_index, method, request, response);\n"
    "}\n"
    "const ::int64_t start = static_cast<::int64_t>(_package_size) * channel_index;\n"
    "if (start >= total_size) {\n"
    "   return ::kelvo::rpc::SubCall::Skip();\n"
    "}\n"
    "::int64_t end = start + _package_size;\n"
    "if (end > total_size) {\n"
    "   end = total_size;\n"
    "}\n"
    "::google::protobuf::Message* fetched = _stub_handler->fetch_request();\n"
    "if (fetched == nullptr || fetched->GetReflection() != req->GetReflection()) {\n"
    "    LOG(FATAL) << \"failed fetch sub_req from stub.\";\n"
    "    _stub_handler->update_average(1, \"pack_fail\");\n"
    "    return ::kelvo::rpc::SubCall::Bad();\n"
    "}\n"
    "sub_req = static_cast<$input_name$*>(fetched);\n");

const Template kItemSizeCheck(
    "if ($size$ != total_size) {\n"
    "    LOG(FATAL) << \"pack field size not consistency: \"\n"
    "               << total_size << \"!=\" << $size$\n"
    "               << \", field: $field_name$.\";\n"
    "    _stub_handler->update_average(1, \"pack_fail\");\n"
    "    return ::kelvo::rpc::SubCall::Bad();\n"
    "}\n");

const Template kItemCopyMessage(
    "sub_req->add_$accessor$()->CopyFrom(req->$accessor$(i));\n");

const Template kItemCopyValue("sub_req->add_$accessor$(req->$accessor$(i));\n");

// A string field whose accessors protoc makes private is copied through
// reflection.
const Template kItemCopyReflection(
    "req->GetReflection()->AddString(sub_req, $field_ref$, req->GetReflection()->GetRepeatedString(*req, $field_ref$, i));\n");

// Without item fields nothing is sent whole from here; the response is not
// needed.
const Template kFetchWithoutItems(
    "(void)response;\n"
    "if (sub_req == nullptr) { // no packed items\n"
    "   ::google::protobuf::Message* fetched = _stub_handler->fetch_request();\n"
    "   if (fetched == nullptr || fetched->GetReflection() != req->GetReflection()) {\n"
    "       LOG(FATAL) << \"failed fetch sub_req from stub handler.\";\n"
    "       _stub_handler->update_average(1, \"pack_fail\");\n"
    "       return ::kelvo::rpc::SubCall::Bad();\n"
    "   }\n"
    "   sub_req = static_cast<$input_name$*>(fetched);\n"
    "}\n");

// One shared field, copied whole; one with presence only when present.
const Template kSharedField(
    "\n"
    "/////$field_name$\n"
    "$copy$\n");

const Template kIfPresent(
    "if ($has$) {\n"
    "  $statement$\n"
    "}\n");

const Template kSharedCopyWhole(
    "sub_req->mutable_$accessor$()->CopyFrom(req->$accessor$());\n");

// A map has no CopyFrom.
const Template kSharedAssignMap(
    "*sub_req->mutable_$accessor$() = req->$accessor$();\n");

const Template kSharedSet("sub_req->set_$accessor$(req->$accessor$());\n");

const Template kSharedSetReflection(
    "req->GetReflection()->SetString(sub_req, $field_ref$, req->GetReflection()->GetString(*req, $field_ref$));\n");

const Template kSharedCopyEach(
    "for (int i = 0; i < $size$; ++i) {\n"
    "  $statement$\n"
    "}\n");

const Template kCopyExtensions("copy_extensions(*req, sub_req);\n");

// ---- response merger ----

// default_merge and sub_package_merge each start with their trace scope
// (kMergeTraceScope); the export macro as the call mapper's.
const Template kResponseMerger(R"cc(class $export$ $name$_StubResponseMerger : public ::kelvo::rpc::ResponseMerger {
private:
   ::uint32_t _package_size;
   ::kelvo::torvel_serving::sdk_cpp::Stub* _stub_handler;
public:
  $name$_StubResponseMerger(::uint32_t package_size, ::kelvo::torvel_serving::sdk_cpp::Stub* stub) {
     _package_size = package_size;
     _stub_handler = stub;
  }
  ::kelvo::rpc::ResponseMerger::Result default_merge(
          ::google::protobuf::Message* response,
          const ::google::protobuf::Message* sub_response) {
    $default_merge$
  }
  ::kelvo::rpc::ResponseMerger::Result sub_package_merge(
          ::google::protobuf::Message* response,
          const ::google::protobuf::Message* sub_response) {
    $sub_package_merge$
  }
  ::kelvo::rpc::ResponseMerger::Result Merge(
          ::google::protobuf::Message* response,
          const ::google::protobuf::Message* sub_response) override {
    ::base::Timer tt(::base::Timer::STARTED);
    ::kelvo::rpc::ResponseMerger::Result ret;if (_package_size <= 0) {
        ret = default_merge(response, sub_response);
    } else {
        ret = sub_package_merge(response, sub_response);
    }
    tt.stop();
    if (ret != ::kelvo::rpc::ResponseMerger::FAIL) {
       _stub_handler->update_latency(tt.u_elapsed(), "pack_merge");
    }
    return ret;
  }
};
)cc");

// A sub-response of another message type fails the merge, with or without
// exceptions (protobuf's own type check aborts in some releases). Whatever
// MergeFrom throws, where the build has exceptions, fails it too.
const Template kMergeBody(
    "if (sub_response->GetDescriptor() != response->GetDescriptor()) {\n"
    "   LOG(FATAL) << \"Merge failed.\";\n"
    "   _stub_handler->update_average(1, \"pack_fail\");\n"
    "   return ::kelvo::rpc::ResponseMerger::FAIL;\n"
    "}\n"
    "#if defined(__cpp_exceptions) || defined(_CPPUNWIND)\n"
    "try {\n"
    "#endif\n"
    "   response->MergeFrom(*sub_response);\n"
    "   return ::kelvo::rpc::ResponseMerger::MERGED;\n"
    "#if defined(__cpp_exceptions) || defined(_CPPUNWIND)\n"
    "} catch (const ::std::exception&) {\n"
    "   LOG(FATAL) << \"Merge failed.\";\n"
    "   _stub_handler->update_average(1, \"pack_fail\");\n"
    "   return ::kelvo::rpc::ResponseMerger::FAIL;\n"
    "}\n"
    "#endif\n");

// ---- registration ----

const Template kStubRegistration(
    "REGIST_STUB_OBJECT_WITH_TAG(\n"
    "       $name$_Stub,\n"
    "       $name$_StubCallMapper,\n"
    "       $name$_StubResponseMerger,\n"
    "       $input_name$,\n"
    "       $output_name$,\n"
    "       \"$fullname$\");\n");

// A field without presence (proto3 without optional, or editions with
// implicit presence) has no has_ accessor: a shared one is copied always.
bool copied_if_present(const FieldDescriptor* fd) {
  return !fd->is_repeated() && !fd->is_required() && fd->has_presence();
}

// The variables of a field of the request, each one only where the
// templates of the field's copy use it. The field's name as written names
// it in comments and log text; accessors are spelled as protoc's C++
// generator spells them (lower case, keywords suffixed with "_"). A string
// field with private accessors is reached by reflection instead, and so is
// presence without a public has_ accessor.
Printer::Variables field_variables(const FieldDescriptor* fd) {
  const bool hidden = has_private_accessors(fd);
  const bool guarded = copied_if_present(fd);
  const bool reflected_presence =
      guarded && (hidden || !has_public_has_accessor(fd));
  Printer::Variables vars = {{"field_name", fd->name()}};
  const std::string field_ref =
      hidden || reflected_presence
          ? "req->GetDescriptor()->FindFieldByNumber(" +
                std::to_string(fd->number()) + ")"
          : std::string();
  const std::string accessor =
      hidden ? std::string() : google::protobuf::compiler::cpp::FieldName(fd);
  if (fd->is_repeated()) {
    vars.Add("size", hidden ? "req->GetReflection()->FieldSize(*req, " +
                                  field_ref + ")"
                            : "req->" + accessor + "_size()");
  }
  if (guarded) {
    vars.Add("has", reflected_presence
                        ? "req->GetReflection()->HasField(*req, " +
                              field_ref + ")"
                        : "req->has_" + accessor + "()");
  }
  if (!field_ref.empty()) vars.Add("field_ref", field_ref);
  if (!hidden) vars.Add("accessor", accessor);
  return vars;
}

// Whether the statements printed for a field call accessors that protoc
// declares deprecated: those of a field marked deprecated, which every
// release from 3.12 on declares so, unless it is reached through reflection.
bool uses_deprecated_accessors(const FieldDescriptor* fd) {
  return fd->options().deprecated() && !has_private_accessors(fd);
}

// Prints what `print` prints, within kDeprecatedUse when it calls deprecated
// accessors.
template <typename Print>
void print_use(Printer* printer, bool deprecated, const Print& print) {
  if (!deprecated) {
    print();
    return;
  }
  printer->Emit(kDeprecatedUse, {{"use", print}});
}

// The statement that copies one element of an item field.
const Template& item_copy(const FieldDescriptor* fd) {
  if (has_private_accessors(fd)) return kItemCopyReflection;
  if (fd->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
    return kItemCopyMessage;
  }
  return kItemCopyValue;
}

// Prints the first item field's part: the slice that this sub-channel gets,
// once every item field has been found to hold as many items, and the
// sub-request it goes into. It stands within the first field's statements,
// which are bracketed already when that field is deprecated.
void print_item_slice(Printer* printer, const FieldList& in_item_fields) {
  const bool in_bracket = uses_deprecated_accessors(in_item_fields.front());
  printer->Emit(kItemSlice, {{"size_checks", [&] {
                  for (size_t i = 1; i < in_item_fields.size(); ++i) {
                    const FieldDescriptor* fd = in_item_fields[i];
                    print_use(printer,
                              !in_bracket && uses_deprecated_accessors(fd),
                              [&] {
                                printer->Emit(kItemSizeCheck,
                                              field_variables(fd));
                              });
                  }
                }}});
}

// Prints the statement that copies one shared field whole.
void print_shared_copy(Printer* printer, const FieldDescriptor* fd) {
  const bool hidden = has_private_accessors(fd);
  if (hidden && fd->is_repeated()) {
    printer->Emit(kSharedCopyEach,
                  {{"statement", [&] { printer->Emit(kItemCopyReflection); }}});
  } else if (hidden) {
    printer->Emit(kSharedSetReflection);
  } else if (fd->is_map()) {
    printer->Emit(kSharedAssignMap);
  } else if (fd->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE ||
             fd->is_repeated()) {
    printer->Emit(kSharedCopyWhole);
  } else {
    printer->Emit(kSharedSet);
  }
}

// The slot of a function's body: its trace scope, which `body` continues.
template <typename Body>
auto traced(Printer* printer, const Template& trace_scope,
            const char* function, Body body) {
  return [printer, &trace_scope, function, body] {
    return printer->Emit(trace_scope,
                         {{"function", function}, {"body", body}});
  };
}

}  // namespace

// Prints the call mapper and response merger classes into the header.
bool ZebCodeGenerator::generate_torvel_serving_stub_head(
    Printer* printer, const ServiceDescriptor* descriptor, std::string* error,
    const std::string& service_name, const std::string& class_name) const {
  const MethodDescriptor* md = checked_inference_method(descriptor, error);
  if (md == nullptr) {
    return false;
  }
  FieldList in_shared_fields;
  FieldList in_item_fields;
  if (!split_request_fields(descriptor, md, &in_shared_fields, &in_item_fields,
                            error)) {
    return false;
  }
  return printer->Emit(
             kCallMapper,
             {{"name", class_name},
              {"export", printer->values().export_macro()},
              {"default_map",
               traced(printer, kMapTraceScope, "default_map",
                      [&] {
                        return generate_torvel_serving_stub_default_map(
                            printer, descriptor, error, service_name,
                            class_name);
                      })},
              {"sub_package_map",
               traced(printer, kMapTraceScope, "sub_map",
                      [&] {
                        return generate_torvel_serving_stub_package_map(
                            printer, descriptor, error, service_name,
                            class_name, in_shared_fields, in_item_fields);
                      })},
              {"map",
               [&] {
                 printer->Emit(in_item_fields.empty() ? kMapDefaultOnly
                                                      : kMapDispatch);
               }},
              {"private_section",
               [&] {
                 if (md->input_type()->extension_range_count() > 0) {
                   printer->Emit(kPrivateSection);
                 }
               }}}) &&
         printer->Emit(
             kResponseMerger,
             {{"name", class_name},
              {"export", printer->values().export_macro()},
              {"default_merge",
               traced(printer, kMergeTraceScope, "default_merge",
                      [&] {
                        return generate_torvel_serving_stub_default_merger(
                            printer, descriptor, error, service_name,
                            class_name);
                      })},
              {"sub_package_merge",
               traced(printer, kMergeTraceScope, "sub_merge", [&] {
                 return generate_torvel_serving_stub_package_merger(
                     printer, descriptor, error, service_name, class_name);
               })}});
}

// Prints the body of default_map: the whole request on sub-channel 0.
bool ZebCodeGenerator::generate_torvel_serving_stub_default_map(
    Printer* printer, const ServiceDescriptor* /*descriptor*/,
    std::string* /*error*/, const std::string& /*service_name*/,
    const std::string& /*class_name*/) const {
  return printer->Emit(kDefaultMap);
}

// Prints the body of sub_package_map: item slices plus shared fields.
bool ZebCodeGenerator::generate_torvel_serving_stub_package_map(
    Printer* printer, const ServiceDescriptor* descriptor, std::string* error,
    const std::string& /*service_name*/, const std::string& /*class_name*/,
    FieldList& in_shared_fields, FieldList& in_item_fields) const {
  const MethodDescriptor* md = checked_inference_method(descriptor, error);
  if (md == nullptr) {
    return false;
  }
  const auto item_fields = [&] {
    for (const FieldDescriptor* fd : in_item_fields) {
      const Printer::Variables vars = field_variables(fd);
      const Printer::WithVars field(printer, vars);
      const auto copies = [&] {
        printer->Emit(
            kItemCopies,
            {{"slice",
              [&] {
                if (fd == in_item_fields.front()) {
                  print_item_slice(printer, in_item_fields);
                }
              }},
             {"copy", [&] { printer->Emit(item_copy(fd)); }}});
      };
      printer->Emit(kItemField, {{"items", [&] {
                      print_use(printer, uses_deprecated_accessors(fd), copies);
                    }}});
    }
  };
  const auto shared_fields = [&] {
    for (const FieldDescriptor* fd : in_shared_fields) {
      const Printer::Variables vars = field_variables(fd);
      const Printer::WithVars field(printer, vars);
      const auto copy = [&] {
        if (!copied_if_present(fd)) {
          print_shared_copy(printer, fd);
          return;
        }
        printer->Emit(kIfPresent, {{"statement", [&] {
                        print_shared_copy(printer, fd);
                      }}});
      };
      printer->Emit(kSharedField, {{"copy", [&] {
                      print_use(printer, uses_deprecated_accessors(fd), copy);
                    }}});
    }
  };
  return printer->Emit(
      kPackageMap,
      {{"input_name", printer->values().class_name(md->input_type())},
       {"item_fields", item_fields},
       {"fetch_without_items",
        [&] {
          if (in_item_fields.empty()) printer->Emit(kFetchWithoutItems);
        }},
       {"shared_fields", shared_fields},
       {"copy_extensions", [&] {
          if (md->input_type()->extension_range_count() > 0) {
            printer->Emit(kCopyExtensions);
          }
        }}});
}

// Prints the body of default_merge.
bool ZebCodeGenerator::generate_torvel_serving_stub_default_merger(
    Printer* printer, const ServiceDescriptor* /*descriptor*/,
    std::string* /*error*/, const std::string& /*service_name*/,
    const std::string& /*class_name*/) const {
  return printer->Emit(kMergeBody);
}

// Prints the body of sub_package_merge: the merge of default_merge, whatever
// the package size.
bool ZebCodeGenerator::generate_torvel_serving_stub_package_merger(
    Printer* printer, const ServiceDescriptor* descriptor, std::string* error,
    const std::string& service_name, const std::string& class_name) const {
  return generate_torvel_serving_stub_default_merger(
      printer, descriptor, error, service_name, class_name);
}

// Prints the stub registration into the source.
bool ZebCodeGenerator::generate_torvel_serving_stub_body(
    Printer* printer, const ServiceDescriptor* descriptor, std::string* error,
    const std::string& /*service_name*/, const std::string& class_name) const {
  MethodList methods;
  if (!checked_service_methods(descriptor, &methods, error)) {
    return false;
  }
  // Request and response types come from the first declared method.
  const MethodDescriptor* md = methods[0];
  return printer->Emit(
      kStubRegistration,
      {{"name", class_name},
       {"input_name", printer->values().class_name(md->input_type())},
       {"output_name", printer->values().class_name(md->output_type())},
       {"fullname", descriptor->full_name()}});
}

}  // namespace zeb_codegen
