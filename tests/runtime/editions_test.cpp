// Requests written in editions 2023, 2024 and 2026: presence from the
// resolved features, delimited messages, closed and open enums, views and
// Cords. Their call mappers compile and split through the channel driver.
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "split_check.h"

namespace {

class Editions : public ::testing::TestWithParam<const char*> {};

TEST_P(Editions, SplitRoundTrips) {
  for (unsigned seed = 1; seed <= 4; ++seed) {
    EXPECT_TRUE(splitcheck::round_trips(GetParam(), seed));
  }
}

// The services of the editions this protobuf takes (ZEB_EDITIONS, "2023,2024").
std::vector<const char*> services() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> names;
    std::istringstream editions(ZEB_EDITIONS);
    for (std::string year; std::getline(editions, year, ',');) {
      names.push_back("ed" + year + ".SplitService");
    }
    return names;
  }();
  std::vector<const char*> services;
  for (const auto& name : names) services.push_back(name.c_str());
  return services;
}

INSTANTIATE_TEST_SUITE_P(Requests, Editions, ::testing::ValuesIn(services()),
                         splitcheck::param_name);

}  // namespace
