// advise_huge_pages on Windows: large pages need a privilege an ordinary
// user does not hold, so the advice does nothing.
#include "intake/page_advice.h"

void advise_huge_pages(void*, size_t) {}
