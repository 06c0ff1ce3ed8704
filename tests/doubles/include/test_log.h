// Test double of the logging facility: LOG(LEVEL) << ... records one line per
// statement; a statement ending in `noflush` is held back and prefixed to the
// next flushed line of the same level, as a pending notice log is. Nothing
// ever aborts.
#ifndef ZEB_TESTS_DOUBLES_TEST_LOG_H_
#define ZEB_TESTS_DOUBLES_TEST_LOG_H_

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace testlog {

struct NoFlush {};

inline std::vector<std::string>& lines() {
  static std::vector<std::string> recorded;
  return recorded;
}

inline std::map<std::string, std::string>& pending() {
  static std::map<std::string, std::string> held;
  return held;
}

inline void clear() {
  lines().clear();
  pending().clear();
}

// Lines recorded at `level` ("NOTICE", "FATAL", ...), without the level prefix.
inline std::vector<std::string> at(const std::string& level) {
  std::vector<std::string> found;
  const std::string prefix = level + ": ";
  for (const std::string& line : lines()) {
    if (line.compare(0, prefix.size(), prefix) == 0) {
      found.push_back(line.substr(prefix.size()));
    }
  }
  return found;
}

class Line {
 public:
  explicit Line(const char* level) : level_(level) {}
  ~Line() {
    if (held_) {
      pending()[level_] += text_.str();
    } else {
      lines().push_back(level_ + ": " + pending()[level_] + text_.str());
      pending().erase(level_);
    }
  }
  template <typename T>
  Line& operator<<(const T& value) {
    text_ << value;
    return *this;
  }
  Line& operator<<(const NoFlush&) {
    held_ = true;
    return *this;
  }

 private:
  std::string level_;
  std::ostringstream text_;
  bool held_ = false;
};

}  // namespace testlog

static const testlog::NoFlush noflush = {};

// protobuf's own headers may have brought Abseil's LOG along.
#ifdef LOG
#undef LOG
#endif
#define LOG(level) ::testlog::Line(#level)

#endif  // ZEB_TESTS_DOUBLES_TEST_LOG_H_
