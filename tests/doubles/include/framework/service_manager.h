// Test double of the serving framework's registry of RPC services:
// REGIST_FORMAT_SERVICE records which service registered under which name.
#ifndef ZEB_TESTS_DOUBLES_FRAMEWORK_SERVICE_MANAGER_H_
#define ZEB_TESTS_DOUBLES_FRAMEWORK_SERVICE_MANAGER_H_

#include <map>
#include <string>

#include <google/protobuf/service.h>

namespace kelvo {
namespace torvel_serving {
namespace predictor {

class FormatServiceManager {
 public:
  static FormatServiceManager& instance() {
    static FormatServiceManager manager;
    return manager;
  }
  int regist_service(const std::string& name,
                     google::protobuf::Service* service) {
    services_[name] = service;
    ++registrations_;
    return 0;
  }
  google::protobuf::Service* get(const std::string& name) const {
    auto it = services_.find(name);
    return it == services_.end() ? nullptr : it->second;
  }
  int registrations() const { return registrations_; }

 private:
  std::map<std::string, google::protobuf::Service*> services_;
  int registrations_ = 0;
};

}  // namespace predictor
}  // namespace torvel_serving
}  // namespace kelvo

#define REGIST_FORMAT_SERVICE(name, service)                              \
  ::kelvo::torvel_serving::predictor::FormatServiceManager::instance()    \
      .regist_service(name, service)

#endif  // ZEB_TESTS_DOUBLES_FRAMEWORK_SERVICE_MANAGER_H_
