// POSIX terminal handling: terminals interpret escapes already, arguments and
// output arrive as bytes, so there is nothing to convert or switch.
#include "core/terminal.h"

#include <unistd.h>

bool stream_is_terminal(FILE* stream) { return isatty(fileno(stream)) == 1; }

void enable_terminal_escapes(FILE*) {}

void set_console_output_utf8() {}

std::vector<std::string> utf8_arguments(int argc, char** argv) {
  std::vector<std::string> args;
  args.reserve(static_cast<size_t>(argc));
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
  return args;
}
