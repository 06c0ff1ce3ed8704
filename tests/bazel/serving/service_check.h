// A served call and a split request through the generated classes of a
// marked file, for the tests of both flavours: the server class registered
// under the service's name forwards a call to the inference service kept
// under that name; the registered call mapper splits a request over
// sub-channels and the merger merges the answers. Include it after the
// generated headers, in one translation unit per test.
#ifndef ZEB_BAZEL_TEST_SERVICE_CHECK_H_
#define ZEB_BAZEL_TEST_SERVICE_CHECK_H_

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <google/protobuf/stubs/callback.h>

#include "channel_driver.h"
#include "factory.h"
#include "framework/manager.h"
#include "framework/service_manager.h"
#include "kelvo/rpc/controller.h"
#include "stub.h"

namespace servicecheck {

inline int failures = 0;

#define CHECK_EQ(a, b)                                                   \
  do {                                                                   \
    if (!((a) == (b))) {                                                 \
      std::fprintf(stderr, "%s:%d: %s != %s\n", __FILE__, __LINE__, #a, #b); \
      ++::servicecheck::failures;                                        \
    }                                                                    \
  } while (0)

using google::protobuf::Message;
using kelvo::torvel_serving::predictor::FormatServiceManager;
using kelvo::torvel_serving::predictor::InferService;
using kelvo::torvel_serving::predictor::InferServiceManager;
using kelvo::torvel_serving::sdk_cpp::Stub;
using kelvo::torvel_serving::sdk_cpp::StubEntry;
using kelvo::torvel_serving::sdk_cpp::StubFactory;

// Answers with the request's items.
template <class Req, class Res>
void echo(const Message& request, Message* response) {
  const auto& req = dynamic_cast<const Req&>(request);
  auto& res = dynamic_cast<Res&>(*response);
  for (const auto& item : req.items()) *res.add_items() = item;
}

template <class Req, class Res>
class EchoInferService : public InferService {
 public:
  int inference(const Message* request, Message* response) override {
    echo<Req, Res>(*request, response);
    return 0;
  }
  int inference(const Message* request, Message* response,
                base::IOBufBuilder*) override {
    return inference(request, response);
  }
};

template <class Req>
Req request_of(int items) {
  Req request;
  for (int i = 0; i < items; ++i) {
    auto* item = request.add_items();
    item->set_text("t" + std::to_string(i));
    item->set_score(i);
  }
  request.set_user("u");
  return request;
}

template <class Impl, class Req, class Res>
void check_service(const std::string& name, const std::string& full_name) {
  // The server class registered itself under the service's name, and
  // forwards a call to the inference service kept under that name.
  CHECK_EQ(FormatServiceManager::instance().get(name), &Impl::instance());
  EchoInferService<Req, Res> backend;
  InferServiceManager::instance().set(name, &backend);
  kelvo::rpc::Controller cntl;
  const Req request = request_of<Req>(3);
  Res response;
  int done_runs = 0;
  Impl::instance().inference(
      &cntl, &request, &response,
      google::protobuf::NewCallback(+[](int* runs) { ++*runs; }, &done_runs));
  CHECK_EQ(done_runs, 1);
  CHECK_EQ(cntl.Failed(), false);
  CHECK_EQ(response.items_size(), 3);
  InferServiceManager::instance().clear();

  // Five items in slices of two over four sub-channels: 2, 2, 1 and a skip;
  // the shared field goes to every slice; the answers merge in order.
  const StubEntry* entry = StubFactory::find(full_name);
  CHECK_EQ(entry != nullptr, true);
  if (entry == nullptr) return;
  Stub stub(entry->request_prototype, entry->response_prototype);
  std::unique_ptr<kelvo::rpc::CallMapper> mapper(entry->new_mapper(2, &stub));
  std::unique_ptr<kelvo::rpc::ResponseMerger> merger(
      entry->new_merger(2, &stub));
  const Req big = request_of<Req>(5);
  Res merged;
  testchannel::Outcome outcome = testchannel::run(
      *mapper, *merger, Impl::descriptor()->FindMethodByName("inference"), big,
      &merged, 4, echo<Req, Res>);
  CHECK_EQ(outcome.failed(), false);
  CHECK_EQ(outcome.channels, (std::vector<int>{0, 1, 2}));
  CHECK_EQ(outcome.skipped, 1);
  std::vector<int> slice_sizes;
  for (const auto& sub : outcome.sub_requests) {
    const auto& part = dynamic_cast<const Req&>(*sub);
    slice_sizes.push_back(part.items_size());
    CHECK_EQ(part.user(), "u");
  }
  CHECK_EQ(slice_sizes, (std::vector<int>{2, 2, 1}));
  CHECK_EQ(merged.items_size(), 5);
  for (int i = 0; i < merged.items_size(); ++i) {
    CHECK_EQ(merged.items(i).text(), "t" + std::to_string(i));
  }
}

}  // namespace servicecheck

#endif  // ZEB_BAZEL_TEST_SERVICE_CHECK_H_
