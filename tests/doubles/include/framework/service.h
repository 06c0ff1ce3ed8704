// Test double of the serving framework's inference service interface.
#ifndef ZEB_TESTS_DOUBLES_FRAMEWORK_SERVICE_H_
#define ZEB_TESTS_DOUBLES_FRAMEWORK_SERVICE_H_

#include <google/protobuf/message.h>

#include "base/base.h"

namespace kelvo {
namespace torvel_serving {
namespace predictor {

class InferService {
 public:
  virtual ~InferService() = default;
  virtual int inference(const google::protobuf::Message* request,
                        google::protobuf::Message* response) = 0;
  virtual int inference(const google::protobuf::Message* request,
                        google::protobuf::Message* response,
                        base::IOBufBuilder* debug_os) = 0;
};

}  // namespace predictor
}  // namespace torvel_serving
}  // namespace kelvo

#endif  // ZEB_TESTS_DOUBLES_FRAMEWORK_SERVICE_H_
