// One team's code on the plugin's classes for rank.proto.
#ifndef ZEB_BAZEL_TEST_TEAM_A_RANKER_H_
#define ZEB_BAZEL_TEST_TEAM_A_RANKER_H_

#include <google/protobuf/service.h>

namespace team_a {
// The server class of acme.rank.RankService as this team reaches it.
google::protobuf::Service* server();
}  // namespace team_a

#endif  // ZEB_BAZEL_TEST_TEAM_A_RANKER_H_
