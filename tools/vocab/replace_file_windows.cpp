// The Windows half of replace_file: a new file beside the target (a move is
// only atomic within one volume), write, flush to disk, then move over the
// target in one step.
#include "replace_file.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

bool to_wide(const std::string& text, std::wstring& wide) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  if (n <= 0) return false;
  wide.assign(static_cast<size_t>(n), L'\0');
  if (MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), n) <= 0) return false;
  wide.resize(static_cast<size_t>(n - 1));
  return true;
}

// The C library's text for the errno value closest to a system error code,
// so that a failure reads the same as on POSIX.
const char* error_text(DWORD code) {
  int error = EIO;
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
      error = ENOENT;
      break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      error = EACCES;
      break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      error = ENOSPC;
      break;
    case ERROR_FILENAME_EXCED_RANGE:
      error = ENAMETOOLONG;
      break;
    case ERROR_INVALID_NAME:
      error = EINVAL;
      break;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      error = ENOMEM;
      break;
    default:
      break;
  }
  return strerror(error);
}

bool is_directory(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool write_all(HANDLE file, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const size_t left = bytes.size() - done;
    const DWORD chunk = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
    DWORD wrote = 0;
    if (!WriteFile(file, bytes.data() + done, chunk, &wrote, nullptr)) return false;
    done += wrote;
  }
  return true;
}

}  // namespace

bool replace_file(const char* path, const std::string& bytes) {
  std::wstring target;
  if (!to_wide(path, target)) {
    fprintf(stderr, "quorvane-vocab: cannot write %s: %s\n", path, strerror(EINVAL));
    return false;
  }
  // CREATE_NEW refuses a name that exists, so a few tries find a free one.
  std::wstring temp;
  HANDLE file = INVALID_HANDLE_VALUE;
  DWORD error = 0;
  for (unsigned attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
    temp = target + L".tmp-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(attempt);
    file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    error = GetLastError();
    if (file == INVALID_HANDLE_VALUE && error != ERROR_FILE_EXISTS) break;
  }
  if (file == INVALID_HANDLE_VALUE) {
    fprintf(stderr, "quorvane-vocab: cannot create a temporary file beside %s: %s\n", path, error_text(error));
    return false;
  }
  bool ok = write_all(file, bytes) && FlushFileBuffers(file);
  error = GetLastError();
  if (!CloseHandle(file) && ok) {
    ok = false;
    error = GetLastError();
  }
  if (ok && MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return true;
  }
  if (ok) error = GetLastError();
  DeleteFileW(temp.c_str());
  // The move refuses a directory as access denied; POSIX names it for what it is.
  const char* text = ok && is_directory(target) ? strerror(EISDIR) : error_text(error);
  fprintf(stderr, "quorvane-vocab: cannot write %s: %s\n", path, text);
  return false;
}
