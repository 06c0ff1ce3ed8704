/*
 * Picks the Windows or POSIX form of each system call at compile time. read_all loops over
 * read_some until the end of input; release_huge_region needs the size given to huge_region, as it
 * derives the mapped length from it.
 */
#include "platform.h"

#include <cerrno>
#include <cstdint>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace zeb_codegen {
namespace platform {

namespace {

// Reads up to `size` bytes: how many, 0 at the end, -1 on an error.
long long read_some(int fd, char* data, std::size_t size) {
#ifdef _WIN32
  // _read takes an unsigned count but returns an int, so one call asks for at most 1 GiB.
  constexpr std::size_t kMost = 1u << 30;
  return _read(fd, data, static_cast<unsigned>(size < kMost ? size : kMost));
#else
  return read(fd, data, size);
#endif
}

}  // namespace

void binary_stdio() {
#ifdef _WIN32
  _setmode(kStdin, _O_BINARY);
  _setmode(kStdout, _O_BINARY);
#endif
}

bool is_terminal(int fd) {
#ifdef _WIN32
  return _isatty(fd) != 0;
#else
  return isatty(fd) != 0;
#endif
}

bool read_all(int fd, std::string* data) {
  std::size_t used = 0;
  data->resize(std::size_t{1} << 16);
  for (;;) {
    // Growing when full keeps the requested count above 0; a read of 0 bytes would look like the
    // end.
    if (used == data->size()) data->resize(2 * data->size());
    const long long n = read_some(fd, &(*data)[used], data->size() - used);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    used += static_cast<std::size_t>(n);
  }
  data->resize(used);
  return true;
}

char* huge_region([[maybe_unused]] std::size_t size,
                  [[maybe_unused]] void** mapping) {
#ifdef MADV_HUGEPAGE
  // Over-map by one region so that an aligned one fits inside.
  void* mapped = mmap(nullptr, 2 * size, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  *mapping = mapped;
  char* const start = static_cast<char*>(mapped);
  const uintptr_t at = reinterpret_cast<uintptr_t>(start);
  // With size 0x200000 and a remainder of 0x1000, this skips 0x1ff000 bytes; the outer modulo
  // makes an aligned start skip 0, not `size`.
  char* const data = start + ((size - at % size) % size);
  madvise(data, size, MADV_HUGEPAGE);
  return data;
#else
  return nullptr;
#endif
}

void release_huge_region([[maybe_unused]] void* mapping,
                         [[maybe_unused]] std::size_t size) {
#ifdef MADV_HUGEPAGE
  munmap(mapping, 2 * size);
#endif
}

}  // namespace platform
}  // namespace zeb_codegen
