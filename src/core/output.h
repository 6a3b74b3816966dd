// The two print functions through which every message, result line and CSV
// line is written. Escape sequences are removed on the way to standard output
// or standard error when that stream is not a terminal, never on other streams.
#pragma once

#include <cstdio>

// Set once by init_output_channels before anything is printed.
extern bool stdout_is_tty;
extern bool stderr_is_tty;

// Records whether the standard streams are terminals and turns on escape
// processing for those that are.
void init_output_channels();

// On MinGW "printf" names the msvcrt dialect; the C99 stdio the Windows build
// selects is checked as GNU printf, which the headers name for us.
#ifdef __MINGW_PRINTF_FORMAT
#define QUORVANE_PRINTF_FORMAT __MINGW_PRINTF_FORMAT
#else
#define QUORVANE_PRINTF_FORMAT printf
#endif

int print_out(const char* format, ...) __attribute__((format(QUORVANE_PRINTF_FORMAT, 1, 2)));
int print_to(FILE* stream, const char* format, ...) __attribute__((format(QUORVANE_PRINTF_FORMAT, 2, 3)));

// Removes every ESC '[' ... final-byte sequence from a NUL-terminated string, in place.
void strip_ansi(char* text);
