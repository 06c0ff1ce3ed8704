// Requests written in editions 2023, 2024 and 2026: presence from the
// resolved features, delimited messages, closed and open enums, views and
// Cords. Their call mappers compile and split through the channel driver.
#include <gtest/gtest.h>

#include "split_check.h"

namespace {

class Editions : public ::testing::TestWithParam<const char*> {};

TEST_P(Editions, SplitRoundTrips) {
  for (unsigned seed = 1; seed <= 4; ++seed) {
    EXPECT_TRUE(splitcheck::round_trips(GetParam(), seed));
  }
}

INSTANTIATE_TEST_SUITE_P(Requests, Editions,
                         ::testing::Values("ed2023.SplitService",
                                           "ed2024.SplitService",
                                           "ed2026.SplitService"),
                         splitcheck::param_name);

}  // namespace
