// Writing a file so that readers see either the old file or the complete new
// one, never a half-written file: a temporary name in the same directory,
// then a rename over the target.
#pragma once

#include <string>

// Prints one "quorvane-vocab: ..." line and leaves no temporary file behind on failure.
bool replace_file(const char* path, const std::string& bytes);
