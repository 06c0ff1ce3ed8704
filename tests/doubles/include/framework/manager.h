// Test double of the serving framework's registry of inference services.
#ifndef ZEB_TESTS_DOUBLES_FRAMEWORK_MANAGER_H_
#define ZEB_TESTS_DOUBLES_FRAMEWORK_MANAGER_H_

#include <map>
#include <string>

#include "framework/service.h"

namespace kelvo {
namespace torvel_serving {
namespace predictor {

class InferServiceManager {
 public:
  static InferServiceManager& instance() {
    static InferServiceManager manager;
    return manager;
  }
  InferService* item(const std::string& name) {
    auto it = services_.find(name);
    return it == services_.end() ? nullptr : it->second;
  }
  void set(const std::string& name, InferService* service) {
    services_[name] = service;
  }
  void clear() { services_.clear(); }

 private:
  std::map<std::string, InferService*> services_;
};

}  // namespace predictor
}  // namespace torvel_serving
}  // namespace kelvo

#endif  // ZEB_TESTS_DOUBLES_FRAMEWORK_MANAGER_H_
