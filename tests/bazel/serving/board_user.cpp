/*
 * Fills a fresh board with the title and a deep copy of the request, leaving the caller's
 * untouched.
 */
#include "acme/board/board.pb.h"
#include "serving/message_users.h"

namespace boarduser {

acme::board::Board board(const std::string& title,
                         const acme::rank::RankRequest& request) {
  acme::board::Board board;
  board.set_title(title);
  *board.mutable_request() = request;
  return board;
}

}  // namespace boarduser
