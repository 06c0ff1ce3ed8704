/*
 * Hands out the address of the server class's shared instance.
 */
#include "team_a/ranker.h"

#include "acme/rank/rank.zeb.pb.h"

namespace team_a {

google::protobuf::Service* server() {
  return &acme::rank::RankServiceImpl::instance();
}

}  // namespace team_a
