// A channel that remembers the full name of the last method called through
// it, and does nothing else: no answer, no done.
#ifndef ZEB_TESTS_RUNTIME_NAMING_CHANNEL_H_
#define ZEB_TESTS_RUNTIME_NAMING_CHANNEL_H_

#include <string>

#include <google/protobuf/service.h>

class NamingChannel : public ::google::protobuf::RpcChannel {
 public:
  void CallMethod(const ::google::protobuf::MethodDescriptor* method,
                  ::google::protobuf::RpcController* /*controller*/,
                  const ::google::protobuf::Message* /*request*/,
                  ::google::protobuf::Message* /*response*/,
                  ::google::protobuf::Closure* /*done*/) override {
    called = std::string(method->full_name());
  }
  std::string called;
};

#endif  // ZEB_TESTS_RUNTIME_NAMING_CHANNEL_H_
