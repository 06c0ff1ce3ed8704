// The work no real plugin avoids: reads the request, parses it without the
// source code info (which only error messages need, and which this plugin
// skips the same way), builds its files into a descriptor pool, and answers
// with a response saved earlier, from the file named by $ZEB_REPLAY_FILE: the
// same bytes as this plugin's answer, written straight from the file's
// mapping. What this plugin spends beyond it is the cost of its own logic
// and of printing its text.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include <google/protobuf/arena.h>
#include <google/protobuf/compiler/plugin.pb.h>
#include <google/protobuf/descriptor.h>

#include "plugin_main.h"

namespace {

using google::protobuf::compiler::CodeGeneratorRequest;

bool read_all(int fd, std::string* data) {
  size_t used = 0;
  data->resize(size_t{1} << 16);
  for (;;) {
    if (used == data->size()) data->resize(2 * data->size());
    const ssize_t n = read(fd, &(*data)[used], data->size() - used);
    if (n == 0) break;
    if (n < 0) return false;
    used += static_cast<size_t>(n);
  }
  data->resize(used);
  return true;
}

bool write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

int main() {
  const char* path = std::getenv("ZEB_REPLAY_FILE");
  const int saved = path != nullptr ? open(path, O_RDONLY) : -1;
  struct stat info;
  if (saved < 0 || fstat(saved, &info) != 0) {
    std::cerr << "parse_build_plugin: set ZEB_REPLAY_FILE to a saved "
                 "response\n";
    return 1;
  }
  const size_t size = static_cast<size_t>(info.st_size);
  void* answer = size > 0
                     ? mmap(nullptr, size, PROT_READ, MAP_PRIVATE, saved, 0)
                     : nullptr;
  if (answer == MAP_FAILED) return 1;

  std::string data;
  std::string stripped;
  if (!read_all(STDIN_FILENO, &data) || !zeb_codegen::without_source_info(data, &stripped)) {
    return 1;
  }
  google::protobuf::Arena arena;
  // On the arena, as the plugin parses it; Arena::Create from 26 on.
#if GOOGLE_PROTOBUF_VERSION >= 5026000
  auto* request = google::protobuf::Arena::Create<CodeGeneratorRequest>(&arena);
#else
  auto* request =
      google::protobuf::Arena::CreateMessage<CodeGeneratorRequest>(&arena);
#endif
  if (!request->ParseFromString(stripped)) return 1;
  google::protobuf::DescriptorPool pool;
  for (const auto& file : request->proto_file()) {
    if (pool.BuildFile(file) == nullptr) return 1;
  }
  return write_all(STDOUT_FILENO, static_cast<const char*>(answer), size) ? 0
                                                                         : 1;
}
