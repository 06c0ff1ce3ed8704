// The plugin's few calls to the operating system, the one place that knows
// which one it runs on: POSIX systems (Linux, macOS) or Windows.
#ifndef ZEB_PREDICTOR_SRC_PLATFORM_H_
#define ZEB_PREDICTOR_SRC_PLATFORM_H_

#include <cstddef>
#include <string>

namespace zeb_codegen {
namespace platform {

// Standard input and output, as file descriptors.
constexpr int kStdin = 0;
constexpr int kStdout = 1;

// Puts standard input and output into binary mode where the system has a
// text mode, which would change a request's or a response's bytes
// (Windows, as protobuf's own plugin support does there).
void binary_stdio();

// Whether `fd` is a terminal.
bool is_terminal(int fd);

// Reads `fd` to its end into `data`; false on a read error.
bool read_all(int fd, std::string* data);

// `size` bytes aligned to `size`, which the kernel may back with one huge
// page, where the system takes that hint (Linux); `*mapping` is what to give
// release_huge_region. Null where it does not (macOS, Windows) or the
// mapping fails: plain memory serves then.
char* huge_region(std::size_t size, void** mapping);
void release_huge_region(void* mapping, std::size_t size);

}  // namespace platform
}  // namespace zeb_codegen

#endif  // ZEB_PREDICTOR_SRC_PLATFORM_H_
