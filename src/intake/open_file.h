// Opening files by UTF-8 path: every file the program opens itself goes
// through open_utf8. open_file_posix.cpp is the POSIX half.
#pragma once

#include <cstdio>

// A C stdio handle or null; prints nothing.
FILE* open_utf8(const char* path, const char* mode);

// Seek to the end and tell, with 64-bit offsets on every platform.
int seek_end_64(FILE* file);
long long tell_64(FILE* file);
