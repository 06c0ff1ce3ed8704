// A program using the classes of a shared library of generated code (built
// with hidden visibility, or a DLL on Windows): it links only if every class
// the plugin writes is exported with the file's export macro, as protoc's
// own are.
#include <string>

#include <google/protobuf/stubs/callback.h>
#include <gtest/gtest.h>

#include "channel_driver.h"
#include "generated.h"
#include ZEB_GENERATED(generic/proto3)
#include "naming_channel.h"

namespace {

namespace pb = ::google::protobuf;

TEST(Export, ServiceClassesAreUsableFromOutsideTheLibrary) {
  const pb::ServiceDescriptor* echo = gs::p3::Echo::descriptor();
  ASSERT_NE(echo, nullptr);
  EXPECT_EQ(echo->full_name(), "gs.p3.Echo");
  NamingChannel channel;
  gs::p3::Echo_Stub stub(&channel);
  gs::p3::Req request;
  gs::p3::Res response;
  stub.inference(nullptr, &request, &response, nullptr);
  EXPECT_EQ(channel.called, "gs.p3.Echo.inference");
}

// The call mapper splits five items into slices of two, the merger joins the
// answers, and the server class answers a call; nothing is registered behind
// it here, so it answers with the framework's 404 and runs done.
TEST(Export, ServerClassMapperAndMergerAreUsableFromOutsideTheLibrary) {
  gs::p3::Req request;
  for (int i = 0; i < 5; ++i) {
    request.add_items()->set_text("item" + std::to_string(i));
  }
  request.set_user("user");
  kelvo::torvel_serving::sdk_cpp::Stub stub(&gs::p3::Req::default_instance(),
                                           &gs::p3::Res::default_instance());
  gs::p3::Echo_StubCallMapper mapper(2, &stub);
  gs::p3::Echo_StubResponseMerger merger(2, &stub);
  gs::p3::Res response;
  const auto outcome = testchannel::run(
      mapper, merger, gs::p3::Echo::descriptor()->FindMethodByName("inference"),
      request, &response, 4,
      [](const pb::Message& sub_request, pb::Message* sub_response) {
        *static_cast<gs::p3::Res*>(sub_response)->mutable_items() =
            static_cast<const gs::p3::Req&>(sub_request).items();
      });
  EXPECT_FALSE(outcome.failed());
  EXPECT_EQ(outcome.channels.size(), 3u);
  ASSERT_EQ(response.items_size(), 5);
  EXPECT_EQ(response.items(4).text(), "item4");

  kelvo::rpc::Controller cntl;
  gs::p3::Res server_response;
  bool done = false;
  gs::p3::EchoImpl::instance().inference(
      &cntl, &request, &server_response,
      pb::NewCallback(+[](bool* ran) { *ran = true; }, &done));
  EXPECT_EQ(cntl.ErrorCode(), 404);
  EXPECT_EQ(cntl.ErrorText(), "Not found service: Echo");
  EXPECT_TRUE(done);
}

}  // namespace
