// A user's file on lib_a/a.proto's library alone, which imports the marked
// lib_b/b.proto and the unmarked msgs/item.proto: it includes both marked
// headers, serves a call and splits a request through each service's
// classes, and puts a b.proto message into an a.proto one.
#ifdef ZEB_STANDALONE
#include "lib_a/a.zeb.pb.h"
#include "lib_b/b.zeb.pb.h"
#else
#include "lib_a/a.pb.h"
#include "lib_b/b.pb.h"
#endif
#include "serving/service_check.h"

int main() {
  using servicecheck::check_service;
  check_service<acme::a::AServiceImpl, acme::a::ARequest, acme::a::AResponse>(
      "AService", "acme.a.AService");
  check_service<acme::b::BServiceImpl, acme::b::BRequest, acme::b::BResponse>(
      "BService", "acme.b.BService");
  acme::a::ARequest request;
  request.mutable_b()->add_items()->set_text("b");
  CHECK_EQ(request.b().GetDescriptor(),
           acme::b::BServiceImpl::descriptor()
               ->FindMethodByName("inference")
               ->input_type());
  std::printf("%s\n", servicecheck::failures == 0 ? "PASS" : "FAIL");
  return servicecheck::failures == 0 ? 0 : 1;
}
