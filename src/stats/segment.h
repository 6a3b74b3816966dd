// One cut of a text into words and sentences, shared by every Tier 1 measure.
// Words are interned as they are found: each distinct word gets a dense id in
// order of first appearance, its bytes live once in an arena, and the text's
// word list is a list of ids. Ids and distinct words are a bijection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "stats/bulk_memory.h"

// One entry of the word table: the word's first 8 bytes (zero-padded), its
// id + 1 (0 marks an empty slot) and its occurrences so far. Keeping all three
// in the slot makes looking up a short word touch one cache line.
struct WordSlot {
  uint64_t head = 0;
  uint32_t id_plus_1 = 0;
  uint32_t count = 0;
};

// The distinct words of one text. Id i spells arena[offsets[i], offsets[i+1]).
struct WordTable {
  std::string arena;
  std::vector<size_t> offsets{0};  // distinct_count() + 1 entries
  std::vector<uint32_t> counts;    // per id: occurrences in the whole text, filled at the end
  std::vector<WordSlot> slots;     // open addressing, power-of-two size, at most half full

  size_t distinct_count() const { return offsets.size() - 1; }
};

struct TextSegments {
  BulkVector<uint32_t> words;  // ids into vocab, in text order, duplicates kept
  BulkVector<int32_t> sentence_lengths;  // every entry at least 1; they sum to words.size()
  WordTable vocab;
};

// A pure byte-class cut: ASCII letters (lowered), digits and apostrophes make
// words, '.', '!' and '?' end sentences, every other byte separates.
TextSegments segment_text(std::string_view text);

inline std::string_view word_text(const WordTable& vocab, uint32_t id) {
  return std::string_view(vocab.arena).substr(vocab.offsets[id], vocab.offsets[id + 1] - vocab.offsets[id]);
}
