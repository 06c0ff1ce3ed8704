// The main.cpp of docs/bazel.md: the plugin's classes for rank.proto,
// constructed. Against the test doubles, the registry holds the server
// class and the stub's entry from start-up.
#include <iostream>

#include "acme/rank/rank.zeb.pb.h"  // includes acme/rank/rank.pb.h
#include "factory.h"                // the serving SDK's stub registry
#include "stub.h"                   // the serving SDK's stub

int main() {
  using acme::rank::RankRequest;
  using acme::rank::RankResponse;
  kelvo::torvel_serving::sdk_cpp::Stub stub(&RankRequest::default_instance(),
                                            &RankResponse::default_instance());
  acme::rank::RankService_StubCallMapper mapper(/*package_size=*/2, &stub);
  acme::rank::RankService_StubResponseMerger merger(/*package_size=*/2, &stub);
  acme::rank::RankServiceImpl& server = acme::rank::RankServiceImpl::instance();
  const bool registered = kelvo::torvel_serving::sdk_cpp::StubFactory::find(
                              "acme.rank.RankService") != nullptr;
  std::cout << "serving " << server.GetDescriptor()->full_name()
            << (registered ? ", stub registered" : ", stub NOT registered")
            << "\n";
  return registered ? 0 : 1;
}
