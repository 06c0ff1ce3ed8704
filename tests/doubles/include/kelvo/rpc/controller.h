// Test double of the RPC framework's controller and closure guard.
#ifndef ZEB_TESTS_DOUBLES_KELVO_RPC_CONTROLLER_H_
#define ZEB_TESTS_DOUBLES_KELVO_RPC_CONTROLLER_H_

#include <cstdint>
#include <string>

#include <google/protobuf/service.h>

#include "base/base.h"

namespace kelvo {
namespace rpc {

class Controller : public google::protobuf::RpcController {
 public:
  // Clears the failure state and the attachment but keeps both side addresses and the log id.
  void Reset() override {
    failed_ = false;
    error_code_ = 0;
    error_text_.clear();
    attachment_.clear();
  }
  bool Failed() const override { return failed_; }
  std::string ErrorText() const override { return error_text_; }
  // Cancelling has no effect here: IsCanceled stays false, and a closure given to NotifyOnCancel
  // is neither run nor deleted.
  void StartCancel() override {}
  // Without a code, -1 is stored, so ErrorCode differs from the 0 of a call that has not failed.
  void SetFailed(const std::string& reason) override { SetFailed(-1, reason); }
  // Marks the call failed whatever the code, even 0; a later failure overwrites the earlier code
  // and text.
  void SetFailed(int code, const std::string& reason) {
    failed_ = true;
    error_code_ = code;
    error_text_ = reason;
  }
  bool IsCanceled() const override { return false; }
  void NotifyOnCancel(google::protobuf::Closure*) override {}

  int ErrorCode() const { return error_code_; }
  const std::string& remote_side() const { return remote_side_; }
  const std::string& local_side() const { return local_side_; }
  uint64_t log_id() const { return log_id_; }
  // Returns the buffer itself, so callers append to it in place.
  base::IOBuf& response_attachment() { return attachment_; }

  void set_remote_side(const std::string& side) { remote_side_ = side; }
  void set_local_side(const std::string& side) { local_side_ = side; }
  void set_log_id(uint64_t id) { log_id_ = id; }

 private:
  bool failed_ = false;
  int error_code_ = 0;
  std::string error_text_;
  std::string remote_side_ = "127.0.0.1:1000";
  std::string local_side_ = "127.0.0.1:2000";
  uint64_t log_id_ = 0;
  base::IOBuf attachment_;
};

// Runs `done` once when the guard leaves its scope.
class ClosureGuard {
 public:
  explicit ClosureGuard(google::protobuf::Closure* done) : done_(done) {}
  ~ClosureGuard() {
    // A null closure is skipped.
    if (done_ != nullptr) done_->Run();
  }
  // A copy would run the same closure twice, and one from NewCallback deletes itself after its
  // first run.
  ClosureGuard(const ClosureGuard&) = delete;
  ClosureGuard& operator=(const ClosureGuard&) = delete;

 private:
  google::protobuf::Closure* done_;
};

}  // namespace rpc
}  // namespace kelvo

#endif  // ZEB_TESTS_DOUBLES_KELVO_RPC_CONTROLLER_H_
