// A translation unit that uses only the messages of a marked .proto, built
// with no framework header on its include path: beside the plugin's own
// files, protoc's header is what protoc alone writes.
#include <gtest/gtest.h>

#if __has_include("framework/service.h") || __has_include("stub.h")
#error "the framework's headers are on this test's include path"
#endif

#include "demo/echo.pb.h"

namespace {

TEST(MessagesOnly, UsesTheMessagesWithoutTheFramework) {
  demo::EchoRequest request;
  request.add_items()->set_text("a");
  demo::EchoRequest copy;
  ASSERT_TRUE(copy.ParseFromString(request.SerializeAsString()));
  EXPECT_EQ(copy.items(0).text(), "a");
}

}  // namespace
