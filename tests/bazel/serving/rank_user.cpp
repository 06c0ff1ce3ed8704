/*
 * Builds a request with item i holding text "t" plus i and score i; zero or negative counts add no
 * items.
 */
#include "acme/rank/rank.pb.h"
#include "serving/message_users.h"

namespace rankuser {

acme::rank::RankRequest request(int items, const std::string& user) {
  acme::rank::RankRequest request;
  for (int i = 0; i < items; ++i) {
    auto* item = request.add_items();
    item->set_text("t" + std::to_string(i));
    item->set_score(i);
  }
  request.set_user(user);
  return request;
}

}  // namespace rankuser
