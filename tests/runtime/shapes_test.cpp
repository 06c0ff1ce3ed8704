// Every kind of request message the stub may meet: its generated call mapper
// and merger compile, and a split round-trips through the channel driver.
#include <string>

#include <gtest/gtest.h>

#include "split_check.h"

namespace {

class Shapes : public ::testing::TestWithParam<const char*> {};

TEST_P(Shapes, SplitRoundTrips) {
  for (unsigned seed = 1; seed <= 4; ++seed) {
    EXPECT_TRUE(splitcheck::round_trips(GetParam(), seed));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Requests, Shapes,
    ::testing::Values("shapes.p3.P3Service", "shapes.p3_plain.PlainService",
                      "shapes.p2.NestedService", "shapes.p2.ImportedService",
                      "demo.EchoService", "rt.RichService", "rt.WholeService",
                      "shapes.hidden.HiddenService"),
    splitcheck::param_name);

}  // namespace
