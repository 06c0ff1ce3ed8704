// Two packages with a zeb_cc_proto_library of their own over rank_proto, and
// a library on rank.proto's cc_proto_library, in one binary: one compilation
// of the plugin's files and of the messages serves them all, and the service
// registers once.
#include <google/protobuf/descriptor.h>

#include "acme/rank/rank.zeb.pb.h"
#include "serving/message_users.h"
#include "serving/service_check.h"
#include "team_a/ranker.h"
#include "team_b/ranker.h"

int main() {
  using acme::rank::RankServiceImpl;
  CHECK_EQ(kelvo::torvel_serving::predictor::FormatServiceManager::instance()
               .registrations(), 1);
  CHECK_EQ(team_a::server(), team_b::server());
  CHECK_EQ(team_a::server(), &RankServiceImpl::instance());
  servicecheck::check_service<RankServiceImpl, acme::rank::RankRequest,
                              acme::rank::RankResponse>(
      "RankService", "acme.rank.RankService");

  // A request of the cc_proto_library user's, served by one team's server.
  const acme::rank::RankRequest request = rankuser::request(4, "v");
  CHECK_EQ(request.GetDescriptor(),
           RankServiceImpl::descriptor()->FindMethodByName("inference")
               ->input_type());
  servicecheck::EchoInferService<acme::rank::RankRequest,
                                 acme::rank::RankResponse>
      backend;
  kelvo::torvel_serving::predictor::InferServiceManager::instance().set(
      "RankService", &backend);
  kelvo::rpc::Controller cntl;
  acme::rank::RankResponse response;
  int done_runs = 0;
  team_b::server()->CallMethod(
      RankServiceImpl::descriptor()->FindMethodByName("inference"), &cntl,
      &request, &response,
      google::protobuf::NewCallback(+[](int* runs) { ++*runs; }, &done_runs));
  CHECK_EQ(done_runs, 1);
  CHECK_EQ(response.items_size(), 4);
  kelvo::torvel_serving::predictor::InferServiceManager::instance().clear();

  std::printf("%s\n", servicecheck::failures == 0 ? "PASS" : "FAIL");
  return servicecheck::failures == 0 ? 0 : 1;
}
