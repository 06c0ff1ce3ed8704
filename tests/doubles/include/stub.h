// Test double of the serving client's stub: pooled request and response
// objects (a test can empty either pool) and the statistics it is given.
#ifndef ZEB_TESTS_DOUBLES_STUB_H_
#define ZEB_TESTS_DOUBLES_STUB_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <google/protobuf/message.h>

#include "test_log.h"

namespace kelvo {
namespace torvel_serving {
namespace sdk_cpp {

class Stub {
 public:
  Stub(const google::protobuf::Message* request_prototype,
       const google::protobuf::Message* response_prototype)
      : request_prototype_(request_prototype),
        response_prototype_(response_prototype) {}

  google::protobuf::Message* fetch_request() {
    return fetch(request_prototype_, request_pool_empty);
  }
  google::protobuf::Message* fetch_response() {
    return fetch(response_prototype_, response_pool_empty);
  }

  void update_average(int64_t value, const char* name) {
    averages[name].push_back(value);
  }
  void update_latency(int64_t value, const char* name) {
    latencies[name].push_back(value);
  }

  bool request_pool_empty = false;
  bool response_pool_empty = false;
  std::map<std::string, std::vector<int64_t>> averages;
  std::map<std::string, std::vector<int64_t>> latencies;

 private:
  google::protobuf::Message* fetch(const google::protobuf::Message* prototype,
                                   bool empty) {
    if (empty || prototype == nullptr) return nullptr;
    pool_.emplace_back(prototype->New());
    return pool_.back().get();
  }

  const google::protobuf::Message* request_prototype_;
  const google::protobuf::Message* response_prototype_;
  std::vector<std::unique_ptr<google::protobuf::Message>> pool_;
};

// Marks one traced packing step; the test double only counts them.
class TracePackScope {
 public:
  explicit TracePackScope(const char* name, int channel_index = -1) {
    entered()[name] += 1;
    (void)channel_index;
  }
  static std::map<std::string, int>& entered() {
    static std::map<std::string, int> counts;
    return counts;
  }
};

}  // namespace sdk_cpp
}  // namespace torvel_serving
}  // namespace kelvo

#endif  // ZEB_TESTS_DOUBLES_STUB_H_
