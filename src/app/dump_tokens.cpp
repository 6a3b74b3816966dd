// placeholder
#include "app/dump_tokens.h"
int dump_tokens(const std::vector<std::string>&) { return 2; }
