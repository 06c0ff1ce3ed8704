// The service class used from the first static initialiser of the program,
// before protobuf has registered the generated file: its descriptor is there
// all the same, and a call through the stub names the right method.
#include <string>

#include <gtest/gtest.h>

#include "generated.h"
#include ZEB_GENERATED(generic/proto3)
#include "naming_channel.h"

namespace {

namespace pb = ::google::protobuf;

struct StartUp {
  StartUp() {
    first = gs::p3::Echo::descriptor();
    NamingChannel channel;
    gs::p3::Echo_Stub stub(&channel);
    gs::p3::Req request;
    gs::p3::Res response;
    stub.debug(nullptr, &request, &response, nullptr);
    called = channel.called;
  }
  const pb::ServiceDescriptor* first = nullptr;
  std::string called;
};

// The highest priority a program may give: ahead of protobuf's registration
// of the generated files.
StartUp start_up __attribute__((init_priority(101)));

TEST(StartUp, ServiceIsFoundBeforeItsFileIsRegistered) {
  ASSERT_NE(start_up.first, nullptr);
  EXPECT_EQ(start_up.first, gs::p3::Echo::descriptor());
  EXPECT_EQ(start_up.first->full_name(), "gs.p3.Echo");
  EXPECT_EQ(start_up.called, "gs.p3.Echo.debug");
}

}  // namespace
