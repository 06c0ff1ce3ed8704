// What a service must satisfy before any of its text is printed, and the
// error messages that say what is wrong and where. The emitters run the same
// checks on their own; the driver runs them all first, for every service.
#ifndef ZEB_PREDICTOR_SRC_CHECKS_H_
#define ZEB_PREDICTOR_SRC_CHECKS_H_

#include <string>
#include <vector>

#include <google/protobuf/descriptor.h>

#include "util.h"

namespace zeb_codegen {

// "demo/echo.proto:12:3" from the request's source info; the file name alone
// when the request carries none.
template <typename DescriptorT>
std::string where(const DescriptorT* descriptor) {
  std::string text(descriptor->file()->name());
  google::protobuf::SourceLocation location;
  if (descriptor->GetSourceLocation(&location)) {
    text += ":" + std::to_string(location.start_line + 1) + ":" +
            std::to_string(location.start_column + 1);
  }
  return text;
}

// Appends `message` to `*errors` as a line of its own.
void add_error(std::string* errors, const std::string& message);

// The service's methods; false with the error text set unless they are
// exactly inference and debug.
bool checked_service_methods(const google::protobuf::ServiceDescriptor* service,
                             MethodList* methods, std::string* error);

// The service's method named "inference"; null with the error text set when
// there is none.
const google::protobuf::MethodDescriptor* checked_inference_method(
    const google::protobuf::ServiceDescriptor* service, std::string* error);

// Sorts the fields of the request of `inference` (or of another method,
// whose request the checks look at too) into shared fields and item fields
// (pack_on), in declaration order. False with every misplaced pack_on
// reported, on a field or on an extension of the request that the
// service's file sees, when any cannot be an item field.
bool split_request_fields(const google::protobuf::ServiceDescriptor* service,
                          const google::protobuf::MethodDescriptor* inference,
                          FieldList* in_shared_fields,
                          FieldList* in_item_fields, std::string* error);

// Every check of one flagged service, in the order its blocks would meet
// them; all problems are appended to `*errors`.
void check_service(const google::protobuf::ServiceDescriptor* service,
                   bool generate_impl, bool generate_stub, std::string* errors);

// A service whose option asks for code, and what it asks for.
struct FlaggedService {
  const google::protobuf::ServiceDescriptor* service;
  bool generate_impl;
  bool generate_stub;
};

// The services of `file` that ask for code, in declaration order; false with
// "get descriptor failed" when a service descriptor is missing.
bool flagged_services(const google::protobuf::FileDescriptor* file,
                      std::vector<FlaggedService>* services,
                      std::string* error);

// Appends one error per clash to `*errors`: where a generated class name
// equals a name that protoc's C++ generator or this plugin already puts in
// the same namespace: messages, enums and their values, services, extensions, in this
// file and the files of its package that it imports; when, under
// cc_generic_services, protoc's own service class or stub of a flagged
// service clashes with such a name; and when a flagged service is named like
// a member of its service class.
void check_generated_names(const google::protobuf::FileDescriptor* file,
                           const std::vector<FlaggedService>& services,
                           std::string* errors);

}  // namespace zeb_codegen

#endif  // ZEB_PREDICTOR_SRC_CHECKS_H_
