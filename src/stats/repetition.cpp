// The repeated-trigram share. Trigrams are compared as id triples, which is
// the same as comparing the words they spell. Memory stays at four bytes per
// word, plus one table sized for the largest group, whatever the number of
// distinct trigrams: occurrences are grouped by their first word, then each
// group is counted in that reused table.
#include <bit>

#include "stats/bulk_memory.h"
#include "stats/measures.h"

namespace {

// The table keeps (second id << 32 | third id). Ids stay below 2^31 (a text
// has fewer distinct words than half its bytes), so bit 63 is free to mark a
// key seen more than once, and all-ones can never be a key.
constexpr uint64_t EMPTY = ~0ull;
constexpr uint64_t SEEN_AGAIN = 1ull << 63;

// Both passes over the grouped positions jump around a word list far larger
// than the caches; asking for the lines this many steps early overlaps the
// misses and nearly halved the time of this measure on a 100 MiB text.
constexpr size_t PREFETCH_AHEAD = 32;

uint64_t tail_key(const uint32_t* words, uint32_t position) {
  return (static_cast<uint64_t>(words[position + 1]) << 32) | words[position + 2];
}

size_t slot_of(uint64_t key, int shift) { return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> shift); }

// Occurrences in one group, positions[0, n), whose (second, third) pair occurs
// only once there. positions may be read up to `readable` entries, past the
// group, to prefetch what the next groups will need.
size_t count_singletons(const uint32_t* words, const uint32_t* positions, size_t n, size_t readable,
                        std::vector<uint64_t>& table) {
  const size_t size = std::bit_ceil(n * 2);
  const int shift = 64 - std::countr_zero(size);
  if (table.size() < size) table.resize(size);
  std::fill(table.begin(), table.begin() + static_cast<std::ptrdiff_t>(size), EMPTY);
  const size_t mask = size - 1;

  size_t distinct = 0;
  size_t recurring = 0;
  for (size_t k = 0; k < n; ++k) {
    // Two stages: the words of a later occurrence, and the table slot of a
    // nearer one whose words were asked for earlier.
    if (k + PREFETCH_AHEAD < readable) __builtin_prefetch(words + positions[k + PREFETCH_AHEAD] + 1);
    const uint64_t key = tail_key(words, positions[k]);
    size_t slot = slot_of(key, shift);
    for (;;) {
      uint64_t& entry = table[slot];
      if (entry == EMPTY) {
        entry = key;
        ++distinct;
        break;
      }
      if ((entry & ~SEEN_AGAIN) == key) {
        if (!(entry & SEEN_AGAIN)) {
          entry |= SEEN_AGAIN;
          ++recurring;
        }
        break;
      }
      slot = (slot + 1) & mask;
    }
  }
  return distinct - recurring;
}

}  // namespace

std::optional<float> measure_repetition(std::span<const uint32_t> word_list, size_t distinct_count) {
  const size_t word_count = word_list.size();
  if (word_count <= 19) return std::nullopt;
  const size_t total = word_count - 2;
  const uint32_t* words = word_list.data();

  // Counting sort of trigram start positions by first word: after the
  // scatter, group g spans [ends[g - 1], ends[g]).
  std::vector<uint32_t> ends(distinct_count, 0);
  for (size_t i = 0; i < total; ++i) ++ends[words[i]];
  uint32_t running = 0;
  for (uint32_t& end : ends) {
    const uint32_t size = end;
    end = running;
    running += size;
  }
  // Every entry is written by the scatter before the groups read it.
  const BulkArray<uint32_t> positions = make_bulk_array<uint32_t>(total);
  for (size_t i = 0; i < total; ++i) {
    if (i + PREFETCH_AHEAD < total) __builtin_prefetch(positions.get() + ends[words[i + PREFETCH_AHEAD]], 1);
    positions[ends[words[i]]++] = static_cast<uint32_t>(i);
  }

  std::vector<uint64_t> table;
  size_t singletons = 0;
  uint32_t begin = 0;
  for (uint32_t end : ends) {
    const size_t n = end - begin;
    const uint32_t* group = positions.get() + begin;
    const size_t readable = total - begin;
    if (n <= 2 && PREFETCH_AHEAD < readable) __builtin_prefetch(words + group[PREFETCH_AHEAD] + 1);
    if (n == 1) {
      singletons += 1;
    } else if (n == 2) {
      if (tail_key(words, group[0]) != tail_key(words, group[1])) singletons += 2;
    } else if (n > 2) {
      singletons += count_singletons(words, group, n, readable, table);
    }
    begin = end;
  }
  // Every occurrence of a trigram seen twice or more counts, its first one too.
  const size_t repeated = total - singletons;
  return static_cast<float>(repeated) / static_cast<float>(total);
}
