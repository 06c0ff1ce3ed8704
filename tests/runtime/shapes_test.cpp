// Every kind of request message the stub may meet: its generated call mapper
// and merger compile, and a split round-trips through the channel driver.
#include <memory>
#include <random>
#include <string>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/dynamic_message.h>
#include <gtest/gtest.h>

#include "channel_driver.h"
#include "factory.h"
#include "fill.h"
#include "round_trip.h"
#include "zeb_option.pb.h"

namespace {

using google::protobuf::DescriptorPool;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::MessageFactory;
using kelvo::torvel_serving::sdk_cpp::Stub;
using kelvo::torvel_serving::sdk_cpp::StubFactory;

struct Shape {
  int items;
  uint32_t package_size;
  int channels;
};

class Shapes : public ::testing::TestWithParam<const char*> {};

TEST_P(Shapes, SplitRoundTrips) {
  const std::string service_name = GetParam();
  const auto* service =
      DescriptorPool::generated_pool()->FindServiceByName(service_name);
  ASSERT_NE(service, nullptr);
  const auto* method = service->FindMethodByName("inference");
  const Message* prototype =
      MessageFactory::generated_factory()->GetPrototype(method->input_type());
  const auto* entry = StubFactory::find(service_name);
  ASSERT_NE(entry, nullptr);
  const auto items = fill::item_fields(
      method->input_type(), [](const FieldDescriptor* f) {
        return f->options().GetExtension(zeb::pack_on);
      });

  const Shape shapes[] = {{7, 2, 5}, {7, 0, 2}, {1, 3, 2}, {6, 6, 1}, {0, 4, 2}};
  for (unsigned seed = 1; seed <= 4; ++seed) {
    for (const Shape& shape : shapes) {
      SCOPED_TRACE("seed " + std::to_string(seed) + ", items " +
                   std::to_string(shape.items) + ", size " +
                   std::to_string(shape.package_size));
      std::mt19937 rng(seed);
      std::unique_ptr<Message> request(prototype->New());
      fill::message(request.get(), shape.items, items, 0, rng);

      Stub stub(entry->request_prototype, entry->response_prototype);
      std::unique_ptr<kelvo::rpc::CallMapper> mapper(
          entry->new_mapper(shape.package_size, &stub));
      std::unique_ptr<kelvo::rpc::ResponseMerger> merger(
          entry->new_merger(shape.package_size, &stub));
      std::unique_ptr<Message> response(entry->response_prototype->New());
      auto outcome = testchannel::run(
          *mapper, *merger, method, *request, response.get(), shape.channels,
          [](const Message&, Message*) {});
      ASSERT_FALSE(outcome.failed());

      int expected_calls = 1;
      if (!items.empty() && shape.package_size > 0) {
        expected_calls = (shape.items + shape.package_size - 1) /
                         shape.package_size;
      }
      EXPECT_EQ(static_cast<int>(outcome.channels.size()), expected_calls);
      if (outcome.channels.empty()) continue;
      EXPECT_TRUE(roundtrip::round_trips(*request, outcome.sub_requests, items));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Requests, Shapes,
    ::testing::Values("shapes.p3.P3Service", "shapes.p3_plain.PlainService",
                      "shapes.p2.NestedService", "shapes.p2.ImportedService",
                      "demo.EchoService", "rt.RichService", "rt.WholeService"),
    [](const ::testing::TestParamInfo<const char*>& info) {
      std::string name = info.param;
      for (char& c : name) {
        if (c == '.') c = '_';
      }
      return name;
    });

}  // namespace
