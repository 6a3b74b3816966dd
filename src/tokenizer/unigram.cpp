// Unigram segmentation: a Viterbi pass over byte positions on the vocabulary
// trie, single-precision sums with strict comparisons (the first arrival wins
// a tie), the unknown id only where no piece starts, and runs of it collapsed.
#include "tokenizer/unigram.h"

#include <algorithm>
#include <bit>

#include "core/output.h"

namespace {

// The float nearest to -1e30; a position holding exactly this is unreached.
constexpr float NO_PATH_SCORE = std::bit_cast<float>(0xF149F2CAu);

// back[] holds the id in the high half and the byte length in the low half.
// A 32-bit length lets pieces of any length the file allows (up to 65,535
// bytes) take part like short ones and still trace back correctly.
constexpr int LENGTH_BITS = 32;
constexpr int64_t LENGTH_MASK = 0xFFFFFFFF;

int64_t pack_step(int32_t id, size_t length) {
  return static_cast<int64_t>(id) << LENGTH_BITS | static_cast<int64_t>(length);
}

// The sequence length announced by a lead byte; following bytes are not examined.
size_t announced_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;
}

}  // namespace

// The lattice is walked in segments. Whenever the scan reaches a position i
// that no step from an earlier reached position jumps over, every path to the
// end passes through i, so the best path's part before i is final: it is
// traced back and emitted, and the working arrays restart at i carrying
// best[i] on, so later sums round exactly as over one whole-text array. Text
// cuts like this at nearly every word, which keeps the arrays in cache instead
// of two arrays the size of the document.
std::vector<int32_t> encode_unigram(const Vocab& vocab, std::string_view text) {
  const size_t n = text.size();
  if (n == 0) return {};
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const TrieNode* nodes = vocab.nodes.data();
  // A loaded vocabulary always holds the unknown piece; without one, the
  // unknown step can reach nothing and the text ends in the warning below.
  const bool has_unk = vocab.unk_id >= 0 && static_cast<size_t>(vocab.unk_id) < vocab.pieces.size();
  const float unk_score = has_unk ? vocab.pieces[static_cast<size_t>(vocab.unk_id)].score : NO_PATH_SCORE;

  // best[k] and back[k] describe position base + k.
  std::vector<float> best;
  std::vector<int64_t> back;
  best.reserve(256);
  back.reserve(256);
  best.push_back(0);
  back.push_back(-1);
  size_t base = 0;
  size_t frontier = 0;  // the furthest position any step considered so far ends at
  std::vector<int32_t> ids;
  ids.reserve(n / 3);

  auto reach = [&](size_t position) {
    const size_t k = position - base;
    if (k >= best.size()) {
      best.resize(k + 1, NO_PATH_SCORE);
      back.resize(k + 1, -1);
    }
    if (position > frontier) frontier = position;
    return k;
  };
  // Appends the best path from base to base + k, in text order.
  auto emit = [&](size_t k) {
    const size_t first = ids.size();
    while (k > 0) {
      const int64_t step = back[k];
      if (step < 0) break;
      ids.push_back(static_cast<int32_t>(step >> LENGTH_BITS));
      const size_t length = static_cast<size_t>(step & LENGTH_MASK);
      k = length >= k ? 0 : k - length;
    }
    std::reverse(ids.begin() + static_cast<std::ptrdiff_t>(first), ids.end());
  };

  for (size_t i = 0; i < n; ++i) {
    if (i == frontier && i > base) {
      // Nothing jumps over i: the part before it is final.
      const float carried = best[i - base];
      if (carried == NO_PATH_SCORE) break;  // nothing beyond i is reachable either
      emit(i - base);
      base = i;
      best.assign(1, carried);
      back.assign(1, -1);
    }
    const float here = best[i - base];
    if (here == NO_PATH_SCORE) continue;
    // Each match is relaxed as soon as the walk finds it: matches at one start
    // position end at different positions, all beyond i, so this equals
    // collecting them first and relaxing them in order, without a buffer.
    bool any_candidate = false;
    uint32_t node_index = vocab.root_child[bytes[i]];
    for (size_t p = i; node_index != 0;) {
      const TrieNode& node = nodes[node_index];
      ++p;
      if (node.is_candidate) {
        any_candidate = true;
        const size_t k = reach(p);
        const float total = here + node.score;
        if (total > best[k]) {
          best[k] = total;
          back[k] = pack_step(node.piece_id, p - i);
        }
      }
      if (p == n) break;
      const int32_t child = trie_child(vocab, node, bytes[p]);
      node_index = child < 0 ? 0 : static_cast<uint32_t>(child);
    }
    if (any_candidate) continue;

    size_t length = announced_length(bytes[i]);
    if (i + length > n) length = 1;
    const size_t k = reach(i + length);
    const float total = here + unk_score;
    if (total > best[k]) {
      best[k] = total;
      back[k] = pack_step(vocab.unk_id, length);
    }
  }

  if (n - base >= best.size() || best[n - base] == NO_PATH_SCORE) {
    print_to(stderr, "[tok] WARNING: no segmentation found, %d bytes\n", static_cast<int>(n));
    return {};
  }
  emit(n - base);

  // Adjacent unknown characters carry no more information than one.
  size_t kept = 0;
  for (size_t k = 0; k < ids.size(); ++k) {
    if (ids[k] == vocab.unk_id && kept > 0 && ids[kept - 1] == vocab.unk_id) continue;
    ids[kept++] = ids[k];
  }
  ids.resize(kept);
  return ids;
}
