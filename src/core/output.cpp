// print_out / print_to and strip_ansi. Ordinary messages are formatted into a
// stack buffer; only messages of 4096 bytes or more cost a heap allocation.
#include "core/output.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "core/terminal.h"

bool stdout_is_tty = false;
bool stderr_is_tty = false;

void init_output_channels() {
  stdout_is_tty = stream_is_terminal(stdout);
  stderr_is_tty = stream_is_terminal(stderr);
  if (stdout_is_tty) enable_terminal_escapes(stdout);
  if (stderr_is_tty) enable_terminal_escapes(stderr);
}

void strip_ansi(char* text) {
  char* read = text;
  char* write = text;
  while (*read) {
    if (read[0] == '\x1b' && read[1] == '[') {
      read += 2;
      // Parameter and intermediate bytes are dropped with the sequence; only a
      // final byte in '@'..'~' ends it.
      while (*read && !(*read >= 0x40 && *read <= 0x7e)) ++read;
      if (*read) ++read;
      continue;
    }
    *write++ = *read++;
  }
  *write = '\0';
}

namespace {

// Formats into a buffer, strips escapes and writes the result in one fwrite,
// so a message never interleaves with another.
int print_stripped(FILE* stream, const char* format, va_list args) {
  char stack_buffer[4096];
  va_list again;
  va_copy(again, args);
  int length = vsnprintf(stack_buffer, sizeof stack_buffer, format, args);
  if (length < 0) {
    va_end(again);
    return length;
  }
  char* buffer = stack_buffer;
  char* heap = nullptr;
  if (static_cast<size_t>(length) >= sizeof stack_buffer) {
    heap = static_cast<char*>(malloc(static_cast<size_t>(length) + 1));
    if (!heap) {
      va_end(again);
      return -1;
    }
    vsnprintf(heap, static_cast<size_t>(length) + 1, format, again);
    buffer = heap;
  }
  va_end(again);
  strip_ansi(buffer);
  size_t size = strlen(buffer);
  size_t written = fwrite(buffer, 1, size, stream);
  free(heap);
  return written == size ? static_cast<int>(size) : -1;
}

int print_va(FILE* stream, const char* format, va_list args) {
  bool strip = (stream == stdout && !stdout_is_tty) || (stream == stderr && !stderr_is_tty);
  if (strip) return print_stripped(stream, format, args);
  return vfprintf(stream, format, args);
}

}  // namespace

int print_out(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int result = print_va(stdout, format, args);
  va_end(args);
  return result;
}

int print_to(FILE* stream, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int result = print_va(stream, format, args);
  va_end(args);
  return result;
}
