// Opening files by UTF-8 path: every file the program opens itself goes
// through open_utf8. open_file_posix.cpp is the POSIX half, open_file_windows.cpp
// the Windows one.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

// A C stdio handle or null; prints nothing.
FILE* open_utf8(const char* path, const char* mode);

// Seek to the end and tell, with 64-bit offsets on every platform.
int seek_end_64(FILE* file);
long long tell_64(FILE* file);

// UTF-8 path strings to and from std::filesystem paths. On Windows a path made
// from a narrow string would be read in the ANSI code page, so the conversion
// goes through the wide form there; on POSIX both are the bytes as they are.
std::filesystem::path fs_path_from_utf8(const std::string& path);
std::string utf8_from_fs_path(const std::filesystem::path& path);
