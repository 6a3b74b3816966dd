// What the fuzz targets share: a file that lives only in memory, so that
// functions taking a path read the fuzzer's bytes without touching the disk,
// and a check that turns a broken property into a crash libFuzzer keeps.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace fuzz {

// An anonymous in-memory file reached through /proc/self/fd: open(2),
// stat(2) and truncate(2) treat it as the regular file it is.
struct MemoryFile {
  int fd = -1;
  std::string path;
};

inline MemoryFile& memory_file() {
  static MemoryFile file = [] {
    MemoryFile made;
    made.fd = memfd_create("quorvane-fuzz", MFD_CLOEXEC);
    if (made.fd < 0) {
      perror("memfd_create");
      abort();
    }
    made.path = "/proc/self/fd/" + std::to_string(made.fd);
    return made;
  }();
  return file;
}

// Replaces the whole content of the in-memory file and returns its path.
inline const std::string& write_memory_file(const uint8_t* data, size_t size) {
  MemoryFile& file = memory_file();
  if (ftruncate(file.fd, 0) != 0) abort();
  size_t done = 0;
  while (done < size) {
    const ssize_t wrote = pwrite(file.fd, data + done, size - done, static_cast<off_t>(done));
    if (wrote <= 0) abort();
    done += static_cast<size_t>(wrote);
  }
  return file.path;
}

inline std::string read_memory_file() {
  MemoryFile& file = memory_file();
  std::string bytes;
  char block[4096];
  off_t at = 0;
  ssize_t got;
  while ((got = pread(file.fd, block, sizeof block, at)) > 0) {
    bytes.append(block, static_cast<size_t>(got));
    at += got;
  }
  return bytes;
}

[[noreturn]] inline void fail(const char* what, const char* file, int line) {
  fprintf(stderr, "\nFUZZ PROPERTY BROKEN at %s:%d: %s\n", file, line, what);
  abort();
}

}  // namespace fuzz

#define FUZZ_CHECK(condition) \
  do { \
    if (!(condition)) ::fuzz::fail(#condition, __FILE__, __LINE__); \
  } while (0)
