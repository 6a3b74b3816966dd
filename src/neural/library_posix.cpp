// The POSIX dynamic loader behind library.h: dlopen by absolute path only, from
// the program's own directory first and then from the system's library
// directories, never through LD_LIBRARY_PATH, the run path or the working directory.
#include "neural/library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <string>

namespace {

// The directories the dynamic linker itself trusts by default, multiarch first
// as Debian installs there. /usr/local is left out on purpose: it is writable
// by more people than the system directories on many machines.
const char* const SYSTEM_LIBRARY_DIRS[] = {
#if defined(__x86_64__)
    "/usr/lib/x86_64-linux-gnu",
    "/lib/x86_64-linux-gnu",
#elif defined(__aarch64__)
    "/usr/lib/aarch64-linux-gnu",
    "/lib/aarch64-linux-gnu",
#endif
    "/usr/lib",
    "/lib",
};

}  // namespace

std::string program_dir() {
  // PATH_MAX bounds what the kernel reports for /proc/self/exe; one more byte
  // lets a truncated answer be told apart from a full one.
  char buffer[PATH_MAX + 1];
  ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
  if (length <= 0 || static_cast<size_t>(length) >= sizeof buffer) return std::string();
  std::string path(buffer, static_cast<size_t>(length));
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::string();
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

void* library_load_trusted(const char* file_name) {
  std::string dirs[1 + sizeof SYSTEM_LIBRARY_DIRS / sizeof SYSTEM_LIBRARY_DIRS[0]];
  size_t dir_count = 0;
  std::string own = program_dir();
  if (!own.empty()) dirs[dir_count++] = own;
  for (const char* dir : SYSTEM_LIBRARY_DIRS) dirs[dir_count++] = dir;

  for (size_t i = 0; i < dir_count; ++i) {
    std::string path = dirs[i];
    if (path.back() != '/') path += '/';
    path += file_name;
    // A name containing a slash makes dlopen take the path as it is, with no
    // search of LD_LIBRARY_PATH, the run path or the working directory.
    // The first directory that holds the file decides, as the platform's own
    // search would: a broken copy beside the program is not replaced by
    // another one found later.
    if (access(path.c_str(), F_OK) != 0) continue;
    // RTLD_LOCAL keeps the library's symbols out of the global namespace; it
    // is reached only through the symbols looked up by name.
    return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  return nullptr;
}

void* library_symbol(void* library, const char* name) {
  if (library == nullptr) return nullptr;
  return dlsym(library, name);
}

void library_unload(void* library) {
  if (library != nullptr) dlclose(library);
}
