// The inserted flavour of rank.proto in one binary with the cc_proto_library
// of rank.proto, named by the binary or (ZEB_MESSAGE_USERS) under libraries
// that use rank.proto's messages and those of a .proto importing it: the
// server class serves, the stub splits and merges, and it serves a request
// that the other library built, whose descriptors are the generated pool's.
#include <google/protobuf/descriptor.h>

#include "acme/rank/rank.pb.h"
#ifdef ZEB_MESSAGE_USERS
#include "serving/message_users.h"
#endif
#include "serving/service_check.h"

int main() {
  using servicecheck::check_service;
  check_service<acme::rank::RankServiceImpl, acme::rank::RankRequest,
                acme::rank::RankResponse>("RankService",
                                          "acme.rank.RankService");
  CHECK_EQ(acme::rank::RankRequest::descriptor(),
           google::protobuf::DescriptorPool::generated_pool()
               ->FindMessageTypeByName("acme.rank.RankRequest"));
#ifdef ZEB_MESSAGE_USERS
  const acme::board::Board board =
      boarduser::board("b", rankuser::request(4, "v"));
  const acme::rank::RankRequest& request = board.request();
  CHECK_EQ(acme::board::Board::descriptor()->field(1)->message_type(),
           acme::rank::RankRequest::descriptor());
#else
  const acme::rank::RankRequest request =
      servicecheck::request_of<acme::rank::RankRequest>(4);
#endif
  servicecheck::EchoInferService<acme::rank::RankRequest,
                                 acme::rank::RankResponse>
      backend;
  kelvo::torvel_serving::predictor::InferServiceManager::instance().set(
      "RankService", &backend);
  kelvo::rpc::Controller cntl;
  acme::rank::RankResponse response;
  int done_runs = 0;
  acme::rank::RankServiceImpl::instance().inference(
      &cntl, &request, &response,
      google::protobuf::NewCallback(+[](int* runs) { ++*runs; }, &done_runs));
  CHECK_EQ(done_runs, 1);
  CHECK_EQ(response.items_size(), 4);
  kelvo::torvel_serving::predictor::InferServiceManager::instance().clear();
  std::printf("%s\n", servicecheck::failures == 0 ? "PASS" : "FAIL");
  return servicecheck::failures == 0 ? 0 : 1;
}
