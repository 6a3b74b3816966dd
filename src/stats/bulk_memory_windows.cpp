// bulk_allocate on Windows: large blocks come straight from VirtualAlloc,
// committed zero pages that are released whole. Large pages would need a
// privilege that ordinary accounts do not hold, so 4 KiB pages it is.
#include "stats/bulk_memory.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <new>

namespace {

// Below this a block is not worth a reservation of its own.
constexpr size_t BULK_MIN_BYTES = size_t{4} << 20;

}  // namespace

void* bulk_allocate(size_t bytes) {
  if (bytes < BULK_MIN_BYTES) return ::operator new(bytes);
  void* block = VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void bulk_release(void* block, size_t bytes) {
  if (bytes < BULK_MIN_BYTES) {
    ::operator delete(block);
    return;
  }
  VirtualFree(block, 0, MEM_RELEASE);
}
