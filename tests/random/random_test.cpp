// Random request messages, written by gen_protos.py from one seed, generated
// with protoc and the plugin, compiled, and split through the channel driver.
#include <string>

#include <gtest/gtest.h>

#include "split_check.h"

namespace {

const char* const kServices[] = {
#include "services.inc"
};

class RandomProtos : public ::testing::TestWithParam<const char*> {};

TEST_P(RandomProtos, SplitRoundTrips) {
  for (unsigned seed = 1; seed <= 3; ++seed) {
    EXPECT_TRUE(splitcheck::round_trips(GetParam(), seed))
        << "replay with: cmake -DZEB_RANDOM_SEED=" << ZEB_RANDOM_SEED
        << " (files " ZEB_RANDOM_DIR ")";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Seeded, RandomProtos, ::testing::ValuesIn(kServices),
    splitcheck::param_name);

}  // namespace
