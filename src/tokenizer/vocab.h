// The vocabulary of the Unigram tokenizer: the pieces of the flat "SPMU" file
// with their scores and types, the special ids, and a byte trie over the
// pieces so that every piece starting at a text position is found in one walk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct VocabPiece {
  std::string piece;  // 0 to 65,535 bytes
  float score = 0;
  uint8_t type = 0;  // SentencePiece piece type; 3 = control
};

inline constexpr uint8_t PIECE_TYPE_CONTROL = 3;

struct TrieNode {
  int32_t piece_id = -1;  // the piece spelled by the path to this node, or -1
  // Children of this node, keyed by byte; see vocab.cpp for the layout.
  uint32_t first_child = 0;
  uint16_t child_count = 0;
};

struct Vocab {
  std::vector<VocabPiece> pieces;  // indexed by piece id
  std::vector<TrieNode> nodes;     // node 0 is the root
  int32_t unk_id = -1;
  int32_t cls_id = -1;
  int32_t sep_id = -1;
  int32_t pad_id = -1;
};

bool load_vocab(Vocab& vocab, const char* path);
void build_vocab_index(Vocab& vocab);
