// Opening by UTF-8 path on Windows: the path and the mode go through UTF-16 to
// _wfopen, so any file name opens whatever the ANSI code page, and sizes use
// the 64-bit seek and tell. Nothing here prints: callers decide what a null
// handle means.
#include "intake/open_file.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

// The UTF-16 form of a NUL-terminated UTF-8 string; false when the system
// cannot convert it. Ill-formed UTF-8 is converted by the system's
// replacement rule, not refused.
bool to_wide(const char* text, std::wstring& wide) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  if (n <= 0) return false;
  wide.assign(static_cast<size_t>(n), L'\0');
  if (MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.data(), n) <= 0) return false;
  wide.resize(static_cast<size_t>(n - 1));
  return true;
}

}  // namespace

FILE* open_utf8(const char* path, const char* mode) {
  if (!path || !mode) return nullptr;
  std::wstring wide_path;
  std::wstring wide_mode;
  if (!to_wide(path, wide_path) || !to_wide(mode, wide_mode)) return nullptr;
  return _wfopen(wide_path.c_str(), wide_mode.c_str());
}

int seek_end_64(FILE* file) { return _fseeki64(file, 0, SEEK_END); }

long long tell_64(FILE* file) { return static_cast<long long>(_ftelli64(file)); }

std::filesystem::path fs_path_from_utf8(const std::string& path) {
  std::wstring wide;
  // Text that does not convert gives the empty path, whose queries fail with
  // an error code like those of any path that does not exist.
  if (!path.empty() && !to_wide(path.c_str(), wide)) wide.clear();
  return std::filesystem::path(wide);
}

std::string utf8_from_fs_path(const std::filesystem::path& path) {
  const std::wstring& wide = path.native();
  if (wide.empty()) return std::string();
  const int length = static_cast<int>(wide.size());
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string text(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, text.data(), n, nullptr, nullptr);
  return text;
}
