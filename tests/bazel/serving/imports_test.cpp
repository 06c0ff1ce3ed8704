// A marked file whose messages import those of another marked file, both
// through the rule in one binary, in each flavour: both services serve,
// split and merge, and the importer's message carries the imported one.
#ifdef ZEB_STANDALONE
#include "acme/board/score.zeb.pb.h"
#include "acme/rank/rank.zeb.pb.h"
#else
#include "acme/board/score.pb.h"
#include "acme/rank/rank.pb.h"
#endif
#include "serving/service_check.h"

int main() {
  using servicecheck::check_service;
  CHECK_EQ(kelvo::torvel_serving::predictor::FormatServiceManager::instance()
               .registrations(),
           3);
  check_service<acme::board::ScoreServiceImpl, acme::board::ScoreRequest,
                acme::board::ScoreResponse>("ScoreService",
                                            "acme.board.ScoreService");
  check_service<acme::rank::RankServiceImpl, acme::rank::RankRequest,
                acme::rank::RankResponse>("RankService",
                                          "acme.rank.RankService");
  acme::board::ScoreRequest score;
  score.mutable_rank()->set_user("u");
  CHECK_EQ(score.rank().GetDescriptor(),
           acme::rank::RankServiceImpl::descriptor()
               ->FindMethodByName("inference")
               ->input_type());
  std::printf("%s\n", servicecheck::failures == 0 ? "PASS" : "FAIL");
  return servicecheck::failures == 0 ? 0 : 1;
}
