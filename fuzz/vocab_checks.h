// Properties of a loaded vocabulary and of a segmentation, checked against a
// plain reference: a whole-text Viterbi pass over a hash map of the pieces,
// which shares nothing with the trie or the segment-by-segment lattice.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "fuzz_support.h"
#include "tokenizer/vocab.h"

namespace fuzz {

inline bool same_bits(float a, float b) { return memcmp(&a, &b, sizeof a) == 0; }

// Every piece is found by walking the trie, at the node that carries the
// lowest id spelled the same way; children are sorted and in range.
inline void check_vocab_index(const Vocab& vocab) {
  FUZZ_CHECK(vocab.pieces.size() >= 4);
  FUZZ_CHECK(vocab.pad_id == 0 && vocab.cls_id == 1 && vocab.sep_id == 2 && vocab.unk_id == 3);
  FUZZ_CHECK(!vocab.nodes.empty());
  for (const TrieNode& node : vocab.nodes) {
    FUZZ_CHECK(node.child_count <= 256);
    FUZZ_CHECK(static_cast<size_t>(node.first_child) + node.child_count <= vocab.nodes.size());
    for (uint32_t c = 1; c < node.child_count; ++c) {
      FUZZ_CHECK(vocab.nodes[node.first_child + c - 1].byte < vocab.nodes[node.first_child + c].byte);
    }
    if (node.piece_id >= 0) {
      FUZZ_CHECK(static_cast<size_t>(node.piece_id) < vocab.pieces.size());
      const VocabPiece& piece = vocab.pieces[static_cast<size_t>(node.piece_id)];
      FUZZ_CHECK(same_bits(node.score, piece.score));
      FUZZ_CHECK(node.is_candidate == (piece.type != PIECE_TYPE_CONTROL));
    } else {
      FUZZ_CHECK(!node.is_candidate);
    }
  }
  std::array<bool, 256> starts{};
  for (size_t id = 0; id < vocab.pieces.size(); ++id) {
    const std::string& text = vocab.pieces[id].piece;
    if (text.empty()) continue;
    starts[static_cast<uint8_t>(text[0])] = true;
    uint32_t at = vocab.root_child[static_cast<uint8_t>(text[0])];
    FUZZ_CHECK(at != 0);
    for (size_t k = 1; k < text.size(); ++k) {
      const int32_t child = trie_child(vocab, vocab.nodes[at], static_cast<uint8_t>(text[k]));
      FUZZ_CHECK(child > 0);
      at = static_cast<uint32_t>(child);
    }
    const TrieNode& node = vocab.nodes[at];
    FUZZ_CHECK(node.piece_id >= 0 && static_cast<size_t>(node.piece_id) <= id);
    FUZZ_CHECK(vocab.pieces[static_cast<size_t>(node.piece_id)].piece == text);
  }
  for (int b = 0; b < 256; ++b) FUZZ_CHECK((vocab.root_child[static_cast<size_t>(b)] != 0) == starts[static_cast<size_t>(b)]);
}

struct ReferencePiece {
  int32_t id;
  float score;
  bool candidate;
};

// Views into the Vocab's own strings, which outlive the reference. The
// prefix set lets a scan stop as soon as no piece continues.
struct ReferenceVocab {
  std::unordered_map<std::string_view, ReferencePiece> pieces;  // by text, lowest id
  std::unordered_set<std::string_view> prefixes;
};

// Prefixes longer than the texts to segment are never asked for; capping
// them keeps a vocabulary of 65,535-byte pieces from costing their square.
inline ReferenceVocab make_reference(const Vocab& vocab, size_t longest_text) {
  ReferenceVocab ref;
  for (size_t id = 0; id < vocab.pieces.size(); ++id) {
    const VocabPiece& piece = vocab.pieces[id];
    if (piece.piece.empty()) continue;
    const std::string_view text = piece.piece;
    ref.pieces.emplace(text, ReferencePiece{static_cast<int32_t>(id), piece.score,
                                            piece.type != PIECE_TYPE_CONTROL});
    for (size_t length = 1; length <= std::min(text.size(), longest_text); ++length) ref.prefixes.insert(text.substr(0, length));
  }
  return ref;
}

// The best path over one array for the whole text: positions in order,
// matches at a position by increasing length, strict comparisons, the
// unknown step only where no candidate starts; then unknown runs collapsed.
inline std::vector<int32_t> reference_encode(const Vocab& vocab, const ReferenceVocab& ref,
                                             std::string_view text) {
  constexpr float NO_PATH = std::bit_cast<float>(0xF149F2CAu);
  const size_t n = text.size();
  if (n == 0) return {};
  const float unk_score = vocab.pieces[static_cast<size_t>(vocab.unk_id)].score;
  std::vector<float> best(n + 1, NO_PATH);
  std::vector<int32_t> back_id(n + 1, -1);
  std::vector<size_t> back_length(n + 1, 0);
  best[0] = 0;
  auto relax = [&](size_t from, size_t length, int32_t id, float score) {
    const float total = best[from] + score;
    if (total > best[from + length]) {
      best[from + length] = total;
      back_id[from + length] = id;
      back_length[from + length] = length;
    }
  };
  for (size_t i = 0; i < n; ++i) {
    if (best[i] == NO_PATH) continue;
    bool any = false;
    for (size_t length = 1; i + length <= n && ref.prefixes.count(text.substr(i, length)); ++length) {
      const auto found = ref.pieces.find(text.substr(i, length));
      if (found == ref.pieces.end() || !found->second.candidate) continue;
      any = true;
      relax(i, length, found->second.id, found->second.score);
    }
    if (any) continue;
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 1;
    if (i + length > n) length = 1;
    relax(i, length, vocab.unk_id, unk_score);
  }
  if (best[n] == NO_PATH) return {};
  std::vector<int32_t> ids;
  for (size_t k = n; k > 0 && back_id[k] >= 0; k -= back_length[k]) ids.push_back(back_id[k]);
  std::reverse(ids.begin(), ids.end());
  std::vector<int32_t> kept;
  for (int32_t id : ids) {
    if (id == vocab.unk_id && !kept.empty() && kept.back() == vocab.unk_id) continue;
    kept.push_back(id);
  }
  return kept;
}

// A segmentation of the text: ids in range, never a control piece, no two
// unknowns in a row, and the pieces spell the text when there is no unknown.
inline void check_segmentation(const Vocab& vocab, std::string_view text, const std::vector<int32_t>& ids) {
  std::string spelled;
  bool any_unknown = false;
  for (size_t k = 0; k < ids.size(); ++k) {
    FUZZ_CHECK(ids[k] >= 0 && static_cast<size_t>(ids[k]) < vocab.pieces.size());
    const VocabPiece& piece = vocab.pieces[static_cast<size_t>(ids[k])];
    if (ids[k] == vocab.unk_id) {
      any_unknown = true;
      FUZZ_CHECK(k == 0 || ids[k - 1] != vocab.unk_id);
      continue;
    }
    FUZZ_CHECK(piece.type != PIECE_TYPE_CONTROL);
    spelled += piece.piece;
  }
  // An empty result is the "no segmentation found" case, which only a
  // vocabulary whose unknown piece scores NaN or the unreached marker gives.
  if (!any_unknown && !ids.empty()) FUZZ_CHECK(spelled == text);
}

}  // namespace fuzz
