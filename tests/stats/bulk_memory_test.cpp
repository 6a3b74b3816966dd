// Blocks below and above the size that gets a mapping of its own: every byte
// writable, the vector growing across that size keeps its contents.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "stats/bulk_memory.h"

namespace {

TEST(BulkMemory, BlocksOfEverySizeAreWritable) {
  for (size_t bytes : {size_t{1}, size_t{4096}, (size_t{4} << 20) - 1, size_t{4} << 20,
                       (size_t{5} << 20) + 3, size_t{64} << 20}) {
    auto* block = static_cast<unsigned char*>(bulk_allocate(bytes));
    ASSERT_NE(block, nullptr) << bytes;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignof(std::max_align_t), 0u) << bytes;
    std::memset(block, 0xA5, bytes);
    EXPECT_EQ(block[0], 0xA5);
    EXPECT_EQ(block[bytes - 1], 0xA5);
    bulk_release(block, bytes);
  }
}

TEST(BulkMemory, VectorGrowsAcrossTheMappingSize) {
  BulkVector<uint32_t> values;
  constexpr uint32_t COUNT = 3'000'000;  // 12 MB: grows from heap blocks into mappings
  for (uint32_t k = 0; k < COUNT; ++k) values.push_back(k * 7);
  for (uint32_t k = 0; k < COUNT; k += 9973) ASSERT_EQ(values[k], k * 7) << k;
  EXPECT_EQ(values.back(), (COUNT - 1) * 7);
  BulkVector<uint32_t> copy = values;
  values.clear();
  values.shrink_to_fit();
  EXPECT_EQ(copy[COUNT / 2], COUNT / 2 * 7);
}

TEST(BulkMemory, ArraysOfBothKinds) {
  for (size_t count : {size_t{10}, size_t{2} << 20}) {
    BulkArray<uint32_t> array = make_bulk_array<uint32_t>(count);
    for (size_t k = 0; k < count; ++k) array[k] = static_cast<uint32_t>(k);
    EXPECT_EQ(array[count - 1], count - 1);
  }
}

}  // namespace
