// The generated call mapper and response merger, compiled against the test
// doubles and driven through a simulated parallel channel.
#include <algorithm>
#include <memory>
#include <random>
#include <string>

#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include "channel_driver.h"
#include "generated.h"
#include ZEB_GENERATED(demo/echo)
#include "round_trip.h"
#include ZEB_GENERATED(runtime/rich)
#include "split_check.h"

namespace {

using google::protobuf::Message;
using google::protobuf::util::MessageDifferencer;
using kelvo::torvel_serving::sdk_cpp::StubEntry;
using kelvo::torvel_serving::sdk_cpp::StubFactory;
using splitcheck::Client;

// Echo backend: every item back, its score raised by the length of the
// shared user field, so a lost shared field shows in the answer.
void echo_backend(const Message& request, Message* response) {
  // A reference cast throws on a message of another type, so a wrong request or response cannot
  // pass for an empty one.
  const auto& req = dynamic_cast<const demo::EchoRequest&>(request);
  auto& res = dynamic_cast<demo::EchoResponse&>(*response);
  for (const demo::Item& item : req.items()) {
    demo::Item* out = res.add_items();
    *out = item;
    // With user "alice" each score rises by 5, so item 2 comes back with 7; without a user the
    // scores stay as they were.
    out->set_score(item.score() + static_cast<int>(req.user().size()));
  }
}

// Copies the two item fields and builds the note from shared fields alone, so each slice should
// give the same note and the merged answer can equal the unsplit one. User "bob", version 3, two
// tags and context key "ctx" give "bob/3/2/ctx".
void rich_backend(const Message& request, Message* response) {
  const auto& req = dynamic_cast<const rt::RichRequest&>(request);
  auto& res = dynamic_cast<rt::RichResponse&>(*response);
  *res.mutable_features() = req.features();
  *res.mutable_ids() = req.ids();
  res.set_note(req.user() + "/" + std::to_string(req.version()) + "/" +
               std::to_string(req.tags_size()) + "/" + req.context().key());
}

// Answers with the query and the values, so that a request cut short would return fewer ids.
void whole_backend(const Message& request, Message* response) {
  const auto& req = dynamic_cast<const rt::WholeRequest&>(request);
  auto& res = dynamic_cast<rt::RichResponse&>(*response);
  res.set_note(req.query());
  for (int v : req.values()) res.add_ids(v);
}

// Item i has the text "t" plus i and the score i, so a lost, repeated or reordered item shows in a
// comparison. Without with_user the user field stays unset, which is not the same as empty: the
// tests check has_user.
demo::EchoRequest echo_request(int items, bool with_user) {
  demo::EchoRequest request;
  for (int i = 0; i < items; ++i) {
    demo::Item* item = request.add_items();
    item->set_text("t" + std::to_string(i));
    item->set_score(i);
  }
  if (with_user) request.set_user("alice");
  return request;
}

TEST(StubRegistration, RegistersUnderFullNameWithTypes) {
  const StubEntry* entry = StubFactory::find("demo.EchoService");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->rpc_stub_name, "EchoService_Stub");
  // Compares addresses: the entry must hold the generated class's own default instance, not an
  // equal copy.
  EXPECT_EQ(entry->request_prototype, &demo::EchoRequest::default_instance());
  EXPECT_EQ(entry->response_prototype, &demo::EchoResponse::default_instance());
  // The registration's types come from the first declared method.
  const StubEntry* rich = StubFactory::find("rt.RichService");
  ASSERT_NE(rich, nullptr);
  EXPECT_EQ(rich->request_prototype, &rt::RichRequest::default_instance());
  // The caller owns the new stub. A null channel will do, as only the descriptor is asked for and
  // no call is made.
  std::unique_ptr<google::protobuf::Service> rpc_stub(rich->new_rpc_stub(nullptr));
  EXPECT_EQ(rpc_stub->GetDescriptor()->full_name(), "rt.RichService");
}

// One row of the table: a request of so many items, cut at package_size, offered to so many
// sub-channels. Of these, expected_calls are used and the rest must be skipped, so expected_calls
// may not exceed channels.
struct SplitCase {
  int items;
  uint32_t package_size;
  int channels;
  int expected_calls;
};

class Split : public ::testing::TestWithParam<SplitCase> {};

// The expected answer comes from running the backend directly on the whole request; the merged one
// must equal it, item order included.
TEST_P(Split, MergedAnswerEqualsTheUnsplitAnswer) {
  const SplitCase& c = GetParam();
  for (bool with_user : {true, false}) {
    // A new client for each pass, so the counters checked below start from nothing.
    Client client("demo.EchoService", c.package_size);
    const demo::EchoRequest request = echo_request(c.items, with_user);
    demo::EchoResponse unsplit;
    echo_backend(request, &unsplit);

    demo::EchoResponse merged;
    auto outcome = client.call(request, &merged, c.channels, echo_backend);
    ASSERT_FALSE(outcome.failed());
    EXPECT_TRUE(MessageDifferencer::Equals(merged, unsplit))
        << merged.DebugString() << "vs\n" << unsplit.DebugString();
    EXPECT_EQ(static_cast<int>(outcome.channels.size()), c.expected_calls);
    EXPECT_EQ(outcome.skipped, c.channels - c.expected_calls);
    // The sub-calls take the first channels without gaps: 10 items at size 3 over 8 channels use
    // channels 0 to 3 and skip 4 to 7.
    for (size_t i = 0; i < outcome.channels.size(); ++i) {
      EXPECT_EQ(outcome.channels[i], static_cast<int>(i));
    }
    EXPECT_TRUE(roundtrip::round_trips(request, outcome.sub_requests, {"items"}));
    for (const auto& sub : outcome.sub_requests) {
      const auto& sub_req = dynamic_cast<const demo::EchoRequest&>(*sub);
      // Checks presence, not just the value: an unset user must not turn into a set, empty one on
      // the way.
      EXPECT_EQ(sub_req.has_user(), with_user);
      if (c.package_size > 0) {
        EXPECT_LE(static_cast<uint32_t>(sub_req.items_size()), c.package_size);
      }
    }
    // Mapping and merging each record one latency per sub-call that was sent; skipped channels add
    // none.
    EXPECT_EQ(client.stub->latencies["pack_map"].size(),
              static_cast<size_t>(c.expected_calls));
    EXPECT_EQ(client.stub->latencies["pack_merge"].size(),
              static_cast<size_t>(c.expected_calls));
    if (c.package_size > 0) {
      // Reported once, from sub-channel 0, with the whole item count.
      EXPECT_EQ(client.stub->averages["item_size"],
                std::vector<int64_t>{c.items});
    } else {
      // At size 0 nothing is split, and no item count is reported.
      EXPECT_EQ(client.count("item_size"), 0);
    }
    EXPECT_EQ(client.count("pack_fail"), 0);
  }
}

// The large sizes guard the slice arithmetic. At size 2^30, sub-channel 4 would start at 4 * 2^30
// = 2^32, which is 0 in 32 bits, so it could send the first items a second time; at size 2^31 the
// same happens from sub-channel 2.
INSTANTIATE_TEST_SUITE_P(
    Table, Split,
    ::testing::Values(SplitCase{10, 3, 4, 4},    // last slice short
                      SplitCase{10, 3, 8, 4},    // spare channels skipped
                      SplitCase{9, 3, 3, 3},     // exact slices
                      SplitCase{1, 5, 3, 1},     // one short slice
                      SplitCase{5, 1, 5, 5},     // one item per channel
                      SplitCase{4, 100, 2, 1},   // all in one slice
                      SplitCase{0, 2, 3, 1},     // no items: sent whole
                      SplitCase{7, 0, 3, 1},     // size 0: whole request
                      SplitCase{0, 0, 2, 1},     // size 0, even when empty
                      // Sizes whose multiples leave 32 bits: sub-channel 0
                      // takes every item, the others none.
                      SplitCase{3, 1u << 30, 5, 1},
                      SplitCase{3, 1u << 31, 4, 1},
                      SplitCase{3, 4294967295u, 3, 1}),
    [](const ::testing::TestParamInfo<SplitCase>& info) {
      // Test names in a suite must differ. Leaving out expected_calls is fine as long as no two
      // rows share the other three numbers.
      return "items" + std::to_string(info.param.items) + "_size" +
             std::to_string(info.param.package_size) + "_channels" +
             std::to_string(info.param.channels);
    });

TEST(Split, SharedFieldsReachEverySubRequest) {
  // Five entries at size 2 make slices of 2, 2 and 1, and features and ids must be cut at the same
  // places.
  Client client("rt.RichService", 2);
  rt::RichRequest request;
  for (int i = 0; i < 5; ++i) {
    rt::Feature* f = request.add_features();
    f->set_key("k" + std::to_string(i));
    f->set_value(i * 0.5f);
    request.add_ids(100 + i);
  }
  request.set_user("bob");
  request.set_version(3);
  request.add_tags("x");
  request.add_tags("y");
  request.mutable_context()->set_key("ctx");
  rt::RichResponse unsplit;
  rich_backend(request, &unsplit);

  rt::RichResponse merged;
  auto outcome = client.call(request, &merged, 4, rich_backend);
  ASSERT_FALSE(outcome.failed());
  // Four channels are offered and three slices exist, so one channel stays unused.
  EXPECT_EQ(outcome.channels.size(), 3u);
  EXPECT_TRUE(roundtrip::round_trips(request, outcome.sub_requests,
                                     {"features", "ids"}));
  for (const auto& sub : outcome.sub_requests) {
    // An unset optional shared field stays unset.
    EXPECT_FALSE(dynamic_cast<const rt::RichRequest&>(*sub).has_limit());
  }
  EXPECT_TRUE(MessageDifferencer::Equals(merged, unsplit));
}

TEST(Split, WithoutItemFieldsTheRequestGoesWhole) {
  // The size must make no difference here: even at size 1 the seven values stay together in one
  // request on sub-channel 0.
  for (uint32_t package_size : {0u, 1u, 3u}) {
    Client client("rt.WholeService", package_size);
    rt::WholeRequest request;
    request.set_query("q");
    for (int i = 0; i < 7; ++i) request.add_values(i);
    rt::RichResponse merged;
    auto outcome = client.call(request, &merged, 3, whole_backend);
    ASSERT_FALSE(outcome.failed());
    ASSERT_EQ(outcome.channels, std::vector<int>{0});
    EXPECT_EQ(outcome.skipped, 2);
    EXPECT_TRUE(MessageDifferencer::Equals(*outcome.sub_requests[0], request));
    EXPECT_EQ(merged.ids_size(), 7);
    // Without item fields Map reports no mapping latency.
    EXPECT_TRUE(client.stub->latencies["pack_map"].empty());
  }
}

TEST(Split, UnequalItemFieldsGiveABadSubCall) {
  // Size 10 is above both counts, so there is just one slice; the mismatch must be caught even
  // when nothing needs cutting.
  Client client("rt.RichService", 10);
  rt::RichRequest request;
  request.set_version(1);
  request.add_features()->set_key("a");
  request.add_features()->set_key("b");
  request.add_ids(1);
  // Drops what earlier tests logged, so that the single FATAL line expected below can only come
  // from this call.
  testlog::clear();
  rt::RichResponse merged;
  auto outcome = client.call(request, &merged, 1, rich_backend);
  EXPECT_EQ(outcome.bad, 1);
  EXPECT_EQ(client.count("pack_fail"), 1);
  const auto fatal = testlog::at("FATAL");
  ASSERT_EQ(fatal.size(), 1u);
  // The first number is the size of features, the second that of ids, the field named as not
  // matching.
  EXPECT_EQ(fatal[0], "pack field size not consistency: 2!=1, field: ids.");
  // A mapping that fails records no latency.
  EXPECT_TRUE(client.stub->latencies["pack_map"].empty());
}

// Random item counts for both item fields (equal, unequal, all empty, one
// empty), package sizes (0, 1, between, above the item count) and channel
// counts: each call merges to exactly the unsplit answer, or reports
// pack_fail and fails. The mapper cannot see how many sub-channels there are,
// so there are always enough for every slice.
TEST(Split, MergesToTheUnsplitAnswerOrFailsLoudly) {
  // A fixed seed gives the same 500 rounds on each run. The plain remainder is used because the
  // standard fixes this engine's output, but not that of its distributions.
  std::mt19937 rng(20261213);
  for (int round = 0; round < 500; ++round) {
    const int n = static_cast<int>(rng() % 9);
    int features = n;
    int ids = n;
    // Case 1 draws ids afresh and may hit the same number again, and n itself may be 0. So
    // must_fail below is worked out from the counts, not from the case taken here.
    switch (rng() % 4) {
      case 0: break;
      case 1: ids = static_cast<int>(rng() % 9); break;
      case 2: features = ids = 0; break;
      // The conditional yields the chosen variable itself, so the assignment empties one of the
      // two lists.
      default: (rng() % 2 ? features : ids) = 0; break;
    }
    // The lower bound of 1 keeps the third size from repeating size 0 when n is 0 or 1. For n = 7
    // the sizes are 0, 1, 3 and 10.
    const uint32_t sizes[] = {0u, 1u, static_cast<uint32_t>(std::max(1, n / 2)),
                              static_cast<uint32_t>(n + 3)};
    const uint32_t size = sizes[rng() % 4];
    // Rounds up, with at least one call for a request without features: 7 features at size 3 give
    // 9 / 3 = 3, and none give 2 / 3 = 0, raised to 1. Features alone may decide, since a split
    // with a different number of ids has to fail anyway.
    const int slices =
        size == 0 ? 1 : std::max(1, (features + static_cast<int>(size) - 1) /
                                        static_cast<int>(size));
    // Adds up to two spare channels, so skipping is covered too.
    const int channels = slices + static_cast<int>(rng() % 3);

    rt::RichRequest request;
    request.set_version(round);
    request.set_user("u" + std::to_string(round));
    for (int i = 0; i < features; ++i) {
      request.add_features()->set_key("f" + std::to_string(i));
    }
    for (int i = 0; i < ids; ++i) request.add_ids(i);
    rt::RichResponse unsplit;
    rich_backend(request, &unsplit);

    Client client("rt.RichService", size);
    rt::RichResponse merged;
    auto outcome = client.call(request, &merged, channels, rich_backend);
    const std::string where = "features " + std::to_string(features) +
                              ", ids " + std::to_string(ids) + ", size " +
                              std::to_string(size) + ", channels " +
                              std::to_string(channels);
    // At size 0 the request goes whole and the two counts are not compared, so unequal lists pass
    // through unchanged.
    const bool must_fail = size > 0 && features != ids;
    EXPECT_EQ(outcome.failed(), must_fail) << where;
    if (outcome.failed()) {
      // Asks for at least one report and leaves open how many sub-channels hit the mismatch.
      EXPECT_GT(client.count("pack_fail"), 0) << where;
    } else {
      EXPECT_EQ(client.count("pack_fail"), 0) << where;
      EXPECT_TRUE(MessageDifferencer::Equals(merged, unsplit))
          << where << "\n" << merged.DebugString();
    }
  }
}

TEST(Split, EmptyResponsePoolWithSizeZeroNewsAResponse) {
  Client client("demo.EchoService", 0);
  // With size 0 an empty response pool is no error: the call must still succeed and give the full
  // answer.
  client.stub->response_pool_empty = true;
  const demo::EchoRequest request = echo_request(3, true);
  demo::EchoResponse merged;
  auto outcome = client.call(request, &merged, 2, echo_backend);
  ASSERT_FALSE(outcome.failed());
  // One sub-call is sent, so exactly one response is made outside the pool and has to be deleted
  // after use.
  EXPECT_EQ(outcome.deleted_responses, 1);
  demo::EchoResponse unsplit;
  echo_backend(request, &unsplit);
  EXPECT_TRUE(MessageDifferencer::Equals(merged, unsplit));
}

TEST(Split, EmptyPoolsWhileSplittingFailTheCall) {
  for (bool requests_empty : {true, false}) {
    Client client("demo.EchoService", 2);
    // Exactly one pool is empty in each pass, which shows that either of them is enough to fail
    // the call.
    client.stub->request_pool_empty = requests_empty;
    client.stub->response_pool_empty = !requests_empty;
    demo::EchoResponse merged;
    auto outcome = client.call(echo_request(3, true), &merged, 2, echo_backend);
    // Three items at size 2 need both channels, and each one fails and reports for itself.
    EXPECT_EQ(outcome.bad, 2);
    EXPECT_EQ(client.count("pack_fail"), 2);
  }
}

// A request of another C++ type with the request's descriptor, as a generic
// caller passes it, fails the call instead of being taken for the generated
// class.
TEST(Split, DynamicMessageRequestFailsTheCall) {
  // Declared before the request because a dynamic message must not outlive the factory that made
  // it.
  google::protobuf::DynamicMessageFactory factory;
  std::unique_ptr<Message> request(
      factory.GetPrototype(demo::EchoRequest::descriptor())->New());
  // Gives the dynamic message the same content as a generated request, so the C++ type is the one
  // thing left to refuse.
  ASSERT_TRUE(request->ParseFromString(
      echo_request(4, true).SerializeAsString()));
  Client client("demo.EchoService", 2);
  demo::EchoResponse merged;
  auto outcome = client.call(*request, &merged, 3, echo_backend);
  // Four items at size 2 would need only two channels, yet the third is bad as well and not
  // skipped: the type is refused before it matters whether a slice is left.
  EXPECT_EQ(outcome.bad, 3);
  EXPECT_EQ(client.count("pack_fail"), 3);
}

// A sub-response of another message type fails its merge, whether or not the
// build has exceptions.
TEST(Merge, SubResponseOfAnotherTypeFails) {
  // Covers both the whole-request and the splitting setup.
  for (uint32_t package_size : {0u, 2u}) {
    Client client("demo.EchoService", package_size);
    demo::EchoResponse response;
    demo::Item wrong;
    wrong.set_text("x");
    // Calls the merger directly, without mapping a request first, to hand it a sub-response of the
    // wrong type.
    EXPECT_EQ(client.merger->Merge(&response, &wrong),
              kelvo::rpc::ResponseMerger::FAIL);
    EXPECT_EQ(client.count("pack_fail"), 1);
    // The failed merge must leave the response without items.
    EXPECT_EQ(response.items_size(), 0);
  }
}

}  // namespace
