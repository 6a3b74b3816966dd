// The single pass that cuts a text into interned words and sentence lengths.
// Byte classes are fixed ASCII rules, never the locale's; a word's id depends
// only on the order in which words first appear, never on the hash function.
#include "stats/segment.h"

#include <array>
#include <bit>
#include <cstring>

namespace {

// The byte classes of 8 bytes at once, as bit 7 of each byte. For a byte v
// below 0x80, v + (0x80 - lo) has bit 7 set exactly when v >= lo, and
// v + (0x7F - hi) exactly when v > hi; neither sum passes 0xFF, so no carry
// crosses into the next byte. Bytes from 0x80 up belong to no class.
constexpr uint64_t splat(uint8_t b) { return 0x0101010101010101ull * b; }
constexpr uint64_t HIGH_BITS = splat(0x80);

constexpr uint64_t bytes_between(uint64_t low7, uint8_t lo, uint8_t hi) {
  return (low7 + splat(static_cast<uint8_t>(0x80 - lo))) & ~(low7 + splat(static_cast<uint8_t>(0x7F - hi)));
}

// Bit 7 of each byte, gathered into the low 8 bits in byte order.
constexpr uint64_t gather_high_bits(uint64_t flags) { return ((flags >> 7) * 0x0102040810204080ull) >> 56; }

struct ChunkClasses {
  uint64_t word = 0;        // one bit per byte, bit k for byte k
  uint64_t terminator = 0;
};

constexpr ChunkClasses classify_chunk(uint64_t chunk) {
  const uint64_t ascii = ~chunk & HIGH_BITS;
  const uint64_t low7 = chunk & ~HIGH_BITS;
  const uint64_t letters = bytes_between(low7 | splat(0x20), 'a', 'z');
  const uint64_t digits = bytes_between(low7, '0', '9');
  const uint64_t apostrophes = bytes_between(low7, '\'', '\'');
  const uint64_t terminators =
      bytes_between(low7, '.', '.') | bytes_between(low7, '!', '!') | bytes_between(low7, '?', '?');
  return ChunkClasses{gather_high_bits((letters | digits | apostrophes) & ascii),
                      gather_high_bits(terminators & ascii)};
}

// Every byte value, in every position of a chunk, against the classes
// spelled out one by one.
constexpr bool classes_hold() {
  for (unsigned value = 0; value < 256; ++value) {
    const bool word = (value >= 'a' && value <= 'z') || (value >= 'A' && value <= 'Z') ||
                      (value >= '0' && value <= '9') || value == '\'';
    const bool terminator = value == '.' || value == '!' || value == '?';
    for (unsigned position = 0; position < 8; ++position) {
      // Neighbours of both kinds must not leak into the byte under test.
      for (uint64_t fill : {splat('a'), splat(0xFF), splat('.'), uint64_t{0}}) {
        const uint64_t chunk = (fill & ~(0xFFull << (8 * position))) | (uint64_t{value} << (8 * position));
        const ChunkClasses classes = classify_chunk(chunk);
        if (((classes.word >> position) & 1) != word) return false;
        if (((classes.terminator >> position) & 1) != terminator) return false;
      }
    }
  }
  return true;
}
static_assert(classes_hold());

// Every byte a word may hold already has bit 0x20 set except 'A'-'Z', for
// which setting it is the lowering: digits (0x30-0x39), the apostrophe (0x27)
// and 'a'-'z' pass unchanged. So a whole chunk of a word lowers with one OR.
constexpr uint64_t LOWER_BITS = 0x2020202020202020ull;
static_assert(std::endian::native == std::endian::little, "chunks put the first byte lowest");

// count (1 to 8) word bytes from `from`, lowered, zero above them. Reads a
// full 8 bytes when the text has them: cheaper than a copy of exactly count.
uint64_t lowered_chunk(const unsigned char* from, size_t count, const unsigned char* text_end) {
  uint64_t chunk = 0;
  if (text_end - from >= 8)
    std::memcpy(&chunk, from, 8);
  else
    std::memcpy(&chunk, from, count);
  const uint64_t mask = count >= 8 ? ~0ull : (1ull << (8 * count)) - 1;
  return (chunk | LOWER_BITS) & mask;
}

// Where a word's probe starts. The high half of a product by an odd constant
// mixes every input bit; most words fit the head alone, so they cost one
// multiply.
uint32_t hash_word(uint64_t head, const unsigned char* bytes, size_t length, const unsigned char* text_end) {
  uint64_t h = (head + length) * 0x9E3779B97F4A7C15ull;
  for (size_t at = 8; at < length; at += 8) {
    const uint64_t chunk = lowered_chunk(bytes + at, length - at < 8 ? length - at : 8, text_end);
    h = (std::rotl(h, 29) ^ chunk) * 0xFF51AFD7ED558CCDull;
  }
  return static_cast<uint32_t>(h >> 32);
}

size_t slot_index(uint32_t hash, size_t mask) { return hash & mask; }

void grow_slots(WordTable& vocab) {
  std::vector<WordSlot> bigger(vocab.slots.size() * 2);
  const size_t mask = bigger.size() - 1;
  const auto* arena = reinterpret_cast<const unsigned char*>(vocab.arena.data());
  const unsigned char* const arena_end = arena + vocab.arena.size();
  for (const WordSlot& slot : vocab.slots) {
    if (slot.id_plus_1 == 0) continue;
    // The arena holds the lowered bytes, which lower to themselves, so the
    // hash comes out as it did from the text.
    const size_t id = slot.id_plus_1 - 1;
    const size_t start = vocab.offsets[id];
    const uint32_t hash = hash_word(slot.head, arena + start, vocab.offsets[id + 1] - start, arena_end);
    size_t pos = slot_index(hash, mask);
    while (bigger[pos].id_plus_1 != 0) pos = (pos + 1) & mask;
    bigger[pos] = slot;
  }
  vocab.slots.swap(bigger);
}

// One word of the text as the table looks it up.
struct WordKey {
  const unsigned char* bytes;
  size_t length;
  uint64_t head;
  uint32_t hash;
};

WordKey make_key(const unsigned char* bytes, size_t length, const unsigned char* text_end) {
  const uint64_t head = lowered_chunk(bytes, length < 8 ? length : 8, text_end);
  return WordKey{bytes, length, head, hash_word(head, bytes, length, text_end)};
}

bool same_word(const WordTable& vocab, const WordSlot& slot, const WordKey& key) {
  if (slot.head != key.head) return false;
  // Below 8 bytes the zero padding of the head encodes the length too.
  if (key.length < 8) return true;
  const size_t id = slot.id_plus_1 - 1;
  const size_t start = vocab.offsets[id];
  if (vocab.offsets[id + 1] - start != key.length) return false;
  const char* stored = vocab.arena.data() + start;
  for (size_t k = 8; k < key.length; ++k) {
    if (stored[k] != static_cast<char>(key.bytes[k] | 0x20)) return false;
  }
  return true;
}

// The id of the word, adding it when new.
uint32_t intern(WordTable& vocab, const WordKey& key) {
  const size_t mask = vocab.slots.size() - 1;
  size_t pos = slot_index(key.hash, mask);
  while (vocab.slots[pos].id_plus_1 != 0) {
    WordSlot& slot = vocab.slots[pos];
    if (same_word(vocab, slot, key)) {
      ++slot.count;
      return slot.id_plus_1 - 1;
    }
    pos = (pos + 1) & mask;
  }
  const uint32_t id = static_cast<uint32_t>(vocab.distinct_count());
  vocab.slots[pos] = WordSlot{key.head, id + 1, 1};
  for (size_t k = 0; k < key.length; ++k) vocab.arena.push_back(static_cast<char>(key.bytes[k] | 0x20));
  vocab.offsets.push_back(vocab.arena.size());
  // Half full at most keeps linear probes short.
  if (vocab.distinct_count() * 2 > vocab.slots.size()) grow_slots(vocab);
  return id;
}

// Words wait here between their hash and their lookup: the slot each needs is
// requested on arrival and is mostly in cache by the time the word leaves. On
// a table of 100,000s of words, lookups straight after hashing stalled on
// nearly every rare word.
struct WordQueue {
  static constexpr size_t DEPTH = 8;
  std::array<WordKey, DEPTH> keys{};
  size_t first = 0;
  size_t size = 0;
};

void push_word(TextSegments& out, WordQueue& queue, const WordKey& key) {
  const std::vector<WordSlot>& slots = out.vocab.slots;
  __builtin_prefetch(slots.data() + slot_index(key.hash, slots.size() - 1));
  if (queue.size == WordQueue::DEPTH) {
    out.words.push_back(intern(out.vocab, queue.keys[queue.first]));
    queue.keys[queue.first] = key;
    queue.first = (queue.first + 1) % WordQueue::DEPTH;
    return;
  }
  queue.keys[(queue.first + queue.size) % WordQueue::DEPTH] = key;
  ++queue.size;
}

void drain_words(TextSegments& out, WordQueue& queue) {
  for (; queue.size > 0; --queue.size) {
    out.words.push_back(intern(out.vocab, queue.keys[queue.first]));
    queue.first = (queue.first + 1) % WordQueue::DEPTH;
  }
}

}  // namespace

TextSegments segment_text(std::string_view text) {
  TextSegments out;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const size_t size = text.size();
  const unsigned char* const end = bytes + size;

  // A word needs one byte and a separator after it, so half the text (rounded
  // up) bounds both lists. Reserving the bound costs address space only: pages
  // that are never written stay out of resident memory, and the lists are
  // never copied by growth, which on a 100 MiB text would double the peak.
  out.words.reserve((size + 1) / 2);
  out.sentence_lengths.reserve((size + 1) / 2);
  out.vocab.slots.resize(1024);

  WordQueue queue;
  auto add_word = [&](size_t start, size_t stop) { push_word(out, queue, make_key(bytes + start, stop - start, end)); };

  // The text goes by in blocks of 64 bytes, each turned into bit masks of its
  // word bytes and terminators; the loop then visits only the bytes where
  // something happens (a word starts or ends, a terminator). A loop with a
  // branch per byte took about twice as long on a 100 MiB text.
  int32_t sentence_words = 0;
  size_t word_start = 0;
  uint64_t in_word = 0;  // 1 when the previous block ended inside a word
  for (size_t base = 0; base < size; base += 64) {
    const size_t span = size - base < 64 ? size - base : 64;
    uint64_t word_mask = 0;
    uint64_t terminator_mask = 0;
    for (size_t k = 0; k < span; k += 8) {
      uint64_t chunk = 0;
      if (span - k >= 8)
        std::memcpy(&chunk, bytes + base + k, 8);
      else  // NUL bytes separate, so the zeros past the end add nothing
        std::memcpy(&chunk, bytes + base + k, span - k);
      const ChunkClasses classes = classify_chunk(chunk);
      word_mask |= classes.word << k;
      terminator_mask |= classes.terminator << k;
    }
    const uint64_t word_before = (word_mask << 1) | in_word;
    const uint64_t starts = word_mask & ~word_before;
    // The first byte after a word; a word running to the end of a short last
    // block is closed after the loop instead.
    const uint64_t span_mask = span == 64 ? ~0ull : (1ull << span) - 1;
    const uint64_t stops = ~word_mask & word_before & span_mask;
    in_word = (word_mask >> (span - 1)) & 1;

    uint64_t events = starts | stops | terminator_mask;
    while (events != 0) {
      const uint64_t bit = events & (~events + 1);
      const size_t at = base + static_cast<size_t>(std::countr_zero(events));
      events ^= bit;
      if (starts & bit) {
        word_start = at;
        continue;
      }
      if (stops & bit) {
        add_word(word_start, at);
        ++sentence_words;
      }
      // A terminator right after another one (or before any word) adds nothing.
      if ((terminator_mask & bit) && sentence_words > 0) {
        out.sentence_lengths.push_back(sentence_words);
        sentence_words = 0;
      }
    }
  }
  if (in_word) {
    add_word(word_start, size);
    ++sentence_words;
  }
  drain_words(out, queue);
  if (sentence_words > 0) out.sentence_lengths.push_back(sentence_words);

  out.vocab.counts.resize(out.vocab.distinct_count());
  for (const WordSlot& slot : out.vocab.slots) {
    if (slot.id_plus_1 != 0) out.vocab.counts[slot.id_plus_1 - 1] = slot.count;
  }
  return out;
}
