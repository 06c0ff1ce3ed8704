// A program using the service classes of a shared library built with hidden
// visibility: it links only if the classes are exported with the file's
// export macro, as protoc's own are.
#include <string>

#include <gtest/gtest.h>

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

}  // namespace
