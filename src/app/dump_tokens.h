// The diagnostic token dump: a document's token ids on one line, no model.
#pragma once

#include <string>
#include <vector>

// args holds every argument, argument 0 first; returns the exit status.
int dump_tokens(const std::vector<std::string>& args);
