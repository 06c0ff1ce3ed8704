// Test double of the base library: a timer and an output buffer builder.
#ifndef ZEB_TESTS_DOUBLES_BASE_BASE_H_
#define ZEB_TESTS_DOUBLES_BASE_BASE_H_

#include <chrono>
#include <cstdint>
#include <sstream>
#include <string>

namespace base {

class Timer {
 public:
  enum TimerType { STOPPED, STARTED };
  explicit Timer(TimerType type = STOPPED) {
    if (type == STARTED) start();
  }
  void start() { start_ = stop_ = std::chrono::steady_clock::now(); }
  void stop() { stop_ = std::chrono::steady_clock::now(); }
  int64_t u_elapsed() const {
    return std::chrono::duration_cast<std::chrono::microseconds>(stop_ - start_)
        .count();
  }

 private:
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point stop_;
};

// A byte buffer, as attached to an RPC response.
class IOBuf {
 public:
  const std::string& to_string() const { return data_; }
  void append(const std::string& data) { data_ += data; }
  void clear() { data_.clear(); }
  bool empty() const { return data_.empty(); }

 private:
  std::string data_;
};

// An ostream whose contents can be moved into an IOBuf.
class IOBufBuilder : public std::ostringstream {
 public:
  void move_to(IOBuf& target) {
    target.append(str());
    str(std::string());
  }
};

}  // namespace base

#endif  // ZEB_TESTS_DOUBLES_BASE_BASE_H_
