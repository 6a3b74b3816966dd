// advise_huge_pages on POSIX systems: transparent huge pages over the part of
// the buffer that whole 2 MiB pages can cover (Linux only).
#include "intake/page_advice.h"

#include <sys/mman.h>

#include <cstdint>

void advise_huge_pages(void* data, size_t size) {
#ifdef MADV_HUGEPAGE
  constexpr uintptr_t HUGE_PAGE_BYTES = uintptr_t{2} << 20;
  const auto begin = reinterpret_cast<uintptr_t>(data);
  const uintptr_t first = (begin + HUGE_PAGE_BYTES - 1) & ~(HUGE_PAGE_BYTES - 1);
  const uintptr_t last = (begin + size) & ~(HUGE_PAGE_BYTES - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)data;
  (void)size;
#endif
}
