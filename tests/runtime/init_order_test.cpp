// The generated server singleton, used from this file's static
// initialisation. This file is linked ahead of the generated source, so its
// initialisers run first; under AddressSanitizer's strict init-order check,
// either order is checked.
#include <gtest/gtest.h>

#include "generated.h"
#include ZEB_GENERATED(demo/echo)

namespace {

using kelvo::torvel_serving::predictor::FormatServiceManager;

demo::EchoServiceImpl* used_instance = nullptr;
google::protobuf::Service* registered_at_start_up = nullptr;
std::string used_service_name;

// Asking for the instance registers it, so the registry already has it.
const bool used_at_start_up = [] {
  used_instance = &demo::EchoServiceImpl::instance();
  used_service_name = std::string(used_instance->GetDescriptor()->full_name());
  registered_at_start_up =
      FormatServiceManager::instance().get("EchoService");
  return true;
}();

TEST(InitOrder, SingletonIsUsableFromAnotherStaticInitialiser) {
  ASSERT_TRUE(used_at_start_up);
  EXPECT_EQ(used_service_name, "demo.EchoService");
  EXPECT_EQ(used_instance, &demo::EchoServiceImpl::instance());
  EXPECT_EQ(registered_at_start_up, used_instance);
  EXPECT_EQ(&demo::EchoServiceImpl::_s_echo_service_impl, used_instance);
  // Registered once, under the service's name, whoever asked first.
  EXPECT_EQ(FormatServiceManager::instance().get("EchoService"), used_instance);
  EXPECT_EQ(FormatServiceManager::instance().registrations(), 1);
}

}  // namespace
