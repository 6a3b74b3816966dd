// The Windows loader behind library.h: the process's library search is
// restricted to the application's directory, the system directory and the
// directories the process added, so neither the working directory nor PATH
// ever supplies code. Also the UTF-16 model path that session creation takes.
#include "neural/library.h"
#include "neural/onnx_binding.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>

std::string program_dir() {
  // Long-path aware: grow the buffer until the whole name fits.
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::string();
    if (length < buffer.size()) {
      buffer.resize(length);
      break;
    }
    if (buffer.size() >= 32768) return std::string();
    buffer.resize(buffer.size() * 2);
  }
  const size_t slash = buffer.find_last_of(L"\\/");
  if (slash == std::wstring::npos) return std::string();
  buffer.resize(slash);
  const int length = static_cast<int>(buffer.size());
  const int n = WideCharToMultiByte(CP_UTF8, 0, buffer.data(), length, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string dir(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, buffer.data(), length, dir.data(), n, nullptr, nullptr);
  return dir;
}

void* library_load_trusted(const char* file_name) {
  // Process-wide and kept for the rest of the run: the libraries that ONNX
  // Runtime loads itself (DirectML.dll) are found under the same rule.
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  return reinterpret_cast<void*>(LoadLibraryExA(file_name, nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS));
}

void* library_symbol(void* library, const char* name) {
  if (library == nullptr) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void library_unload(void* library) {
  if (library != nullptr) FreeLibrary(static_cast<HMODULE>(library));
}

const ORTCHAR_T* widen(const char* text) {
  thread_local std::wstring buffer;
  const int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  buffer.assign(n >= 1 ? static_cast<size_t>(n - 1) : 0, L'\0');
  // The string keeps room for its own terminator, so n units fit.
  if (n >= 1) MultiByteToWideChar(CP_UTF8, 0, text, -1, buffer.data(), n);
  return buffer.c_str();
}
