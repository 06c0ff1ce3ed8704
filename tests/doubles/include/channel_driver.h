// Plays the parallel channel for tests: asks the call mapper for a sub-call on
// each of N sub-channels, answers every sub-call with a fake backend, and
// folds the answers into the response with the merger, in channel order.
#ifndef ZEB_TESTS_DOUBLES_CHANNEL_DRIVER_H_
#define ZEB_TESTS_DOUBLES_CHANNEL_DRIVER_H_

#include <functional>
#include <memory>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include "kelvo/rpc/parallel_channel.h"

namespace testchannel {

using Backend = std::function<void(const google::protobuf::Message& request,
                                   google::protobuf::Message* response)>;

struct Outcome {
  int skipped = 0;
  int bad = 0;
  int merge_failures = 0;
  int deleted_responses = 0;
  // Channel index of every sub-call that went out, and a copy of its request
  // unless the caller asked for none.
  std::vector<int> channels;
  std::vector<std::unique_ptr<google::protobuf::Message>> sub_requests;
  bool failed() const { return bad > 0 || merge_failures > 0; }
};

inline Outcome run(kelvo::rpc::CallMapper& mapper,
                   kelvo::rpc::ResponseMerger& merger,
                   const google::protobuf::MethodDescriptor* method,
                   const google::protobuf::Message& request,
                   google::protobuf::Message* response, int channel_count,
                   const Backend& backend, bool keep_sub_requests = true) {
  Outcome outcome;
  std::vector<kelvo::rpc::SubCall> calls;
  for (int c = 0; c < channel_count; ++c) {
    kelvo::rpc::SubCall call = mapper.Map(c, method, &request, response);
    if (call.is_skip()) {
      ++outcome.skipped;
    } else if (call.is_bad()) {
      ++outcome.bad;
    } else {
      outcome.channels.push_back(c);
      if (keep_sub_requests) {
        outcome.sub_requests.emplace_back(call.request->New());
        outcome.sub_requests.back()->CopyFrom(*call.request);
      }
      calls.push_back(call);
    }
  }
  // A bad sub-call fails the whole call before anything is sent.
  if (outcome.bad == 0) {
    for (kelvo::rpc::SubCall& call : calls) {
      call.response->Clear();
      backend(*call.request, call.response);
      if (merger.Merge(response, call.response) ==
          kelvo::rpc::ResponseMerger::FAIL) {
        ++outcome.merge_failures;
      }
    }
  }
  for (kelvo::rpc::SubCall& call : calls) {
    if (call.flags & kelvo::rpc::DELETE_RESPONSE) {
      delete call.response;
      ++outcome.deleted_responses;
    }
  }
  return outcome;
}

}  // namespace testchannel

#endif  // ZEB_TESTS_DOUBLES_CHANNEL_DRIVER_H_
