// Windows console handling: escape processing has to be switched on per
// console, the output code page is the console's own, and the arguments are
// taken from the wide command line so that they arrive as UTF-8 whatever the
// ANSI code page is.
#include "core/terminal.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <shellapi.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>

// The C run time starts the standard streams in text mode, which turns every
// LF written into CR LF. The program writes the same bytes on every platform
// (a console shows a bare LF as a new line all the same), so both streams are
// switched to binary before main runs and before anything can be written.
// Standard error is also made unbuffered, as it is on POSIX: an fwrite to a
// redirected standard error would otherwise wait in the run time's buffer, and
// diagnostics would arrive late and out of order with those of libraries.
// Every Windows executable of the project is linked with this symbol marked
// as needed (see the top-level build file), so the set-up runs in programs
// that call nothing else of this file too.
namespace {

bool prepare_standard_streams() {
  const bool out = _setmode(_fileno(stdout), _O_BINARY) != -1;
  const bool err = _setmode(_fileno(stderr), _O_BINARY) != -1;
  return out && err && setvbuf(stderr, nullptr, _IONBF, 0) == 0;
}

}  // namespace

extern "C" {
extern const bool quorvane_standard_streams_ready;
const bool quorvane_standard_streams_ready = prepare_standard_streams();
}

bool stream_is_terminal(FILE* stream) { return _isatty(_fileno(stream)) != 0; }

void enable_terminal_escapes(FILE* stream) {
  DWORD which = stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE;
  HANDLE handle = GetStdHandle(which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
  DWORD mode = 0;
  // A character device that is not a console (NUL, a serial port) has no mode
  // to read; it is left alone and still receives the escapes.
  if (!GetConsoleMode(handle, &mode)) return;
  SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

void set_console_output_utf8() { SetConsoleOutputCP(CP_UTF8); }

std::vector<std::string> utf8_arguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> args;
  if (wide == nullptr) {
    // No wide command line: the run time's own vector, in whatever code page it has.
    args.reserve(static_cast<size_t>(argc));
    for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
    return args;
  }
  args.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    // The size includes the terminator; a failed conversion (0) leaves the
    // argument empty rather than dropping it, so positions stay as typed.
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
    std::string arg(n > 0 ? static_cast<size_t>(n - 1) : 0, '\0');
    if (n > 0) {
      // The string owns n-1 bytes plus its own terminator, so n bytes fit.
      WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, arg.data(), n, nullptr, nullptr);
    }
    args.push_back(std::move(arg));
  }
  LocalFree(wide);
  return args;
}
