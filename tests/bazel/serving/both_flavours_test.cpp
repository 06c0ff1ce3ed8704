// One binary with the plugin's classes of rank.proto (ZEB_STANDALONE: its
// own files; otherwise the inserted header), a library that uses rank.proto's
// messages through its cc_proto_library, and one on a .proto importing
// rank.proto: one compilation of rank.pb.cc serves them all. The server
// class serves a request built by the other library, the registered stub
// splits and merges, and the descriptors are the generated pool's own.
#include <google/protobuf/descriptor.h>

#ifdef ZEB_STANDALONE
#include "acme/rank/legacy.zeb.pb.h"
#include "acme/rank/rank.zeb.pb.h"
#else
#include "acme/rank/legacy.pb.h"
#include "acme/rank/rank.pb.h"
#endif
#include "serving/message_users.h"
#include "serving/service_check.h"

int main() {
  using servicecheck::check_service;
  check_service<acme::rank::RankServiceImpl, acme::rank::RankRequest,
                acme::rank::RankResponse>("RankService",
                                          "acme.rank.RankService");
  check_service<acme::rank::LegacyServiceImpl, acme::rank::LegacyRequest,
                acme::rank::LegacyResponse>("LegacyService",
                                            "acme.rank.LegacyService");

  const google::protobuf::DescriptorPool* pool =
      google::protobuf::DescriptorPool::generated_pool();
  CHECK_EQ(acme::rank::RankRequest::descriptor(),
           pool->FindMessageTypeByName("acme.rank.RankRequest"));
  CHECK_EQ(acme::rank::RankServiceImpl::descriptor()->file(),
           acme::rank::RankRequest::descriptor()->file());
  CHECK_EQ(acme::board::Board::descriptor()->field(1)->message_type(),
           acme::rank::RankRequest::descriptor());

  // A request built by one library, put on a board by the other, served by
  // the server class.
  const acme::board::Board board =
      boarduser::board("b", rankuser::request(4, "v"));
  servicecheck::EchoInferService<acme::rank::RankRequest,
                                 acme::rank::RankResponse>
      backend;
  kelvo::torvel_serving::predictor::InferServiceManager::instance().set(
      "RankService", &backend);
  kelvo::rpc::Controller cntl;
  acme::rank::RankResponse response;
  int done_runs = 0;
  acme::rank::RankServiceImpl::instance().inference(
      &cntl, &board.request(), &response,
      google::protobuf::NewCallback(+[](int* runs) { ++*runs; }, &done_runs));
  CHECK_EQ(done_runs, 1);
  CHECK_EQ(cntl.Failed(), false);
  CHECK_EQ(response.items_size(), 4);
  kelvo::torvel_serving::predictor::InferServiceManager::instance().clear();

  std::printf("%s\n", servicecheck::failures == 0 ? "PASS" : "FAIL");
  return servicecheck::failures == 0 ? 0 : 1;
}
