// Splits seeded requests of a registered stub service through the channel
// driver at several item counts and package sizes, and checks the round trip.
#ifndef ZEB_TESTS_RUNTIME_SPLIT_CHECK_H_
#define ZEB_TESTS_RUNTIME_SPLIT_CHECK_H_

#include <memory>
#include <random>
#include <string>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <gtest/gtest.h>

#include "channel_driver.h"
#include "factory.h"
#include "fill.h"
#include "round_trip.h"
#include "zeb_option.pb.h"

namespace splitcheck {

// The parts that a stub's registration makes, for one package size, and a
// call of its inference method through the channel driver.
struct Client {
  // Looks the tag up twice: in the stub registry for the factories, and in the generated pool for
  // the descriptor. If either is missing it records a test failure and returns with method, stub,
  // mapper and merger still null, so call and count need both lookups to have worked.
  Client(const std::string& tag, uint32_t package_size) {
    using kelvo::torvel_serving::sdk_cpp::Stub;
    entry = kelvo::torvel_serving::sdk_cpp::StubFactory::find(tag);
    const auto* service =
        google::protobuf::DescriptorPool::generated_pool()->FindServiceByName(
            tag);
    EXPECT_NE(entry, nullptr) << tag;
    EXPECT_NE(service, nullptr) << tag;
    if (entry == nullptr || service == nullptr) return;
    method = service->FindMethodByName("inference");
    // The stub must exist before the next two lines, because the mapper and the merger are both
    // given its raw pointer.
    stub.reset(new Stub(entry->request_prototype, entry->response_prototype));
    mapper.reset(entry->new_mapper(package_size, stub.get()));
    merger.reset(entry->new_merger(package_size, stub.get()));
  }
  testchannel::Outcome call(const google::protobuf::Message& request,
                            google::protobuf::Message* response, int channels,
                            const testchannel::Backend& backend) {
    return testchannel::run(*mapper, *merger, method, request, response,
                            channels, backend);
  }
  // A name that nothing was reported under counts as 0, which is how the tests check that no
  // pack_fail occurred.
  int count(const std::string& name) {
    return static_cast<int>(stub->averages[name].size());
  }

  const kelvo::torvel_serving::sdk_cpp::StubEntry* entry = nullptr;
  const google::protobuf::MethodDescriptor* method = nullptr;
  // Declared before the mapper and merger, so it is destroyed after them: members go in reverse
  // order, and both were built with a pointer to this stub.
  std::unique_ptr<kelvo::torvel_serving::sdk_cpp::Stub> stub;
  std::unique_ptr<kelvo::rpc::CallMapper> mapper;
  std::unique_ptr<kelvo::rpc::ResponseMerger> merger;
};

// For each shape, fills a request from the seed, sends it through a fresh Client, checks the
// number of sub-calls and then has roundtrip::round_trips compare the sub-requests with the
// request. The first shape to fail ends the run, and its message names the service, seed and
// sizes.
inline ::testing::AssertionResult round_trips(const std::string& service_name,
                                              unsigned seed) {
  using google::protobuf::FieldDescriptor;
  using google::protobuf::Message;
  const auto* service =
      google::protobuf::DescriptorPool::generated_pool()->FindServiceByName(
          service_name);
  if (service == nullptr) {
    return ::testing::AssertionFailure() << "no service " << service_name;
  }
  const auto* method = service->FindMethodByName("inference");
  const Message* prototype =
      google::protobuf::MessageFactory::generated_factory()->GetPrototype(
          method->input_type());
  const auto* entry =
      kelvo::torvel_serving::sdk_cpp::StubFactory::find(service_name);
  // Checked here as well as in Client, because the response below is made from the entry's
  // prototype and would need it non-null.
  if (entry == nullptr) {
    return ::testing::AssertionFailure() << "no stub registered for "
                                         << service_name;
  }
  // The fields to be split are those of the inference request marked pack_on. An empty list means
  // that the request cannot be split, whatever the package size.
  const auto items = fill::item_fields(
      method->input_type(), [](const FieldDescriptor* f) {
        return f->options().GetExtension(zeb::pack_on);
      });

  struct Shape {
    int items;
    uint32_t package_size;
    int channels;
  };
  // In order: a short last slice with one spare channel, splitting turned off, one short slice,
  // one exact slice, and no items. No row has fewer channels than the slices it needs.
  const Shape shapes[] = {{7, 2, 5}, {7, 0, 2}, {1, 3, 2}, {6, 6, 1}, {0, 4, 2}};
  for (const Shape& shape : shapes) {
    const std::string where = service_name + ", seed " + std::to_string(seed) +
                              ", items " + std::to_string(shape.items) +
                              ", package size " +
                              std::to_string(shape.package_size);
    // Seeded again for each shape, so a failing shape gets the same request whatever shapes ran
    // before it.
    std::mt19937 rng(seed);
    std::unique_ptr<Message> request(prototype->New());
    fill::message(request.get(), shape.items, items, 0, rng);

    Client client(service_name, shape.package_size);
    std::unique_ptr<Message> response(entry->response_prototype->New());
    // The backend leaves its responses empty, as this check looks at the requests alone.
    auto outcome = client.call(*request, response.get(), shape.channels,
                               [](const Message&, Message*) {});
    if (outcome.failed()) {
      return ::testing::AssertionFailure() << where << ": the call failed";
    }
    // A request without items goes whole, like one with package size 0.
    int expected_calls = 1;
    // Rounds up: 7 items at size 2 give (7 + 2 - 1) / 2 = 4 calls, and 6 items at size 6 give 11 /
    // 6 = 1.
    if (!items.empty() && shape.package_size > 0 && shape.items > 0) {
      expected_calls =
          (shape.items + shape.package_size - 1) / shape.package_size;
    }
    if (static_cast<int>(outcome.channels.size()) != expected_calls) {
      return ::testing::AssertionFailure()
             << where << ": " << outcome.channels.size()
             << " sub-calls, expected " << expected_calls;
    }
    if (outcome.channels.empty()) continue;
    auto result = roundtrip::round_trips(*request, outcome.sub_requests, items);
    if (!result) return result << "\n" << where;
  }
  return ::testing::AssertionSuccess();
}

// A test name from a service's full name: dots become underscores.
inline std::string param_name(const ::testing::TestParamInfo<const char*>& info) {
  std::string name = info.param;
  // GoogleTest takes only letters, digits and underscores in a parameter's name, so
  // "rt.RichService" has to become "rt_RichService".
  for (char& c : name) {
    if (c == '.') c = '_';
  }
  return name;
}

}  // namespace splitcheck

#endif  // ZEB_TESTS_RUNTIME_SPLIT_CHECK_H_
