// Each emitter reports its own failure, as its contract asks, though the
// driver checks every service before any emitter runs: called on a service
// the checks refuse, an emitter fails with the check's error. Only these
// calls reach those branches.
#include <functional>
#include <string>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <gtest/gtest.h>

#include "zeb_code_generator.h"
#include "zeb_option.pb.h"

namespace zeb_codegen {
namespace {

using google::protobuf::DescriptorPool;
using google::protobuf::FileDescriptor;
using google::protobuf::FileDescriptorProto;
using google::protobuf::ServiceDescriptor;

// u.proto: message M, message P (a pack_on field that is not repeated),
// service NoInference (debug only), service BadPack (inference and debug of
// P), no source info.
const FileDescriptor* build(DescriptorPool* pool) {
  FileDescriptorProto file;
  file.set_name("u.proto");
  file.set_package("u");
  auto* m = file.add_message_type();
  m->set_name("M");
  auto* p = file.add_message_type();
  p->set_name("P");
  auto* field = p->add_field();
  field->set_name("x");
  field->set_number(1);
  field->set_label(google::protobuf::FieldDescriptorProto::LABEL_OPTIONAL);
  field->set_type(google::protobuf::FieldDescriptorProto::TYPE_INT32);
  // The option marks x for packing while the label above keeps it singular. Descriptor building
  // accepts the pair, so only the plugin's own check can refuse message P.
  field->mutable_options()->SetExtension(zeb::pack_on, true);
  auto* no_inference = file.add_service();
  no_inference->set_name("NoInference");
  auto* debug = no_inference->add_method();
  debug->set_name("debug");
  // The leading dot makes the name absolute: it is looked up as u.M without searching the
  // enclosing scopes.
  debug->set_input_type(".u.M");
  debug->set_output_type(".u.M");
  auto* bad_pack = file.add_service();
  bad_pack->set_name("BadPack");
  // BadPack has both required method names, so the method checks cannot be what refuses it; what
  // remains is the field x of its inference request.
  for (const char* name : {"inference", "debug"}) {
    auto* method = bad_pack->add_method();
    method->set_name(name);
    method->set_input_type(".u.P");
    method->set_output_type(".u.M");
  }
  // BuildFile returns null if the file is invalid, and the caller asserts on that. The descriptors
  // belong to the pool, so the pool must outlive each use of them.
  return pool->BuildFile(file);
}

using Emit = std::function<bool(const ZebCodeGenerator&, Printer*,
                                const ServiceDescriptor*, std::string*)>;

// Each case calls one emitter directly on one of the two refused services and expects false
// together with the full error text. The lambdas give emitters of differing signatures the common
// shape of Emit, so one loop can run them all.
TEST(Emitters, FailWithTheCheckErrorOnAServiceTheChecksRefuse) {
  DescriptorPool pool;
  const FileDescriptor* file = build(&pool);
  ASSERT_NE(file, nullptr);
  // Shared by the three cases whose expected error concerns the pair of methods. The two stub
  // cases on NoInference expect a different text, about the inference method alone. Errors are
  // compared whole, so a change of wording in the plugin has to be repeated here.
  const std::string methods_error =
      "Service can only contains two methods: inferend, debug -- u.proto: "
      "service u.NoInference has methods: debug; missing: inference; "
      "expected exactly: inference, debug";
  const struct {
    const char* emitter;
    // Has to name a service that build() adds, because FindServiceByName returns null for any
    // other name.
    const char* service;
    Emit emit;
    std::string error;
  } cases[] = {
      {"server head", "NoInference",
       [](const ZebCodeGenerator& g, Printer* p, const ServiceDescriptor* s,
          std::string* e) {
         return g.generate_torvel_serving_head(p, s, e, "", "NoInference");
       },
       methods_error},
      {"server body", "NoInference",
       [](const ZebCodeGenerator& g, Printer* p, const ServiceDescriptor* s,
          std::string* e) {
         return g.generate_torvel_serving_body(p, s, e, "", "NoInference");
       },
       methods_error},
      {"stub registration", "NoInference",
       [](const ZebCodeGenerator& g, Printer* p, const ServiceDescriptor* s,
          std::string* e) {
         return g.generate_torvel_serving_stub_body(p, s, e, "", "NoInference");
       },
       methods_error},
      {"stub classes", "NoInference",
       [](const ZebCodeGenerator& g, Printer* p, const ServiceDescriptor* s,
          std::string* e) {
         return g.generate_torvel_serving_stub_head(p, s, e, "", "NoInference");
       },
       "not found inference method! -- u.proto: service u.NoInference has "
       "methods: debug; expected exactly: inference, debug"},
      {"sub-package map", "NoInference",
       [](const ZebCodeGenerator& g, Printer* p, const ServiceDescriptor* s,
          std::string* e) {
         // Empty lists are enough here: the expected error is about the inference method and
         // mentions no field.
         FieldList shared;
         FieldList items;
         return g.generate_torvel_serving_stub_package_map(
             p, s, e, "", "NoInference", shared, items);
       },
       "not found inference method! -- u.proto: service u.NoInference has "
       "methods: debug; expected exactly: inference, debug"},
      {"stub classes", "BadPack",
       [](const ZebCodeGenerator& g, Printer* p, const ServiceDescriptor* s,
          std::string* e) {
         // The same emitter as in the NoInference case above, but this service has an inference
         // method, so the expected failure moves on to the request's field x.
         return g.generate_torvel_serving_stub_head(p, s, e, "", "BadPack");
       },
       "Pack fields must be repeated, field: x -- u.proto: field x of message "
       "u.P, the inference request of service u.BadPack, is not repeated: "
       "make it repeated or remove (zeb.pack_on)"},
  };
  const ZebCodeGenerator generator;
  for (const auto& c : cases) {
    // Both strings are new for each case, so an error left by one emitter cannot satisfy the
    // comparison for the next.
    std::string text;
    std::string error;
    // Starts as true so that the false expected below can only come from the emitter.
    bool ok = true;
    {
      // The printer is given pointers to the stream and the values, so it is declared last and
      // destroyed first. The text it wrote is not compared: the test says nothing about output
      // produced before a failure.
      google::protobuf::io::StringOutputStream stream(&text);
      FileValues values(file);
      Printer printer(&stream, &values);
      ok = c.emit(generator, &printer, file->FindServiceByName(c.service),
                  &error);
    }
    EXPECT_FALSE(ok) << c.emitter << ", " << c.service;
    EXPECT_EQ(error, c.error) << c.emitter << ", " << c.service;
  }
}

}  // namespace
}  // namespace zeb_codegen
