// Test double of the RPC framework's parallel channel interfaces: the call
// mapper that makes one sub-call per sub-channel and the response merger.
#ifndef ZEB_TESTS_DOUBLES_KELVO_RPC_PARALLEL_CHANNEL_H_
#define ZEB_TESTS_DOUBLES_KELVO_RPC_PARALLEL_CHANNEL_H_

#include <exception>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include "kelvo/rpc/controller.h"

namespace kelvo {
namespace rpc {

// SubCall flags.
const int DELETE_REQUEST = 1;
const int DELETE_RESPONSE = 2;
const int SKIP_SUB_CHANNEL = 4;

struct SubCall {
  SubCall() = default;
  SubCall(const google::protobuf::MethodDescriptor* method_in,
          const google::protobuf::Message* request_in,
          google::protobuf::Message* response_in, int flags_in)
      : method(method_in),
        request(request_in),
        response(response_in),
        flags(flags_in) {}

  // The sub-channel takes no part in this call.
  static SubCall Skip() {
    SubCall call;
    call.flags = SKIP_SUB_CHANNEL;
    return call;
  }
  // Mapping failed; the whole call fails.
  static SubCall Bad() { return SubCall(); }

  bool is_skip() const { return flags == SKIP_SUB_CHANNEL; }
  bool is_bad() const { return !is_skip() && method == nullptr; }

  const google::protobuf::MethodDescriptor* method = nullptr;
  const google::protobuf::Message* request = nullptr;
  google::protobuf::Message* response = nullptr;
  int flags = 0;
};

class CallMapper {
 public:
  virtual ~CallMapper() = default;
  virtual SubCall Map(int channel_index,
                      const google::protobuf::MethodDescriptor* method,
                      const google::protobuf::Message* request,
                      google::protobuf::Message* response) = 0;
};

class ResponseMerger {
 public:
  enum Result { MERGED, FAIL, FAIL_ALL };
  virtual ~ResponseMerger() = default;
  virtual Result Merge(google::protobuf::Message* response,
                       const google::protobuf::Message* sub_response) = 0;
};

}  // namespace rpc
}  // namespace kelvo

#endif  // ZEB_TESTS_DOUBLES_KELVO_RPC_PARALLEL_CHANNEL_H_
