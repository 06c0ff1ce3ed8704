/*
 * Gives callers a pointer to the shared server instance, unowned.
 */
#include "team_b/ranker.h"

#include "acme/rank/rank.zeb.pb.h"

namespace team_b {

google::protobuf::Service* server() {
  return &acme::rank::RankServiceImpl::instance();
}

}  // namespace team_b
