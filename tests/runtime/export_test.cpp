// A program using the service classes of a shared library built with hidden
// visibility: it links only if the classes are exported with the file's
// export macro, as protoc's own are.
#include <string>

#include <google/protobuf/service.h>
#include <gtest/gtest.h>

#include "generic/proto3.pb.h"

namespace {

namespace pb = ::google::protobuf;

class NamingChannel : public pb::RpcChannel {
 public:
  void CallMethod(const pb::MethodDescriptor* method,
                  pb::RpcController* /*controller*/,
                  const pb::Message* /*request*/, pb::Message* /*response*/,
                  pb::Closure* /*done*/) override {
    called = std::string(method->full_name());
  }
  std::string called;
};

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

}  // namespace
