// Loading the "SPMU" vocabulary file and building its byte trie. The loader
// reads one field per fread and lets the arrays grow only as entries arrive,
// so a lying header cannot make it allocate ahead of the data; every failure
// prints one "[vocab] ..." line and closes the file.
#include "tokenizer/vocab.h"

#include <algorithm>
#include <cstring>

#include "core/output.h"
#include "intake/open_file.h"

namespace {

constexpr size_t HEADER_BYTES = 32;
constexpr int32_t EXPECTED_PAD = 0;
constexpr int32_t EXPECTED_CLS = 1;
constexpr int32_t EXPECTED_SEP = 2;
constexpr int32_t EXPECTED_UNK = 3;

// The file is little-endian whatever the machine is.
uint32_t read_u32_le(const unsigned char* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

int32_t read_i32_le(const unsigned char* bytes) {
  return static_cast<int32_t>(read_u32_le(bytes));
}

bool read_entries(Vocab& vocab, FILE* file, uint32_t vocab_size) {
  // The header's count is only a claim until the entries arrive: the array
  // grows with them, so a short file announcing a million pieces costs what it
  // holds, not 40 MB of empty entries; a real vocabulary regrows a few times.
  constexpr uint32_t INITIAL_RESERVE = 8192;
  vocab.pieces.reserve(std::min(vocab_size, INITIAL_RESERVE));
  // Trie nodes are counted in 32 bits and there is up to one per piece byte;
  // no real vocabulary comes near, only a crafted file of gigabytes could.
  constexpr size_t MAX_TOTAL_PIECE_BYTES = 0x7FFFFFFF;
  size_t total_bytes = 0;
  for (uint32_t i = 0; i < vocab_size; ++i) {
    unsigned char length_bytes[2];
    if (fread(length_bytes, 1, 2, file) != 2) {
      print_to(stderr, "[vocab] Truncated at entry %u\n", i);
      return false;
    }
    const size_t length = static_cast<size_t>(length_bytes[0] | length_bytes[1] << 8);
    total_bytes += length;
    if (total_bytes > MAX_TOTAL_PIECE_BYTES) {
      print_to(stderr, "[vocab] Pieces too large in total at entry %u\n", i);
      return false;
    }
    VocabPiece& entry = vocab.pieces.emplace_back();
    // At most 64 KiB per entry, and a short file fails on this very entry,
    // so a lying length costs no more than that.
    entry.piece.resize(length);
    if (length != 0 && fread(entry.piece.data(), 1, length, file) != length) {
      print_to(stderr, "[vocab] Truncated piece %u\n", i);
      return false;
    }
    unsigned char score_bytes[4];
    unsigned char type_byte;
    if (fread(score_bytes, 1, 4, file) != 4 || fread(&type_byte, 1, 1, file) != 1) {
      print_to(stderr, "[vocab] Truncated tail at entry %u\n", i);
      return false;
    }
    const uint32_t score_bits = read_u32_le(score_bytes);
    memcpy(&entry.score, &score_bits, sizeof entry.score);
    entry.type = type_byte;
  }
  return true;
}

bool load_from(Vocab& vocab, FILE* file) {
  unsigned char header[HEADER_BYTES];
  if (fread(header, 1, HEADER_BYTES, file) != HEADER_BYTES) {
    print_to(stderr, "[vocab] Header read failed\n");
    return false;
  }
  if (memcmp(header, "SPMU", 4) != 0) {
    print_to(stderr, "[vocab] Bad magic (expected SPMU)\n");
    return false;
  }
  vocab.unk_id = read_i32_le(header + 12);
  vocab.cls_id = read_i32_le(header + 16);
  vocab.sep_id = read_i32_le(header + 20);
  vocab.pad_id = read_i32_le(header + 24);
  const uint32_t version = read_u32_le(header + 4);
  if (version != 1) {
    print_to(stderr, "[vocab] Unsupported version %u\n", version);
    return false;
  }
  const uint32_t vocab_size = read_u32_le(header + 8);
  if (vocab_size > MAX_VOCAB_SIZE) {
    print_to(stderr, "[vocab] Implausible vocab_size %u (max %u)\n", vocab_size, MAX_VOCAB_SIZE);
    return false;
  }
  if (vocab.pad_id != EXPECTED_PAD || vocab.cls_id != EXPECTED_CLS || vocab.sep_id != EXPECTED_SEP ||
      vocab.unk_id != EXPECTED_UNK) {
    print_to(stderr, "[vocab] Special-token mismatch: PAD=%d CLS=%d SEP=%d UNK=%d (expected %d/%d/%d/%d)\n",
             vocab.pad_id, vocab.cls_id, vocab.sep_id, vocab.unk_id, EXPECTED_PAD, EXPECTED_CLS,
             EXPECTED_SEP, EXPECTED_UNK);
    return false;
  }
  // The segmentation scores an unknown character with the unknown piece's own
  // score, so a vocabulary without that piece cannot segment anything that
  // is not fully covered; refuse it here rather than guess a score later.
  if (vocab_size <= static_cast<uint32_t>(EXPECTED_UNK)) {
    print_to(stderr, "[vocab] Too few pieces: %u (need at least 4 for PAD, CLS, SEP, UNK)\n", vocab_size);
    return false;
  }
  vocab.pieces.clear();
  return read_entries(vocab, file, vocab_size);
}

struct PendingNode {
  uint32_t node;
  uint32_t lo, hi;  // the range of sorted ids whose pieces start with this node's path
  uint32_t depth;   // length of that path
};

}  // namespace

bool load_vocab(Vocab& vocab, const char* path) {
  FILE* file = open_utf8(path, "rb");
  if (!file) {
    print_to(stderr, "[vocab] Cannot open: %s\n", path);
    return false;
  }
  const bool loaded = load_from(vocab, file);
  fclose(file);
  if (!loaded) return false;
  build_vocab_index(vocab);
  print_to(stderr, "[vocab] Loaded %zu pieces from %s\n", vocab.pieces.size(), path);
  return true;
}

// Sorting the ids by (bytes, id) puts every subtree's pieces in one range and
// duplicates next to each other, lowest id first; expanding the ranges then
// lays each node's children out consecutively in byte order. The resulting
// paths and piece ids are those of inserting the pieces one by one in id order.
void build_vocab_index(Vocab& vocab) {
  const std::vector<VocabPiece>& pieces = vocab.pieces;
  std::vector<uint32_t> order;
  order.reserve(pieces.size());
  for (uint32_t id = 0; id < pieces.size(); ++id) {
    if (!pieces[id].piece.empty()) order.push_back(id);
  }
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    const int c = pieces[a].piece.compare(pieces[b].piece);
    return c != 0 ? c < 0 : a < b;
  });
  // The sorted pieces copied back to back: the expansion below reads every
  // piece once per level of the trie, and reading them from one block instead
  // of from strings scattered over the heap made loading a 128,000-piece
  // vocabulary about twice as fast.
  std::string arena;
  std::vector<size_t> start(order.size() + 1, 0);
  for (size_t k = 0; k < order.size(); ++k) {
    start[k] = arena.size();
    arena += pieces[order[k]].piece;
  }
  start[order.size()] = arena.size();
  auto byte_at = [&](uint32_t k, uint32_t depth) { return static_cast<uint8_t>(arena[start[k] + depth]); };
  auto length_of = [&](uint32_t k) { return static_cast<uint32_t>(start[k + 1] - start[k]); };

  // One node per distinct non-empty prefix: in sorted order, each piece adds
  // the bytes past its common prefix with the one before. Sizing the array
  // once spares the copies of its doubling, which were most of the build.
  size_t node_count = 1;
  for (uint32_t k = 0; k < order.size(); ++k) {
    uint32_t common = 0;
    if (k > 0) {
      const uint32_t limit = std::min(length_of(k - 1), length_of(k));
      while (common < limit && byte_at(k - 1, common) == byte_at(k, common)) ++common;
    }
    node_count += length_of(k) - common;
  }
  vocab.nodes.clear();
  vocab.nodes.reserve(node_count);
  vocab.nodes.push_back(TrieNode{});
  vocab.root_child.fill(0);
  std::vector<PendingNode> pending{{0, 0, static_cast<uint32_t>(order.size()), 0}};
  while (!pending.empty()) {
    const PendingNode at = pending.back();
    pending.pop_back();
    uint32_t k = at.lo;
    // Pieces that end exactly here sort first in the range; the first is the lowest id.
    if (k < at.hi && length_of(k) == at.depth) {
      const VocabPiece& piece = pieces[order[k]];
      TrieNode& node = vocab.nodes[at.node];
      node.piece_id = static_cast<int32_t>(order[k]);
      node.score = piece.score;
      node.is_candidate = piece.type != PIECE_TYPE_CONTROL;
      while (k < at.hi && length_of(k) == at.depth) ++k;
    }
    if (k == at.hi) continue;
    const uint32_t first_child = static_cast<uint32_t>(vocab.nodes.size());
    uint16_t child_count = 0;
    while (k < at.hi) {
      const uint8_t byte = byte_at(k, at.depth);
      uint32_t end = k + 1;
      while (end < at.hi && byte_at(end, at.depth) == byte) ++end;
      TrieNode child;
      child.byte = byte;
      const uint32_t child_index = static_cast<uint32_t>(vocab.nodes.size());
      vocab.nodes.push_back(child);
      if (at.node == 0) vocab.root_child[byte] = child_index;
      pending.push_back({child_index, k, end, at.depth + 1});
      ++child_count;
      k = end;
    }
    vocab.nodes[at.node].first_child = first_child;
    vocab.nodes[at.node].child_count = child_count;
  }
}
