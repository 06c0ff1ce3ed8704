// The generated server class, compiled and run against the test doubles.
#include <string>

#include <google/protobuf/stubs/callback.h>
#include <gtest/gtest.h>

#include "generated.h"
#include ZEB_GENERATED(demo/echo)

namespace {

using kelvo::torvel_serving::predictor::FormatServiceManager;
using kelvo::torvel_serving::predictor::InferService;
using kelvo::torvel_serving::predictor::InferServiceManager;

// Answers with the request's items, and writes to the debug stream.
class FakeInferService : public InferService {
 public:
  // The code is what both overloads return: 0 for success, anything else for a failed inference.
  explicit FakeInferService(int code) : code_(code) {}
  int inference(const google::protobuf::Message* request,
                google::protobuf::Message* response) override {
    ++calls;
    // A cast of a reference throws on a mismatch, so a wrong message type fails the test instead
    // of being misread.
    const auto& req = dynamic_cast<const demo::EchoRequest&>(*request);
    auto& res = dynamic_cast<demo::EchoResponse&>(*response);
    *res.mutable_items() = req.items();
    return code_;
  }
  // Forwards after writing, so a debug call counts once and returns the same code.
  int inference(const google::protobuf::Message* request,
                google::protobuf::Message* response,
                base::IOBufBuilder* debug_os) override {
    *debug_os << "debug of " << request->GetTypeName();
    return inference(request, response);
  }
  int calls = 0;

 private:
  int code_;
};

// The closure keeps the address of done_runs, so this must outlive the call.
struct Call {
  kelvo::rpc::Controller cntl;
  demo::EchoResponse response;
  int done_runs = 0;
};

// The values index the name table in case_name, so both must keep the same order.
enum class Backend { kMissing, kFails, kSucceeds };

struct ServerCase {
  const char* method;
  Backend backend;
};

class Server : public ::testing::TestWithParam<ServerCase> {
 protected:
  // Registry and log are shared by the process. The cases count log lines exactly, so leftovers
  // from an earlier case would break them.
  void SetUp() override {
    InferServiceManager::instance().clear();
    testlog::clear();
  }
  void TearDown() override { InferServiceManager::instance().clear(); }

  // Any name other than "inference" calls debug.
  void invoke(const std::string& method, Call* call) {
    demo::EchoRequest request;
    request.add_items()->set_text("a");
    request.set_user("u");
    // The plus sign turns the lambda into a plain function pointer, which NewCallback needs to
    // deduce its argument types.
    google::protobuf::Closure* done =
        google::protobuf::NewCallback(+[](int* runs) { ++*runs; },
                                      &call->done_runs);
    auto& impl = demo::EchoServiceImpl::instance();
    if (method == "inference") {
      impl.inference(&call->cntl, &request, &call->response, done);
    } else {
      impl.debug(&call->cntl, &request, &call->response, done);
    }
  }
};

TEST(ServerRegistration, InstanceRegistersUnderShortName) {
  EXPECT_EQ(FormatServiceManager::instance().get("EchoService"),
            &demo::EchoServiceImpl::instance());
  // The full name is not a key in this registry.
  EXPECT_EQ(FormatServiceManager::instance().get("demo.EchoService"), nullptr);
}

TEST_P(Server, MapsTheInferenceResultToTheCall) {
  const ServerCase& c = GetParam();
  // The 7 must come back unchanged as the error code and in the warning.
  FakeInferService service(c.backend == Backend::kFails ? 7 : 0);
  if (c.backend != Backend::kMissing) {
    InferServiceManager::instance().set("EchoService", &service);
  }
  Call call;
  // Set before the call because the notice written during it includes the id.
  call.cntl.set_log_id(42);
  invoke(c.method, &call);

  EXPECT_EQ(call.done_runs, 1);
  const bool debug = std::string(c.method) == "debug";
  switch (c.backend) {
    case Backend::kMissing:
      EXPECT_TRUE(call.cntl.Failed());
      EXPECT_EQ(call.cntl.ErrorCode(), 404);
      EXPECT_EQ(call.cntl.ErrorText(), "Not found service: EchoService");
      EXPECT_EQ(testlog::at("ERROR"),
                std::vector<std::string>{"Not found service: EchoService"});
      // With no backend there is no debug text to attach, even for debug.
      EXPECT_TRUE(call.cntl.response_attachment().empty());
      break;
    case Backend::kFails:
      EXPECT_TRUE(call.cntl.Failed());
      EXPECT_EQ(call.cntl.ErrorCode(), 7);
      EXPECT_EQ(call.cntl.ErrorText(), "InferService inference failed!");
      // The whole list is compared, so a second warning would fail too.
      EXPECT_EQ(testlog::at("WARNING"),
                std::vector<std::string>{
                    "Failed call inferservice[EchoService], "
                    "name[EchoService], error_code: 7"});
      break;
    case Backend::kSucceeds:
      EXPECT_FALSE(call.cntl.Failed());
      EXPECT_EQ(call.cntl.ErrorText(), "");
      EXPECT_EQ(call.response.items_size(), 1);
      EXPECT_TRUE(testlog::at("WARNING").empty());
      break;
  }
  if (c.backend != Backend::kMissing) {
    // This part holds for failing backends as well: debug text is attached even when the code is
    // 7.
    EXPECT_EQ(service.calls, 1);
    EXPECT_EQ(call.cntl.response_attachment().to_string(),
              debug ? "debug of demo.EchoRequest" : "");
    // The held notice parts are flushed by the closing " tc=[" line.
    const auto notices = testlog::at("NOTICE");
    ASSERT_EQ(notices.size(), 1u);
    // A find result of 0 means the line starts with this text; what follows "tc=[" is not checked.
    EXPECT_EQ(notices[0].find(" remote_side=[127.0.0.1:1000] "
                              "local_side=[127.0.0.1:2000] "
                              "service_name=[EchoService] log_id=[42] tc=["),
              0u)
        << notices[0];
    // Only debug calls log at this level, and just once.
    EXPECT_EQ(testlog::at("INFO").size(), debug ? 1u : 0u);
  }
}

// Joins method and backend, so "debug" with kFails gives "debugFails". GoogleTest requires these
// names to be unique.
std::string case_name(const ::testing::TestParamInfo<ServerCase>& info) {
  static const char* const kBackend[] = {"Missing", "Fails", "Succeeds"};
  return std::string(info.param.method) +
         kBackend[static_cast<int>(info.param.backend)];
}

// Both methods are paired with all three backends, giving six cases.
INSTANTIATE_TEST_SUITE_P(
    Paths, Server,
    ::testing::Values(ServerCase{"inference", Backend::kMissing},
                      ServerCase{"inference", Backend::kFails},
                      ServerCase{"inference", Backend::kSucceeds},
                      ServerCase{"debug", Backend::kMissing},
                      ServerCase{"debug", Backend::kFails},
                      ServerCase{"debug", Backend::kSucceeds}),
    case_name);

}  // namespace
