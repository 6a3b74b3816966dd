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

int print_out(const char* format, ...) __attribute__((format(printf, 1, 2)));
int print_to(FILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Removes every ESC '[' ... final-byte sequence from a NUL-terminated string, in place.
void strip_ansi(char* text);
