// Opening by UTF-8 path on POSIX, where file names are byte strings already,
// and 64-bit seek/tell. The only file of intake that includes platform headers;
// nothing here prints: callers decide what a null handle means.
#include "intake/open_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

static_assert(sizeof(off_t) == 8, "document sizes need a 64-bit off_t");

namespace {

// Readers go through open(2) rather than fopen: opening a FIFO for reading
// blocks until some writer appears, while O_NONBLOCK returns at once and lets
// the seek to the end fail as it does for any unseekable stream. Directories
// are refused here because some file systems report a huge size for them on
// SEEK_END, and a directory never opens as a file on Windows either.
FILE* open_for_reading(const char* path, const char* mode) {
  int flags = (strchr(mode, '+') ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_CLOEXEC;
  int fd = open(path, flags);
  if (fd < 0) return nullptr;
  struct stat status;
  if (fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
    close(fd);
    errno = EISDIR;
    return nullptr;
  }
  // Blocking reads again, so fread on a pipe or device behaves as fopen's would.
  int status_flags = fcntl(fd, F_GETFL);
  if (status_flags >= 0) fcntl(fd, F_SETFL, status_flags & ~O_NONBLOCK);
  FILE* file = fdopen(fd, mode);
  if (!file) close(fd);
  return file;
}

}  // namespace

FILE* open_utf8(const char* path, const char* mode) {
  if (!path || !mode) return nullptr;
  if (mode[0] == 'r') return open_for_reading(path, mode);
  return fopen(path, mode);
}

int seek_end_64(FILE* file) { return fseeko(file, 0, SEEK_END); }

long long tell_64(FILE* file) { return static_cast<long long>(ftello(file)); }

std::filesystem::path fs_path_from_utf8(const std::string& path) { return std::filesystem::path(path); }

std::string utf8_from_fs_path(const std::filesystem::path& path) { return path.string(); }
