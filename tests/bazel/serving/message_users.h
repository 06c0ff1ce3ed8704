// Libraries that use the messages of the marked files the usual way, through
// cc_proto_library: one on rank.proto itself, one on a .proto importing it.
#ifndef ZEB_BAZEL_TEST_MESSAGE_USERS_H_
#define ZEB_BAZEL_TEST_MESSAGE_USERS_H_

#include <string>

#include "acme/board/board.pb.h"
#include "acme/rank/rank.pb.h"

namespace rankuser {
// A request of `items` items for `user`.
acme::rank::RankRequest request(int items, const std::string& user);
}  // namespace rankuser

namespace boarduser {
// The request on a board titled `title`.
acme::board::Board board(const std::string& title,
                         const acme::rank::RankRequest& request);
}  // namespace boarduser

#endif  // ZEB_BAZEL_TEST_MESSAGE_USERS_H_
