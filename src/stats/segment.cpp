// The single pass that cuts a text into interned words and sentence lengths.
// Byte classes are fixed ASCII tables, never the locale's; a word's ids depend
// only on the order in which words first appear, never on the hash function.
#include "stats/segment.h"

#include <array>
#include <cstring>

namespace {

// For a byte that belongs to a word, the byte the word keeps (letters lowered);
// 0 for every byte that separates words.
constexpr std::array<char, 256> make_word_map() {
  std::array<char, 256> map{};
  for (int b = 'a'; b <= 'z'; ++b) map[b] = static_cast<char>(b);
  for (int b = 'A'; b <= 'Z'; ++b) map[b] = static_cast<char>(b - 'A' + 'a');
  for (int b = '0'; b <= '9'; ++b) map[b] = static_cast<char>(b);
  map['\''] = '\'';
  return map;
}
constexpr std::array<char, 256> WORD_MAP = make_word_map();

bool is_terminator(unsigned char b) { return b == '.' || b == '!' || b == '?'; }

// Eight bytes at a time; the value only places words in the table, so any
// mixing with well-spread low bits will do.
uint32_t hash_bytes(const char* bytes, size_t length) {
  uint64_t h = 0x9E3779B97F4A7C15ull ^ length;
  while (length >= 8) {
    uint64_t chunk;
    std::memcpy(&chunk, bytes, 8);
    h = (h ^ chunk) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 32;
    bytes += 8;
    length -= 8;
  }
  uint64_t tail = 0;
  std::memcpy(&tail, bytes, length);
  h = (h ^ tail) * 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 32;
  return static_cast<uint32_t>(h);
}

void grow_slots(WordTable& vocab) {
  std::vector<uint32_t> bigger(vocab.slots.size() * 2, 0);
  const size_t mask = bigger.size() - 1;
  for (size_t id = 0; id < vocab.hashes.size(); ++id) {
    size_t pos = vocab.hashes[id] & mask;
    while (bigger[pos] != 0) pos = (pos + 1) & mask;
    bigger[pos] = static_cast<uint32_t>(id + 1);
  }
  vocab.slots.swap(bigger);
}

uint32_t intern(WordTable& vocab, const std::string& word) {
  const uint32_t hash = hash_bytes(word.data(), word.size());
  const size_t mask = vocab.slots.size() - 1;
  size_t pos = hash & mask;
  while (uint32_t entry = vocab.slots[pos]) {
    const uint32_t id = entry - 1;
    if (vocab.hashes[id] == hash) {
      const size_t start = vocab.offsets[id];
      if (vocab.offsets[id + 1] - start == word.size() &&
          std::memcmp(vocab.arena.data() + start, word.data(), word.size()) == 0) {
        ++vocab.counts[id];
        return id;
      }
    }
    pos = (pos + 1) & mask;
  }
  const uint32_t id = static_cast<uint32_t>(vocab.hashes.size());
  vocab.slots[pos] = id + 1;
  vocab.arena += word;
  vocab.offsets.push_back(vocab.arena.size());
  vocab.hashes.push_back(hash);
  vocab.counts.push_back(1);
  // Half full at most keeps linear probes short.
  if (vocab.hashes.size() * 2 > vocab.slots.size()) grow_slots(vocab);
  return id;
}

}  // namespace

TextSegments segment_text(std::string_view text) {
  TextSegments out;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const size_t length = text.size();

  // A word needs one byte and a separator after it, so half the text (rounded
  // up) bounds both lists. Reserving the bound costs address space only: pages
  // that are never written stay out of resident memory, and the lists are
  // never copied by growth, which on a 100 MiB text would double the peak.
  out.words.reserve((length + 1) / 2);
  out.sentence_lengths.reserve((length + 1) / 2);
  out.vocab.slots.assign(1024, 0);

  std::string word;
  int32_t sentence_words = 0;
  size_t i = 0;
  while (i < length) {
    if (WORD_MAP[bytes[i]] != 0) {
      const size_t start = i;
      while (i < length && WORD_MAP[bytes[i]] != 0) ++i;
      word.resize(i - start);
      for (size_t k = 0; k < word.size(); ++k) word[k] = WORD_MAP[bytes[start + k]];
      out.words.push_back(intern(out.vocab, word));
      ++sentence_words;
      continue;
    }
    // A terminator right after another one (or before any word) adds nothing.
    if (is_terminator(bytes[i]) && sentence_words > 0) {
      out.sentence_lengths.push_back(sentence_words);
      sentence_words = 0;
    }
    ++i;
  }
  if (sentence_words > 0) out.sentence_lengths.push_back(sentence_words);
  return out;
}
