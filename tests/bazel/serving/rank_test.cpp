// The generated classes of both marked files, built by Bazel against the
// test doubles: a call served by the server class, and a request split over
// sub-channels by the registered call mapper and merged back. Built for each
// flavour: with ZEB_STANDALONE, the plugin's own headers over the messages
// of cc_proto_library; without, the messages with the classes inserted.
#ifdef ZEB_STANDALONE
#include "acme/rank/legacy.zeb.pb.h"
#include "acme/rank/rank.zeb.pb.h"
#else
#include "acme/rank/legacy.pb.h"
#include "acme/rank/rank.pb.h"
#endif
#include "serving/service_check.h"

int main() {
  using servicecheck::check_service;
  check_service<acme::rank::RankServiceImpl, acme::rank::RankRequest,
                acme::rank::RankResponse>("RankService",
                                          "acme.rank.RankService");
  check_service<acme::rank::LegacyServiceImpl, acme::rank::LegacyRequest,
                acme::rank::LegacyResponse>("LegacyService",
                                            "acme.rank.LegacyService");
  std::printf("%s\n", servicecheck::failures == 0 ? "PASS" : "FAIL");
  return servicecheck::failures == 0 ? 0 : 1;
}
