// The POSIX dynamic loader behind library.h: dlopen by absolute path only, from
// the program's own directory first and then from the system's library
// directories, never through LD_LIBRARY_PATH, the run path or the working directory.
#include "neural/library.h"
#include "neural/onnx_binding.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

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

// The loader maps every loadable segment straight from the file; a segment
// that runs past the end of a cut-short copy is touched during dlopen and the
// process dies of SIGBUS. So a library is handed to dlopen only when it is a
// regular 64-bit ELF file whose loadable segments all lie inside it.
bool segments_inside_file(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool inside = false;
  struct stat info;
  Elf64_Ehdr header;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
      pread(fd, &header, sizeof header, 0) == static_cast<ssize_t>(sizeof header) &&
      header.e_ident[EI_MAG0] == ELFMAG0 && header.e_ident[EI_MAG1] == ELFMAG1 &&
      header.e_ident[EI_MAG2] == ELFMAG2 && header.e_ident[EI_MAG3] == ELFMAG3 &&
      header.e_ident[EI_CLASS] == ELFCLASS64 && header.e_phentsize == sizeof(Elf64_Phdr)) {
    const uint64_t size = static_cast<uint64_t>(info.st_size);
    std::vector<Elf64_Phdr> segments(header.e_phnum);
    const size_t table_bytes = segments.size() * sizeof(Elf64_Phdr);
    inside = header.e_phoff <= size && table_bytes <= size - header.e_phoff &&
             pread(fd, segments.data(), table_bytes, static_cast<off_t>(header.e_phoff)) ==
                 static_cast<ssize_t>(table_bytes);
    for (size_t i = 0; inside && i < segments.size(); ++i) {
      const Elf64_Phdr& segment = segments[i];
      if (segment.p_type == PT_LOAD)
        inside = segment.p_offset <= size && segment.p_filesz <= size - segment.p_offset;
    }
  }
  close(fd);
  return inside;
}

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
    if (!segments_inside_file(path)) return nullptr;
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

const ORTCHAR_T* widen(const char* text) { return text; }
