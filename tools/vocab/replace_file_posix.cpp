// The POSIX half of replace_file: mkstemp beside the target (a rename is only
// atomic within one file system), write, flush to disk, rename over.
#include "replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

bool write_all(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(wrote);
  }
  return true;
}

}  // namespace

bool replace_file(const char* path, const std::string& bytes) {
  std::string pattern = path;
  pattern += ".tmp-XXXXXX";
  std::vector<char> temp(pattern.begin(), pattern.end());
  temp.push_back('\0');
  const int fd = mkstemp(temp.data());
  if (fd < 0) {
    fprintf(stderr, "quorvane-vocab: cannot create a temporary file beside %s: %s\n", path, strerror(errno));
    return false;
  }
  // mkstemp makes the file private; a vocabulary is as public as any file.
  const mode_t mask = umask(0);
  umask(mask);
  bool ok = fchmod(fd, 0666 & ~mask) == 0 && write_all(fd, bytes) && fsync(fd) == 0;
  const int write_errno = errno;
  if (close(fd) != 0 && ok) ok = false;
  if (ok && rename(temp.data(), path) == 0) return true;
  const int error = ok ? errno : write_errno;
  unlink(temp.data());
  fprintf(stderr, "quorvane-vocab: cannot write %s: %s\n", path, strerror(error));
  return false;
}
