// Memory for the few arrays that grow with the text (the word list, the
// grouped trigram positions). Their first touch, not their use, dominated a
// 100 MiB run: one page fault per 4 KiB. Large blocks therefore come from
// bulk_allocate, which asks the system for huge pages where it offers them.
#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>
#include <vector>

// At least `bytes` of fresh memory, suitably aligned for any scalar; small
// requests come from operator new. Running out of memory throws
// std::bad_alloc like new does, which ends the process.
void* bulk_allocate(size_t bytes);
// Gives back a block from bulk_allocate; `bytes` is the size asked for.
void bulk_release(void* block, size_t bytes);

template <class T>
struct BulkAllocator {
  using value_type = T;
  BulkAllocator() = default;
  template <class U>
  BulkAllocator(const BulkAllocator<U>&) {}
  T* allocate(size_t n) { return static_cast<T*>(bulk_allocate(n * sizeof(T))); }
  void deallocate(T* block, size_t n) { bulk_release(block, n * sizeof(T)); }
  friend bool operator==(const BulkAllocator&, const BulkAllocator&) { return true; }
};

template <class T>
using BulkVector = std::vector<T, BulkAllocator<T>>;

struct BulkDeleter {
  size_t bytes = 0;
  void operator()(void* block) const { bulk_release(block, bytes); }
};

// n elements left uninitialised, for arrays whose every entry is written
// before it is read: zeroing them first would be a pass of its own.
template <class T>
using BulkArray = std::unique_ptr<T[], BulkDeleter>;

template <class T>
BulkArray<T> make_bulk_array(size_t n) {
  static_assert(std::is_trivially_default_constructible_v<T> && std::is_trivially_destructible_v<T>);
  const size_t bytes = n * sizeof(T);
  return BulkArray<T>(static_cast<T*>(bulk_allocate(bytes)), BulkDeleter{bytes});
}
