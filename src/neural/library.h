// Loading a shared library at run time: find it in trusted directories only,
// look up symbols, unload. The one place that knows the platform's loader;
// every path it opens is absolute, so the working directory never supplies code.
#pragma once

#include <string>

// Loads file_name from the program's own directory, or failing that from the
// system's library directories; null when none holds a loadable copy.
void* library_load_trusted(const char* file_name);

// The exported symbol, or null when the library does not export it.
void* library_symbol(void* library, const char* name);

// Safe with null.
void library_unload(void* library);

// The directory of the running executable, without a trailing slash; empty
// when the system does not say.
std::string program_dir();
