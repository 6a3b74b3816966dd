// The vocabulary of the Unigram tokenizer: the pieces of the flat "SPMU" file
// with their scores and types, the special ids, and a byte trie over the
// pieces so that every piece starting at a text position is found in one walk.
// After a successful load the ids are PAD 0, CLS 1, SEP 2, UNK 3 and the piece
// with id unk_id exists; the Vocab is read-only from then on.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct VocabPiece {
  std::string piece;  // 0 to 65,535 bytes
  float score = 0;
  uint8_t type = 0;  // SentencePiece piece type; 3 = control
};

inline constexpr uint8_t PIECE_TYPE_CONTROL = 3;
inline constexpr uint32_t MAX_VOCAB_SIZE = 1000000;

// The children of a node are consecutive entries of Vocab::nodes, sorted by
// byte, so a lookup touches one short run of memory instead of a hash table.
// The segmentation reads only the nodes: the score and whether the piece may
// be a candidate (control pieces may not) are copied in at build time.
struct TrieNode {
  int32_t piece_id = -1;  // the lowest id spelled by the path to this node, or -1
  float score = 0;        // that piece's score
  uint32_t first_child = 0;
  uint16_t child_count = 0;  // up to 256
  uint8_t byte = 0;          // the byte on the edge from the parent
  bool is_candidate = false;  // piece_id >= 0 and the piece is not a control piece
};

struct Vocab {
  std::vector<VocabPiece> pieces;  // indexed by piece id
  std::vector<TrieNode> nodes;     // node 0 is the root
  // The root's child for each first byte, 0 when there is none (the root is
  // never anyone's child). Every walk starts here, so it skips the search.
  std::array<uint32_t, 256> root_child{};
  int32_t unk_id = -1;
  int32_t cls_id = -1;
  int32_t sep_id = -1;
  int32_t pad_id = -1;
};

bool load_vocab(Vocab& vocab, const char* path);
void build_vocab_index(Vocab& vocab);

// The child of node for byte, or -1.
inline int32_t trie_child(const Vocab& vocab, const TrieNode& node, uint8_t byte) {
  uint32_t lo = node.first_child;
  uint32_t hi = lo + node.child_count;
  // Below a handful of children a straight scan beats the branches of a search.
  while (hi - lo > 8) {
    const uint32_t mid = lo + (hi - lo) / 2;
    const uint8_t mid_byte = vocab.nodes[mid].byte;
    if (mid_byte == byte) return static_cast<int32_t>(mid);
    if (mid_byte < byte) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  for (; lo < hi; ++lo) {
    if (vocab.nodes[lo].byte == byte) return static_cast<int32_t>(lo);
  }
  return -1;
}
