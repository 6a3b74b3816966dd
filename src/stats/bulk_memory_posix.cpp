// bulk_allocate on POSIX systems: anonymous mappings, aligned to 2 MiB and
// marked for transparent huge pages on Linux, so that a 64 MiB word list
// costs 32 page faults instead of 16384.
#include "stats/bulk_memory.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace {

// Below this a block is not worth a mapping of its own.
constexpr size_t BULK_MIN_BYTES = size_t{4} << 20;
constexpr size_t HUGE_PAGE_BYTES = size_t{2} << 20;

size_t round_up(size_t bytes, size_t unit) { return (bytes + unit - 1) / unit * unit; }

}  // namespace

void* bulk_allocate(size_t bytes) {
  if (bytes < BULK_MIN_BYTES) return ::operator new(bytes);
  const size_t length = round_up(bytes, HUGE_PAGE_BYTES);
  // Over-map by one huge page and trim both ends: the kernel places only
  // aligned ranges in huge pages.
  void* mapped = mmap(nullptr, length + HUGE_PAGE_BYTES, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  const auto raw = reinterpret_cast<uintptr_t>(mapped);
  const uintptr_t aligned = round_up(raw, HUGE_PAGE_BYTES);
  if (aligned > raw) munmap(mapped, aligned - raw);
  const uintptr_t tail = aligned + length;
  const uintptr_t mapped_end = raw + length + HUGE_PAGE_BYTES;
  if (mapped_end > tail) munmap(reinterpret_cast<void*>(tail), mapped_end - tail);
  void* block = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
  // Advice only: without huge pages the block still works, at 4 KiB pages.
  madvise(block, length, MADV_HUGEPAGE);
#endif
  return block;
}

void bulk_release(void* block, size_t bytes) {
  if (bytes < BULK_MIN_BYTES) {
    ::operator delete(block);
    return;
  }
  munmap(block, round_up(bytes, HUGE_PAGE_BYTES));
}
