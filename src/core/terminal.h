// The terminal and command-line side of the platform: whether a stream is a
// terminal, turning on escape processing, the output code page and the
// arguments as UTF-8. terminal_posix.cpp is the POSIX half.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

bool stream_is_terminal(FILE* stream);
// Asks the console behind a terminal stream to interpret escape sequences;
// silently does nothing where that cannot be done or is not needed.
void enable_terminal_escapes(FILE* stream);
// --utf8: switch the console output code page to UTF-8 where there is one.
void set_console_output_utf8();
// The process arguments as UTF-8 strings, argument 0 first.
std::vector<std::string> utf8_arguments(int argc, char** argv);
