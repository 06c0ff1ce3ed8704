// User code written against protobuf's generic service classes: a server
// deriving from the service class, a dispatcher that knows only the Service
// interface, a client calling through S::Stub, the plugin's server class and
// stub registration. Built twice, against protoc's classes (the fixtures with
// cc_generic_services) and against the plugin's (the same fixtures without
// it); both builds must pass the same expectations.
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include <google/protobuf/descriptor_database.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/service.h>
#include <google/protobuf/stubs/callback.h>
#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include "generated.h"
#include ZEB_GENERATED(generic/proto2)
#include ZEB_GENERATED(generic/proto3)
#if ZEB_GS_EDITIONS
#include ZEB_GENERATED(generic/edition2023)
#endif

namespace {

namespace pb = ::google::protobuf;
using kelvo::torvel_serving::predictor::InferService;
using kelvo::torvel_serving::predictor::InferServiceManager;

// The generated classes of one fixture, and its package.
#define ZEB_GS_API(api, ns, package_name)                   \
  struct api {                                              \
    using Echo = ns::Echo;                                  \
    using EchoStub = ns::Echo_Stub;                         \
    using EchoImpl = ns::EchoImpl;                          \
    using Lookup = ns::Lookup;                              \
    using Req = ns::Req;                                    \
    using Res = ns::Res;                                    \
    using Query = ns::Query;                                \
    using Answer = ns::Answer;                              \
    static std::string package() { return package_name; }  \
    static std::string name() { return #api; }              \
  }

// Each use defines a struct of aliases through which the typed tests reach one fixture, so a test
// body names no package itself. The stringised struct name becomes the test label: this line
// yields "Proto2". The package string has no trailing dot, so tests append ".Echo" or ".Lookup" to
// it.
ZEB_GS_API(Proto2, ::gs::p2, "gs.p2");
ZEB_GS_API(Proto3, ::gs::p3, "gs.p3");
#if ZEB_GS_EDITIONS
// This struct exists only under ZEB_GS_EDITIONS, so the type list naming it has to stay under the
// same condition.
ZEB_GS_API(Edition2023, ::gs::e2023, "gs.e2023");
using Apis = ::testing::Types<Proto2, Proto3, Edition2023>;
#else
using Apis = ::testing::Types<Proto2, Proto3>;
#endif

// GoogleTest asks this for the suffix of each typed suite. The index it passes is ignored because
// the struct names already differ.
struct ApiNames {
  template <typename Api>
  static std::string GetName(int) {
    return Api::name();
  }
};

// A message of `prototype`'s type from text format.
std::unique_ptr<pb::Message> parsed(const pb::Message& prototype,
                                    const std::string& text) {
  // New() creates an empty message of the prototype's own class, which the caller then owns. Text
  // that does not parse is reported as a non-fatal failure, and a message is still returned.
  std::unique_ptr<pb::Message> message(prototype.New());
  EXPECT_TRUE(pb::TextFormat::ParseFromString(text, message.get())) << text;
  return message;
}

// Descriptors are compared by address, so equal bytes in two different message types do not count
// as the same. Partial serialisation leaves out the check for missing required fields.
bool same(const pb::Message& a, const pb::Message& b) {
  return a.GetDescriptor() == b.GetDescriptor() &&
         a.SerializePartialAsString() == b.SerializePartialAsString();
}

// Target of the closures made with NewCallback. Such a closure deletes itself when run, so each
// call needs a new one, and the counter must live until then.
void count_run(int* runs) { ++*runs; }

// What a test can still inspect once the controller and request of the call are gone.
struct Outcome {
  bool failed = false;
  std::string error;
  // Exactly 1 is expected for failed calls as well as served ones: 0 would leave a caller waiting,
  // and 2 would mean a used closure was run again.
  int done_runs = 0;
  std::unique_ptr<pb::Message> response;
};

// Serves one call the way a server framework does: by method name, with
// request and response made from the service's prototypes.
Outcome serve(pb::Service* service, const std::string& method_name,
              const std::string& request_text) {
  // The name has to be one the service declares; the check below reports a missing method but does
  // not end the function.
  const pb::MethodDescriptor* method =
      service->GetDescriptor()->FindMethodByName(method_name);
  EXPECT_NE(method, nullptr) << method_name;
  std::unique_ptr<pb::Message> request =
      parsed(service->GetRequestPrototype(method), request_text);
  Outcome outcome;
  // The response belongs to the outcome so that it survives the return, while the request is freed
  // here.
  outcome.response.reset(service->GetResponsePrototype(method).New());
  kelvo::rpc::Controller cntl;
  // The closure points into the local outcome, so done has to run before this function returns.
  // The servers used here run it inside the call, which also makes the results read below final.
  service->CallMethod(method, &cntl, request.get(), outcome.response.get(),
                      pb::NewCallback(&count_run, &outcome.done_runs));
  // The controller is local, so its state is copied out.
  outcome.failed = cntl.Failed();
  outcome.error = cntl.ErrorText();
  return outcome;
}

// A server written by a user: inference only, debug left to the default.
template <typename Api>
class UserEcho : public Api::Echo {
 public:
  void inference(pb::RpcController* /*controller*/,
                 const typename Api::Req* request,
                 typename Api::Res* response, pb::Closure* done) override {
    // Counted on entry, so a test can tell a call that was refused earlier from one that got here.
    ++calls;
    *response->mutable_items() = request->items();
    // The response is filled first because done tells the caller that it may read it.
    done->Run();
  }
  int calls = 0;
};

// Both methods, each with its own types, declared debug first.
template <typename Api>
class UserLookup : public Api::Lookup {
 public:
  void inference(pb::RpcController* /*controller*/,
                 const typename Api::Req* request,
                 typename Api::Res* response, pb::Closure* done) override {
    // The recorded names show which override the dispatch chose, and in what order.
    called.push_back("inference");
    *response->mutable_items() = request->items();
    done->Run();
  }
  void debug(pb::RpcController* /*controller*/,
             const typename Api::Query* request,
             typename Api::Answer* response, pb::Closure* done) override {
    called.push_back("debug");
    // The answer is built from the key, so 'k' must come back as "value of k". That shows that the
    // request arrived intact as well as that the right method ran.
    response->set_value("value of " + std::string(request->key()));
    done->Run();
  }
  std::vector<std::string> called;
};

// A channel that records every call, answers it with one item and runs done.
class RecordingChannel : public pb::RpcChannel {
 public:
  struct Call {
    // The name is copied, while the pointers are kept just as they were passed. They are not owned
    // and serve for comparing addresses.
    std::string method;
    pb::RpcController* controller;
    const pb::Message* request;
    pb::Message* response;
  };
  // Tests that watch for destruction pass a flag, which must outlive the channel; the others leave
  // it null.
  explicit RecordingChannel(bool* deleted = nullptr) : deleted_(deleted) {}
  ~RecordingChannel() override {
    // Writing to a flag outside the object lets a test see the deletion without touching freed
    // memory.
    if (deleted_ != nullptr) *deleted_ = true;
  }
  void CallMethod(const pb::MethodDescriptor* method,
                  pb::RpcController* controller, const pb::Message* request,
                  pb::Message* response, pb::Closure* done) override {
    // Recorded before the response is looked at, so a call with null messages is listed too.
    calls.push_back({std::string(method->full_name()), controller, request,
                     response});
    // A null response, or one whose type has no items field, is left alone. The field is found by
    // name through the descriptor, so dynamic messages are answered like generated ones.
    if (response != nullptr &&
        response->GetDescriptor()->FindFieldByName("items") != nullptr) {
      // Merging appends instead of replacing, so a response reused for four calls ends up with
      // four items.
      EXPECT_TRUE(pb::TextFormat::MergeFromString("items { text: \"answer\" }",
                                                  response));
    }
    done->Run();
  }
  std::vector<Call> calls;

 private:
  bool* deleted_;
};

// Answers with the request's items, whichever package's types they are.
class CopyingInferService : public InferService {
 public:
  // Returns 0 for success and 1 if the bytes do not parse as the response type. Going through the
  // wire format avoids naming either class, but relies on the items having the same field number
  // and encoding in both.
  int inference(const pb::Message* request, pb::Message* response) override {
    ++calls;
    return response->ParsePartialFromString(request->SerializePartialAsString())
               ? 0
               : 1;
  }
  // Forwards to the overload above, so a debug call also adds exactly one to the count.
  int inference(const pb::Message* request, pb::Message* response,
                base::IOBufBuilder* /*debug_os*/) override {
    return inference(request, response);
  }
  int calls = 0;
};

template <typename Api>
class GenericServices : public ::testing::Test {
 protected:
  // The registry is shared by the whole process and may hold a pointer to a backend local to the
  // finished test. Clearing it keeps that pointer from later tests and lets them start with no
  // service registered.
  void TearDown() override { InferServiceManager::instance().clear(); }
};
// Runs each typed test below once for each struct in Apis, with TypeParam set to that struct.
TYPED_TEST_SUITE(GenericServices, Apis, ApiNames);

TYPED_TEST(GenericServices, ClassesHaveTheGenericServiceApi) {
  using Api = TypeParam;
  using Echo = typename Api::Echo;
  using Stub = typename Api::EchoStub;
  // These checks fail the build, not the run, if the generated classes lose part of the interface
  // that user code compiles against.
  static_assert(std::is_base_of<pb::Service, Echo>::value, "");
  static_assert(std::is_same<typename Echo::Stub, Stub>::value, "");
  // A stub is itself an Echo, and so a Service, which lets generic code call it through
  // CallMethod.
  static_assert(std::is_base_of<Echo, Stub>::value, "");
  static_assert(std::is_base_of<Echo, typename Api::EchoImpl>::value, "");
  static_assert(std::has_virtual_destructor<Echo>::value, "");
  // Derived classes can still be built, as UserEcho is further down.
  static_assert(!std::is_default_constructible<Echo>::value,
                "the service class is constructed only as a base");
  static_assert(!std::is_copy_constructible<Echo>::value, "");
  static_assert(!std::is_copy_assignable<Echo>::value, "");
  static_assert(!std::is_copy_constructible<Stub>::value, "");
  static_assert(!std::is_copy_assignable<Stub>::value, "");
  static_assert(std::is_constructible<Stub, pb::RpcChannel*>::value, "");
  static_assert(std::is_constructible<Stub, pb::RpcChannel*,
                                      pb::Service::ChannelOwnership>::value,
                "");

  const pb::ServiceDescriptor* echo = Echo::descriptor();
  ASSERT_NE(echo, nullptr);
  EXPECT_EQ(echo->full_name(), Api::package() + ".Echo");
  // Address equality shows that the service and its messages come from the same file descriptor,
  // not from a second copy.
  EXPECT_EQ(echo, Api::Req::descriptor()->file()->FindServiceByName("Echo"));
  // Later tests use method(0) for inference on Echo.
  EXPECT_EQ(echo->method(0)->name(), "inference");
  const pb::ServiceDescriptor* lookup = Api::Lookup::descriptor();
  ASSERT_NE(lookup, nullptr);
  EXPECT_EQ(lookup->full_name(), Api::package() + ".Lookup");
  // Lookup declares its methods in the opposite order to Echo, so code that assumed a fixed index
  // would pick the wrong one.
  EXPECT_EQ(lookup->method(0)->name(), "debug");

  UserEcho<Api> server;
  EXPECT_EQ(server.GetDescriptor(), echo);
  const pb::MethodDescriptor* inference = echo->FindMethodByName("inference");
  // Addresses are compared: the prototype has to be the default instance itself, not an equal
  // copy.
  EXPECT_EQ(&server.GetRequestPrototype(inference),
            &Api::Req::default_instance());
  EXPECT_EQ(&server.GetResponsePrototype(inference),
            &Api::Res::default_instance());
}

TYPED_TEST(GenericServices, UserServerServesThroughTheServiceInterface) {
  using Api = TypeParam;
  UserEcho<Api> server;
  // The user field is set in the request but not copied by the server, so the expected response
  // holds just the two items.
  Outcome served = serve(&server, "inference",
                         "items { text: 'a' } items { text: 'b' } user: 'u'");
  EXPECT_FALSE(served.failed) << served.error;
  EXPECT_EQ(served.done_runs, 1);
  EXPECT_EQ(server.calls, 1);
  EXPECT_TRUE(same(*served.response,
                   *parsed(Api::Res::default_instance(),
                           "items { text: 'a' } items { text: 'b' }")));

  // debug is not implemented: the call fails with protobuf's text.
  Outcome unimplemented = serve(&server, "debug", "items { text: 'a' }");
  EXPECT_TRUE(unimplemented.failed);
  EXPECT_EQ(unimplemented.error, "Method debug() not implemented.");
  EXPECT_EQ(unimplemented.done_runs, 1);
  // Still 1 from the first call: the failed debug call was not passed on to inference.
  EXPECT_EQ(server.calls, 1);
  // The failed call leaves the response as empty as it was created.
  EXPECT_EQ(unimplemented.response->ByteSizeLong(), 0u);
}

TYPED_TEST(GenericServices, CallsReachTheMethodTheyName) {
  using Api = TypeParam;
  UserLookup<Api> server;
  // The method declared second is called first, so the order recorded by the server can come only
  // from the calls.
  Outcome inference = serve(&server, "inference", "items { text: 'x' }");
  EXPECT_FALSE(inference.failed) << inference.error;
  EXPECT_EQ(inference.response->GetDescriptor(), Api::Res::descriptor());
  Outcome debug = serve(&server, "debug", "key: 'k'");
  EXPECT_FALSE(debug.failed) << debug.error;
  EXPECT_TRUE(same(*debug.response, *parsed(Api::Answer::default_instance(),
                                            "value: 'value of k'")));
  EXPECT_EQ(server.called, (std::vector<std::string>{"inference", "debug"}));

  const pb::ServiceDescriptor* lookup = Api::Lookup::descriptor();
  const pb::MethodDescriptor* debug_method = lookup->FindMethodByName("debug");
  // Each method of Lookup has its own types, so prototypes chosen by service alone would fail
  // here.
  EXPECT_EQ(server.GetRequestPrototype(debug_method).GetDescriptor(),
            Api::Query::descriptor());
  EXPECT_EQ(server.GetResponsePrototype(debug_method).GetDescriptor(),
            Api::Answer::descriptor());
}

TYPED_TEST(GenericServices, ServerClassServesThroughTheServiceInterface) {
  using Api = TypeParam;
  // Held as the base class, so the calls below can use nothing but the generic interface.
  pb::Service* server = &Api::EchoImpl::instance();
  // Nothing is registered yet, so the call fails, yet done still runs once.
  Outcome missing = serve(server, "inference", "items { text: 'a' }");
  EXPECT_TRUE(missing.failed);
  EXPECT_EQ(missing.error, "Not found service: Echo");
  EXPECT_EQ(missing.done_runs, 1);

  CopyingInferService backend;
  // The key is the short service name, without the package. The same server object now succeeds,
  // which shows that the backend is looked up at call time and not kept from the failed call.
  InferServiceManager::instance().set("Echo", &backend);
  for (const char* method : {"inference", "debug"}) {
    Outcome served = serve(server, method, "items { text: 'a' }");
    EXPECT_FALSE(served.failed) << method << ": " << served.error;
    EXPECT_EQ(served.done_runs, 1);
    EXPECT_TRUE(same(*served.response, *parsed(Api::Res::default_instance(),
                                               "items { text: 'a' }")))
        << method;
  }
  // One for each method in the loop; the earlier failed call did not count.
  EXPECT_EQ(backend.calls, 2);
}

TYPED_TEST(GenericServices, StubCallsTheChannelWithTheMethodCalled) {
  using Api = TypeParam;
  RecordingChannel channel;
  // Built without an ownership argument, so the channel on the stack stays the test's own.
  typename Api::Echo::Stub stub(&channel);
  EXPECT_EQ(stub.channel(), &channel);

  kelvo::rpc::Controller cntl;
  typename Api::Req request;
  typename Api::Res response;
  int runs = 0;
  stub.inference(&cntl, &request, &response,
                 pb::NewCallback(&count_run, &runs));
  stub.debug(&cntl, &request, &response, pb::NewCallback(&count_run, &runs));
  // Through the Service interface, as a generic client would.
  pb::Service* service = &stub;
  // The method is chosen by descriptor here, and must arrive exactly as the direct debug call did.
  service->CallMethod(Api::Echo::descriptor()->FindMethodByName("debug"),
                      &cntl, &request, &response,
                      pb::NewCallback(&count_run, &runs));
  // A method declared second.
  typename Api::Lookup::Stub lookup(&channel);
  lookup.inference(&cntl, &request, &response,
                   pb::NewCallback(&count_run, &runs));

  // Two typed calls, one generic call and one on the second stub.
  EXPECT_EQ(runs, 4);
  ASSERT_EQ(channel.calls.size(), 4u);
  const std::string package = Api::package();
  EXPECT_EQ(channel.calls[0].method, package + ".Echo.inference");
  EXPECT_EQ(channel.calls[1].method, package + ".Echo.debug");
  EXPECT_EQ(channel.calls[2].method, package + ".Echo.debug");
  EXPECT_EQ(channel.calls[3].method, package + ".Lookup.inference");
  // The same addresses must come through, so the stub may not copy or replace what it is given.
  for (const auto& call : channel.calls) {
    EXPECT_EQ(call.controller, &cntl);
    EXPECT_EQ(call.request, &request);
    EXPECT_EQ(call.response, &response);
  }
  // Four calls shared this response and the channel merged one item in each time.
  EXPECT_EQ(response.items_size(), 4);
}

TYPED_TEST(GenericServices, StubDeletesTheChannelOnlyWhenItOwnsIt) {
  using Stub = typename TypeParam::Echo::Stub;
  bool deleted = false;
  auto* channel = new RecordingChannel(&deleted);
  // Creating and deleting the stub in one statement leaves its destructor as the only thing that
  // can set the flag.
  delete new Stub(channel, pb::Service::STUB_OWNS_CHANNEL);
  EXPECT_TRUE(deleted);

  deleted = false;
  channel = new RecordingChannel(&deleted);
  // The same channel goes to two stubs in turn, once with explicit non-ownership and once with the
  // default. If either deleted it, the flag would be set.
  delete new Stub(channel, pb::Service::STUB_DOESNT_OWN_CHANNEL);
  delete new Stub(channel);
  EXPECT_FALSE(deleted);
  // The test frees the channel itself, which also proves that the flag still worked while it
  // stayed false.
  delete channel;
  EXPECT_TRUE(deleted);
}

TYPED_TEST(GenericServices, RegisteredStubIsTheStubClass) {
  using Api = TypeParam;
  // Stubs are registered under the full name, such as "gs.p2.Echo", while the server test above
  // uses plain "Echo".
  const auto* entry = kelvo::torvel_serving::sdk_cpp::StubFactory::find(
      Api::package() + ".Echo");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->rpc_stub_name, "Echo_Stub");
  RecordingChannel channel;
  // The caller owns the new stub. It is declared after the channel and so is destroyed before it.
  std::unique_ptr<pb::Service> stub(entry->new_rpc_stub(&channel));
  EXPECT_EQ(stub->GetDescriptor(), Api::Echo::descriptor());
  typename Api::Req request;
  typename Api::Res response;
  int runs = 0;
  // A null controller is acceptable here because the recording channel just stores the pointer.
  stub->CallMethod(stub->GetDescriptor()->method(0), nullptr, &request,
                   &response, pb::NewCallback(&count_run, &runs));
  ASSERT_EQ(channel.calls.size(), 1u);
  EXPECT_EQ(channel.calls[0].method, Api::package() + ".Echo.inference");
  EXPECT_EQ(runs, 1);
}

#ifdef ZEB_GS_PLUGIN_CLASSES
// Where protoc's classes cast whatever they are given, the plugin's fail the
// call: a request of another C++ type, a method of another service, a
// missing request or response.
TYPED_TEST(GenericServices, MismatchedCallsFailInsteadOfBeingCast) {
  using Api = TypeParam;
  const pb::ServiceDescriptor* echo = Api::Echo::descriptor();
  pb::DynamicMessageFactory factory;
  // This message has the right descriptor but a different C++ class, so comparing descriptors
  // alone would let it through. The factory is declared first because it must outlive the messages
  // made from it.
  std::unique_ptr<pb::Message> dynamic(
      factory.GetPrototype(Api::Req::descriptor())->New());
  typename Api::Req request;
  typename Api::Res response;
  // Each row has one thing wrong and the rest valid, so a failure points to that one check.
  const struct {
    const char* what;
    const pb::MethodDescriptor* method;
    const pb::Message* request;
    pb::Message* response;
  } calls[] = {
      {"dynamic request", echo->method(0), dynamic.get(), &response},
      {"method of another service",
       Api::Lookup::descriptor()->FindMethodByName("inference"), &request,
       &response},
      {"no request", echo->method(0), nullptr, &response},
      {"no response", echo->method(0), &request, nullptr},
  };
  UserEcho<Api> server;
  for (const auto& call : calls) {
    // A new controller for each row keeps an earlier error from satisfying a later check.
    kelvo::rpc::Controller cntl;
    int runs = 0;
    server.CallMethod(call.method, &cntl, call.request, call.response,
                      pb::NewCallback(&count_run, &runs));
    EXPECT_EQ(cntl.ErrorText(), "Method or message types do not match service " +
                                    Api::package() + ".Echo.")
        << call.what;
    // A refused call must still complete, or its caller would wait for ever.
    EXPECT_EQ(runs, 1) << call.what;
  }
  // None of the four calls may reach the user's code.
  EXPECT_EQ(server.calls, 0);
}

// A proxy that does not know the message types hands DynamicMessages to the
// stub through the Service interface; they reach the channel as they are,
// and so does a missing message, for the channel to judge.
TYPED_TEST(GenericServices, StubForwardsAnyMessageToTheChannel) {
  using Api = TypeParam;
  const pb::MethodDescriptor* method =
      Api::Echo::descriptor()->FindMethodByName("debug");
  pb::DynamicMessageFactory factory;
  std::unique_ptr<pb::Message> request(
      factory.GetPrototype(method->input_type())->New());
  std::unique_ptr<pb::Message> response(
      factory.GetPrototype(method->output_type())->New());
  // Unlike the server class, the stub does not check message types, so this channel sees whatever
  // was passed.
  RecordingChannel channel;
  typename Api::Echo::Stub stub(&channel);
  pb::Service* service = &stub;
  kelvo::rpc::Controller cntl;
  int runs = 0;
  service->CallMethod(method, &cntl, request.get(), response.get(),
                      pb::NewCallback(&count_run, &runs));
  // Neither message is given; the stub still has to make the call.
  service->CallMethod(method, &cntl, nullptr, nullptr,
                      pb::NewCallback(&count_run, &runs));
  EXPECT_FALSE(cntl.Failed()) << cntl.ErrorText();
  EXPECT_EQ(runs, 2);
  ASSERT_EQ(channel.calls.size(), 2u);
  EXPECT_EQ(channel.calls[0].method, Api::package() + ".Echo.debug");
  EXPECT_EQ(channel.calls[0].request, request.get());
  EXPECT_EQ(channel.calls[0].response, response.get());
  // The factory built the response from the generated descriptor, so same() accepts it beside a
  // generated message. It holds one item because the second call had no response to fill.
  EXPECT_TRUE(same(*response, *parsed(Api::Res::default_instance(),
                                      "items { text: 'answer' }")));
  EXPECT_EQ(channel.calls[1].request, nullptr);
  EXPECT_EQ(channel.calls[1].response, nullptr);

  // A method of another service is not this stub's to send.
  kelvo::rpc::Controller other;
  service->CallMethod(Api::Lookup::descriptor()->method(0), &other,
                      request.get(), response.get(),
                      pb::NewCallback(&count_run, &runs));
  EXPECT_EQ(other.ErrorText(),
            "Method does not belong to service " + Api::package() + ".Echo.");
  EXPECT_EQ(runs, 3);
  // Still two: the foreign method was refused before the channel, though its done ran.
  EXPECT_EQ(channel.calls.size(), 2u);
}

// The same service built into a pool of its own has no generated messages:
// asking for its prototypes stops the program with a message naming the
// method, and a call of it fails before reaching them.
TYPED_TEST(GenericServices, MethodOutsideTheGeneratedPoolIsNamed) {
  using Api = TypeParam;
  // Serves the generated files' definitions to the second pool, which builds its own descriptors
  // from them. It must outlive that pool, hence the order of declaration.
  pb::DescriptorPoolDatabase generated(*pb::DescriptorPool::generated_pool());
  pb::DescriptorPool pool(&generated);
  const pb::ServiceDescriptor* copy =
      pool.FindServiceByName(Api::package() + ".Echo");
  ASSERT_NE(copy, nullptr);
  // Same full name, different address: this is what sets the method apart from the generated one.
  ASSERT_NE(copy, Api::Echo::descriptor());
  const pb::MethodDescriptor* method = copy->FindMethodByName("inference");
  UserEcho<Api> server;
  const std::string name = Api::package() + ".Echo.inference";
  // The statement runs in a child process, so the test carries on after the expected death. The
  // pattern is a regular expression, which is why the parentheses are escaped.
  EXPECT_DEATH(server.GetRequestPrototype(method),
               "Echo::GetRequestPrototype\\(\\): method " + name +
                   " has no generated request type");
  EXPECT_DEATH(server.GetResponsePrototype(method),
               "Echo::GetResponsePrototype\\(\\): method " + name +
                   " has no generated response type");

  typename Api::Req request;
  typename Api::Res response;
  kelvo::rpc::Controller cntl;
  int runs = 0;
  // Both messages are of the right generated types, so the foreign method is the sole reason to
  // fail.
  server.CallMethod(method, &cntl, &request, &response,
                    pb::NewCallback(&count_run, &runs));
  EXPECT_TRUE(cntl.Failed());
  EXPECT_EQ(runs, 1);
}
#endif

}  // namespace
