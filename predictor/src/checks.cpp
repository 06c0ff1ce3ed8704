#include "checks.h"

#include <algorithm>
#include <functional>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "protobuf_compat.h"
#include "util.h"
#include "zeb_option.pb.h"

namespace zeb_codegen {

namespace {

using google::protobuf::Descriptor;
using google::protobuf::EnumDescriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;
using google::protobuf::MethodDescriptor;
using google::protobuf::ServiceDescriptor;
namespace cpp = google::protobuf::compiler::cpp;

const char kMethodSet[] = "Service can only contains two methods: inferend, debug";
const char kExpectedMethods[] = "expected exactly: inference, debug";

// Each fixed message is kept whole at the start; what follows says where.
std::string located(const std::string& message, const std::string& place,
                    const std::string& detail) {
  return message + " -- " + place + ": " + detail;
}

std::string method_list(const ServiceDescriptor* service) {
  if (service->method_count() == 0) return "has no methods";
  std::string names = "has methods: ";
  for (int i = 0; i < service->method_count(); ++i) {
    if (i > 0) names += ", ";
    names += std::string(service->method(i)->name());
  }
  return names;
}

// "inference(demo.EchoRequest) returns (demo.EchoResponse)"
std::string signature(const MethodDescriptor* method) {
  return std::string(method->name()) + "(" +
         std::string(method->input_type()->full_name()) + ") returns (" +
         std::string(method->output_type()->full_name()) + ")";
}

std::string service_label(const ServiceDescriptor* service) {
  return "service " + std::string(service->full_name());
}

// "field ids of message demo.Req, the inference request of service
// demo.S," (an extension by its full name, the message it extends).
std::string request_label(const FieldDescriptor* field,
                          const MethodDescriptor* method) {
  const std::string what =
      field->is_extension() ? "extension " + std::string(field->full_name())
                            : "field " + std::string(field->name());
  const std::string request =
      method->name() == "inference"
          ? "the inference request of "
          : "the request of method " + std::string(method->name()) + " of ";
  return what + " of message " +
         std::string(field->containing_type()->full_name()) + ", " + request +
         service_label(method->service()) + ",";
}

// Whether `file` is `from` or one of the files it imports, directly or not.
bool sees(const FileDescriptor* from, const FileDescriptor* file,
          std::set<const FileDescriptor*>* seen) {
  if (from == file) return true;
  if (!seen->insert(from).second) return false;
  for (int i = 0; i < from->dependency_count(); ++i) {
    if (sees(from->dependency(i), file, seen)) return true;
  }
  return false;
}

// The extensions of `request` with pack_on that `file` sees (declared in it
// or in a file it imports), by number: only the message's own fields are
// split. Those of files it does not import are left to their own run.
FieldList packed_extensions(const Descriptor* request,
                            const FileDescriptor* file) {
  FieldList packed;
  if (request->extension_range_count() == 0) return packed;
  std::vector<const FieldDescriptor*> all;
  file->pool()->FindAllExtensions(request, &all);
  for (const FieldDescriptor* ext : all) {
    std::set<const FileDescriptor*> seen;
    if (ext->options().GetExtension(zeb::pack_on) &&
        sees(file, ext->file(), &seen)) {
      packed.push_back(ext);
    }
  }
  std::sort(packed.begin(), packed.end(),
            [](const FieldDescriptor* a, const FieldDescriptor* b) {
              return a->number() < b->number();
            });
  return packed;
}

bool is_lite(const FileDescriptor* file) {
  return file->options().optimize_for() ==
         google::protobuf::FileOptions::LITE_RUNTIME;
}

// The stub registers one request and one response type for both methods.
void check_debug_signature(const ServiceDescriptor* service,
                           std::string* errors) {
  const MethodDescriptor* inference = find_method(service, "inference");
  const MethodDescriptor* debug = find_method(service, "debug");
  if (inference->input_type() == debug->input_type() &&
      inference->output_type() == debug->output_type()) {
    return;
  }
  add_error(errors,
            located("Stub of " + service_label(service) +
                        " needs inference and debug to take and return the "
                        "same types",
                    where(debug),
                    signature(inference) + ", but " + signature(debug)));
}

// The server, the split and the merger handle one request and one
// response per call; a streaming method would be served as if unary.
void check_not_streaming(const ServiceDescriptor* service,
                         std::string* errors) {
  for (const char* name : {"inference", "debug"}) {
    const MethodDescriptor* method = find_method(service, name);
    if (method == nullptr ||
        (!method->client_streaming() && !method->server_streaming())) {
      continue;
    }
    std::string what = "its request and its response";
    if (!method->server_streaming()) what = "its request";
    if (!method->client_streaming()) what = "its response";
    add_error(errors,
              located("Streaming methods can not be served, method: " +
                          std::string(name),
                      where(method),
                      "method " + std::string(name) + " of " +
                          service_label(service) + " streams " + what +
                          "; the server and the stub take one request and "
                          "give one response: remove stream"));
  }
}

}  // namespace

void add_error(std::string* errors, const std::string& message) {
  if (!errors->empty()) *errors += "\n";
  *errors += message;
}

bool checked_service_methods(const ServiceDescriptor* service,
                             MethodList* methods, std::string* error) {
  *methods = service_methods(service);
  if (valid_service_method(*methods)) return true;
  std::string detail = service_label(service) + " " + method_list(service);
  std::string missing;
  for (const char* name : {"inference", "debug"}) {
    if (find_method(service, name) == nullptr) {
      missing += missing.empty() ? name : std::string(", ") + name;
    }
  }
  std::string extra;
  for (const MethodDescriptor* method : *methods) {
    if (method->name() != "inference" && method->name() != "debug") {
      extra += (extra.empty() ? "" : ", ") + std::string(method->name());
    }
  }
  if (!missing.empty()) detail += "; missing: " + missing;
  if (!extra.empty()) detail += "; extra: " + extra;
  *error = located(kMethodSet, where(service),
                   detail + "; " + kExpectedMethods);
  return false;
}

const MethodDescriptor* checked_inference_method(
    const ServiceDescriptor* service, std::string* error) {
  const MethodDescriptor* md = find_method(service, "inference");
  if (md == nullptr) {
    *error = located("not found inference method!", where(service),
                     service_label(service) + " " + method_list(service) +
                         "; " + kExpectedMethods);
  }
  return md;
}

bool split_request_fields(const ServiceDescriptor* service,
                          const MethodDescriptor* inference,
                          FieldList* in_shared_fields,
                          FieldList* in_item_fields, std::string* error) {
  const Descriptor* request = inference->input_type();
  in_item_fields->reserve(in_item_fields->size() + request->field_count());
  in_shared_fields->reserve(in_shared_fields->size() + request->field_count());
  bool ok = true;
  for (int i = 0; i < request->field_count(); ++i) {
    const FieldDescriptor* fd = request->field(i);
    // Never null below field_count(): kept as the failure that the stub's
    // contract names for a missing field descriptor.
    if (fd == nullptr) {
      add_error(error, "invalid fd at: " + std::to_string(i));
      return false;
    }
    if (!fd->options().GetExtension(zeb::pack_on)) {
      in_shared_fields->push_back(fd);
    } else if (fd->is_map()) {
      add_error(error, located("Pack fields can not be map, field: " +
                                   std::string(fd->name()),
                               where(fd),
                               request_label(fd, inference) +
                                   " is a map; a map goes whole to every "
                                   "sub-request: remove (zeb.pack_on)"));
      ok = false;
    } else if (fd->is_repeated()) {
      in_item_fields->push_back(fd);
    } else {
      add_error(error, located("Pack fields must be repeated, field: " +
                                   std::string(fd->name()),
                               where(fd),
                               request_label(fd, inference) +
                                   " is not repeated: make it repeated or "
                                   "remove (zeb.pack_on)"));
      ok = false;
    }
  }
  for (const FieldDescriptor* ext :
       packed_extensions(request, service->file())) {
    add_error(error, located("Pack fields can not be extensions, field: " +
                                 std::string(ext->name()),
                             where(ext),
                             request_label(ext, inference) +
                                 " is an extension; an extension goes whole "
                                 "to every sub-request: make it a field of "
                                 "the message or remove (zeb.pack_on)"));
    ok = false;
  }
  return ok;
}

void check_service(const ServiceDescriptor* service, bool generate_impl,
                   bool generate_stub, std::string* errors) {
  // The service class, the server and the stub all work with
  // ::google::protobuf::Message, which lite messages are not.
  const FileDescriptor* file = service->file();
  if (is_lite(file)) {
    // protoc refuses a file without the option that imports a lite file.
    const FileDescriptor* lite_import = nullptr;
    for (int i = 0; i < file->dependency_count() && !lite_import; ++i) {
      if (is_lite(file->dependency(i))) lite_import = file->dependency(i);
    }
    const std::string advice =
        lite_import == nullptr
            ? "; remove that option, or (zeb.options) from the service"
            : " and imports " + std::string(lite_import->name()) +
                  ", which sets it too, so that protoc refuses the file "
                  "without it; remove (zeb.options) from the service";
    add_error(errors,
              located("Service " + std::string(service->full_name()) +
                          " needs the full protobuf runtime",
                      where(service),
                      "its file sets optimize_for = LITE_RUNTIME" + advice));
  }
  MethodList methods;
  std::string methods_error;
  const bool methods_ok =
      checked_service_methods(service, &methods, &methods_error);
  // The same method set fails the server class first, else the stub's
  // registration, after its classes; the stub classes need inference.
  if (generate_impl && !methods_ok) add_error(errors, methods_error);
  if (generate_stub) {
    std::string error;
    const MethodDescriptor* inference =
        checked_inference_method(service, &error);
    if (inference == nullptr && !generate_impl) add_error(errors, error);
    // The item fields of every method's request, the inference request
    // first, each request once: a wrong method set hides none of them.
    const auto check_request = [&](const MethodDescriptor* method) {
      FieldList shared;
      FieldList items;
      std::string split_error;
      if (!split_request_fields(service, method, &shared, &items,
                                &split_error)) {
        add_error(errors, split_error);
      }
    };
    if (inference != nullptr) check_request(inference);
    for (size_t i = 0; i < methods.size(); ++i) {
      const Descriptor* request = methods[i]->input_type();
      bool checked =
          inference != nullptr && inference->input_type() == request;
      for (size_t j = 0; j < i && !checked; ++j) {
        checked = methods[j]->input_type() == request;
      }
      if (!checked) check_request(methods[i]);
    }
    if (inference != nullptr) {
      if (!generate_impl && !methods_ok) add_error(errors, methods_error);
      if (methods_ok) check_debug_signature(service, errors);
    }
  }
  check_not_streaming(service, errors);
}

bool flagged_services(const FileDescriptor* file,
                      std::vector<FlaggedService>* services,
                      std::string* error) {
  for (int i = 0; i < file->service_count(); ++i) {
    const ServiceDescriptor* service = file->service(i);
    // Never null below service_count(): kept as the failure that the
    // driver's contract names for a missing service descriptor.
    if (service == nullptr) {
      *error = "get descriptor failed";
      return false;
    }
    const zeb::TorvelServiceOption options =
        service->options().GetExtension(zeb::options);
    if (options.generate_impl() || options.generate_stub()) {
      services->push_back(
          {service, options.generate_impl(), options.generate_stub()});
    }
  }
  return true;
}

namespace {

using ServiceSet = std::unordered_set<const ServiceDescriptor*>;

// Names at namespace scope of one package, with what holds each; the
// description, which looks up source locations, is made only for a clash.
using NameTable =
    std::unordered_map<std::string, std::function<std::string()>>;

// What a class written for a service is, in the messages: "the call mapper"
// " of " the service.
struct ClassKind {
  const char* what;
  const char* of;
};

const ClassKind kServiceClass = {"the service class", " of "};
const ClassKind kStubClass = {"the stub class", " of "};
const ClassKind kServerClass = {"the server class", " of "};
const ClassKind kCallMapper = {"the call mapper", " of "};
const ClassKind kResponseMerger = {"the response merger", " of "};
const ClassKind kProtocServiceClass = {"the service class",
                                       " that protoc writes for "};
const ClassKind kProtocStubClass = {"the stub class",
                                    " that protoc writes for "};

struct Generated {
  std::string name;
  const ClassKind* kind;
};

// "the call mapper of service demo.EchoService"
std::string describe(const ClassKind* kind, const ServiceDescriptor* service) {
  return kind->what + (kind->of + service_label(service));
}

// The classes this plugin writes for one service: the service class and its
// stub too where protoc does not write them.
std::vector<Generated> generated_classes(const FlaggedService& flagged) {
  const std::string name(flagged.service->name());
  std::vector<Generated> classes;
  classes.reserve(5);
  if (!protobuf_compat::protoc_writes_services(flagged.service->file())) {
    classes.push_back({name, &kServiceClass});
    classes.push_back({name + "_Stub", &kStubClass});
  }
  if (flagged.generate_impl) {
    classes.push_back({name + "Impl", &kServerClass});
  }
  if (flagged.generate_stub) {
    classes.push_back({name + "_StubCallMapper", &kCallMapper});
    classes.push_back({name + "_StubResponseMerger", &kResponseMerger});
  }
  return classes;
}

// "message demo.Item (demo/item.proto:3:1)"
template <typename DescriptorT>
std::function<std::string()> declared(const char* kind,
                                      const DescriptorT* descriptor) {
  return [kind, descriptor] {
    return kind + std::string(descriptor->full_name()) + " (" +
           where(descriptor) + ")";
  };
}

void add_generated(Generated g, const ServiceDescriptor* service,
                   NameTable* names) {
  const ClassKind* kind = g.kind;
  names->emplace(std::move(g.name), [kind, service] {
    return describe(kind, service) + " (" + where(service) + ")";
  });
}

void add_enum(const EnumDescriptor* e, NameTable* names) {
  const std::string name = cpp::ClassName(e);
  names->emplace(name, declared("enum ", e));
  // Values of a nested enum are prefixed with its class name.
  const std::string prefix = e->containing_type() ? name + "_" : "";
  for (int i = 0; i < e->value_count(); ++i) {
    names->emplace(prefix + cpp::EnumValueName(e->value(i)),
                   declared("enum value ", e->value(i)));
  }
}

void add_message(const Descriptor* d, NameTable* names) {
  names->emplace(cpp::ClassName(d), declared("message ", d));
  for (int i = 0; i < d->nested_type_count(); ++i) {
    add_message(d->nested_type(i), names);
  }
  for (int i = 0; i < d->enum_type_count(); ++i) {
    add_enum(d->enum_type(i), names);
  }
}

// The classes protoc writes for a service under cc_generic_services.
void add_protoc_classes(const ServiceDescriptor* service, NameTable* names) {
  names->emplace(std::string(service->name()), declared("service ", service));
  names->emplace(std::string(service->name()) + "_Stub", [service] {
    return "the stub class of " + declared("service ", service)();
  });
}

// protoc's names of one file (its service classes only where it writes
// them, and not those of the services in `left_out`); with
// `with_generated`, also the classes this plugin wrote into the file's
// header.
void add_file(const FileDescriptor* file, bool with_generated,
              const ServiceSet& left_out,
              NameTable* names) {
  for (int i = 0; i < file->message_type_count(); ++i) {
    add_message(file->message_type(i), names);
  }
  for (int i = 0; i < file->enum_type_count(); ++i) {
    add_enum(file->enum_type(i), names);
  }
  for (int i = 0; i < file->extension_count(); ++i) {
    const FieldDescriptor* ext = file->extension(i);
    names->emplace(std::string(ext->name()), declared("extension ", ext));
  }
  const bool has_service_classes = protobuf_compat::protoc_writes_services(file);
  for (int i = 0; has_service_classes && i < file->service_count(); ++i) {
    if (!left_out.count(file->service(i))) {
      add_protoc_classes(file->service(i), names);
    }
  }
  if (!with_generated) return;
  std::vector<FlaggedService> flagged;
  std::string ignored;
  flagged_services(file, &flagged, &ignored);
  for (const FlaggedService& f : flagged) {
    for (Generated& g : generated_classes(f)) {
      add_generated(std::move(g), f.service, names);
    }
  }
}

// `file` and the files of its package that it imports, directly or not:
// their headers all reach the same namespace.
void add_package(const FileDescriptor* file, const FileDescriptor* root,
                 const ServiceSet& left_out,
                 std::set<const FileDescriptor*>* seen, NameTable* names) {
  if (!seen->insert(file).second) return;
  if (file->package() == root->package()) {
    add_file(file, file != root, left_out, names);
  }
  for (int i = 0; i < file->dependency_count(); ++i) {
    add_package(file->dependency(i), root, left_out, seen, names);
  }
}

// Members of the service class, protoc's or this plugin's: a service of one
// of these names declares a member named like its own class, which does not
// compile.
const char* const kServiceClassMembers[] = {
    "Stub", "descriptor", "GetDescriptor", "CallMethod",
    "GetRequestPrototype", "GetResponsePrototype"};

// The error when the service is named like such a member.
void check_member_name(const ServiceDescriptor* service, std::string* errors) {
  const std::string name(service->name());
  for (const char* member : kServiceClassMembers) {
    if (name != member) continue;
    add_error(errors,
              located("Service " + std::string(service->full_name()) +
                          " is named like a member of its service class",
                      where(service),
                      "the service class has a member named " + name +
                          ", which its name would clash with; rename the "
                          "service"));
    return;
  }
}

}  // namespace

void check_generated_names(const FileDescriptor* file,
                           const std::vector<FlaggedService>& services,
                           std::string* errors) {
  for (const FlaggedService& flagged : services) {
    check_member_name(flagged.service, errors);
  }
  const std::string package(file->package());
  const auto clash = [&](const Generated& g, const ServiceDescriptor* service,
                         const NameTable::const_iterator& taken) {
    add_error(errors,
              located("Generated class " +
                          (package.empty() ? "" : package + ".") + g.name +
                          " clashes with another name in its namespace",
                      where(service),
                      describe(g.kind, service) + " is named " + g.name +
                          ", as is " +
                          taken->second() + "; rename one of them"));
  };
  // protoc's classes of the flagged services, under cc_generic_services,
  // are checked against every other name first: a clash would otherwise
  // surface as a compile error in protoc's own code.
  ServiceSet protoc_classes;
  if (protobuf_compat::protoc_writes_services(file)) {
    protoc_classes.reserve(services.size());
    for (const FlaggedService& flagged : services) {
      protoc_classes.insert(flagged.service);
    }
  }
  NameTable names;
  // Every service brings up to five classes of its own, and protoc's two.
  names.reserve(7 * services.size() + 64);
  std::set<const FileDescriptor*> seen;
  add_package(file, file, protoc_classes, &seen, &names);
  for (const FlaggedService& flagged : services) {
    if (!protoc_classes.count(flagged.service)) continue;
    const std::string name(flagged.service->name());
    for (const Generated& g : {Generated{name, &kProtocServiceClass},
                               Generated{name + "_Stub", &kProtocStubClass}}) {
      const auto taken = names.find(g.name);
      if (taken != names.end()) clash(g, flagged.service, taken);
    }
    add_protoc_classes(flagged.service, &names);
  }
  for (const FlaggedService& flagged : services) {
    for (Generated& g : generated_classes(flagged)) {
      const auto taken = names.find(g.name);
      if (taken != names.end()) {
        clash(g, flagged.service, taken);
      } else {
        add_generated(std::move(g), flagged.service, &names);
      }
    }
  }
}

}  // namespace zeb_codegen
