// encode_unigram on hand-made vocabularies: the best total wins, ties keep the
// longer last piece, the unknown step covers the announced character only
// where no piece starts, unknown runs collapse, control pieces never match.
// A plain transcription of the segmentation rules (substring lookups in a map
// instead of the trie) cross-checks the trie walk on random vocabularies.
#include "tokenizer/unigram.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tokenizer/normalize.h"
#include "vocab_builder.h"

namespace {

const std::string B = WORD_BOUNDARY;

// The pieces of the ids joined by '|', so a failure shows the segmentation.
std::string joined(const Vocab& vocab, const std::vector<int32_t>& ids) {
  std::string out;
  for (const int32_t id : ids) {
    if (!out.empty()) out += '|';
    out += vocab.pieces[static_cast<size_t>(id)].piece;
  }
  return out;
}

struct Case {
  const char* name;
  std::vector<PieceEntry> pieces;
  std::string text;
  std::string expected;
};

TEST(EncodeUnigram, Table) {
  const std::string CJK = "\xE4\xB8\x80";  // U+4E00
  const Case cases[] = {
      {"best total: one piece", {{B + "a", -1}, {B, -2}, {"a", -2}}, B + "a", B + "a"},
      {"best total: two pieces", {{B + "a", -5}, {B, -2}, {"a", -2}}, B + "a", B + "|a"},
      {"equal totals keep the longer last piece", {{B + "a", -1}, {"b", -2}, {B + "ab", -3}}, B + "ab", B + "ab"},
      {"equal totals, order of ids does not matter", {{B + "ab", -3}, {"b", -2}, {B + "a", -1}}, B + "ab", B + "ab"},
      {"three-byte character without a piece", {{B, -1}}, B + CJK, B + "|[UNK]"},
      {"run of unknown characters collapses", {{B, -1}}, B + CJK + CJK + CJK, B + "|[UNK]"},
      {"unknown runs split by a piece stay apart", {{B, -1}, {"a", -1}}, B + CJK + "a" + CJK, B + "|[UNK]|a|[UNK]"},
      {"other repeated ids stay", {{B + "a", -1}}, B + "a" + B + "a", B + "a|" + B + "a"},
      {"truncated final character is one unknown byte", {{B + "a", -1}}, B + "a\xE4", B + "a|[UNK]"},
      // The lead byte announces three bytes and the step takes them unseen,
      // so the ASCII letters after a broken lead byte vanish into it.
      {"broken lead byte swallows what it announces", {{B, -1}, {"a", -1}, {"b", -1}, {"c", -1}},
       B + "\xE4" "abc", B + "|[UNK]|c"},
      {"lone continuation bytes, one unknown", {{B, -1}}, B + "\x80\xBF", B + "|[UNK]"},
      {"bytes F8 to FF announce one byte", {{B, -1}, {"a", -1}}, B + "\xF8" "a\xFF" "a", B + "|[UNK]|a|[UNK]|a"},
      {"NUL without a piece is unknown", {{B, -1}, {"a", -1}}, B + std::string("a\0a", 3), B + "|a|[UNK]|a"},
      {"NUL with a piece", {{B, -1}, {"a", -1}, {std::string(1, '\0'), -1}}, B + std::string("a\0", 2),
       B + "|a|" + std::string(1, '\0')},
      // A piece of the first byte alone starts at the lead byte, so no
      // unknown step covers the character; its other bytes go one by one.
      {"piece matching part of a character", {{B, -1}, {"\xE4", -1}}, B + CJK, B + "|\xE4|[UNK]"},
      {"control piece bytes never match", {{B, -1}, {"[", -1}, {"C", -1}, {"L", -1}, {"S", -1}, {"]", -1}},
       B + "[CLS]", B + "|[|C|L|S|]"},
      {"control piece as a longer match is skipped", {{B, -1}, {"ab", -1, 3}, {"a", -1}, {"b", -1}}, B + "ab",
       B + "|a|b"},
      {"empty piece never matches", {{"", 5}, {B + "a", -1}}, B + "a", B + "a"},
      {"duplicate bytes: the lower id", {{B + "a", -1}, {B + "a", 5}}, B + "a", B + "a"},
      {"unknown piece's score decides against a spanning piece", {{B, -1}, {"a", -1}, {B + "\xCE\xA9" "a", -9}},
       B + "\xCE\xA9" "a", B + "|[UNK]|a"},
  };
  for (const Case& c : cases) {
    const Vocab vocab = make_vocab(c.pieces);
    EXPECT_EQ(joined(vocab, encode_unigram(vocab, c.text)), c.expected) << c.name;
  }
}

TEST(EncodeUnigram, IdsAreThoseOfTheLowerDuplicate) {
  const Vocab vocab = make_vocab({{B + "a", -1}, {B + "a", -1}});
  EXPECT_EQ(encode_unigram(vocab, B + "a"), std::vector<int32_t>{4});
}

TEST(EncodeUnigram, EmptyTextGivesNothingAndNoWarning) {
  const Vocab vocab = make_vocab({{B, -1}});
  testing::internal::CaptureStderr();
  EXPECT_TRUE(encode_unigram(vocab, "").empty());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// The length field of a step holds more than 8 bits, so pieces beyond 255
// bytes trace back like short ones instead of landing mid-text.
TEST(EncodeUnigram, PiecesLongerThan255Bytes) {
  for (const size_t length : {255u, 256u, 300u, 4096u, 65535u}) {
    const std::string piece = B + std::string(length - B.size(), 'x');
    const Vocab vocab = make_vocab({{piece, -1}, {"x", -3}, {B, -3}});
    EXPECT_EQ(encode_unigram(vocab, piece + piece), (std::vector<int32_t>{4, 4})) << length;
    EXPECT_EQ(joined(vocab, encode_unigram(vocab, piece + "x")), piece + "|x") << length;
  }
}

TEST(EncodeUnigram, NoSegmentationWarns) {
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    const char* name;
    std::vector<PieceEntry> pieces;
    float unk_score;
    std::string text;
    const char* message;
  } cases[] = {
      {"NaN score", {{B + "a", std::nanf("")}}, 0, B + "a", "[tok] WARNING: no segmentation found, 4 bytes\n"},
      {"minus infinity", {{B + "a", -inf}}, 0, B + "a", "[tok] WARNING: no segmentation found, 4 bytes\n"},
      {"sum not above the unreached mark", {{B + "a", -1e30f}}, 0, B + "a",
       "[tok] WARNING: no segmentation found, 4 bytes\n"},
      {"unknown step at minus infinity", {{B, -1}}, -inf, B + "\xE4\xB8\x80",
       "[tok] WARNING: no segmentation found, 6 bytes\n"},
  };
  for (const auto& c : cases) {
    const Vocab vocab = make_vocab(c.pieces, c.unk_score);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(encode_unigram(vocab, c.text).empty()) << c.name;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message) << c.name;
  }
}

// ---- cross-check against a direct transcription of the rules ----

std::vector<int32_t> reference_encode(const Vocab& vocab, const std::string& text) {
  std::map<std::string, int32_t> lowest;
  size_t longest = 0;
  for (size_t id = 0; id < vocab.pieces.size(); ++id) {
    const std::string& piece = vocab.pieces[id].piece;
    if (piece.empty()) continue;
    lowest.emplace(piece, static_cast<int32_t>(id));
    longest = std::max(longest, piece.size());
  }
  const float NO_PATH = std::bit_cast<float>(0xF149F2CAu);
  const size_t n = text.size();
  std::vector<float> best(n + 1, NO_PATH);
  std::vector<std::pair<int32_t, size_t>> back(n + 1, {-1, 0});
  best[0] = 0;
  for (size_t i = 0; i < n; ++i) {
    if (best[i] == NO_PATH) continue;
    bool any = false;
    for (size_t len = 1; len <= longest && i + len <= n; ++len) {
      const auto found = lowest.find(text.substr(i, len));
      if (found == lowest.end() || vocab.pieces[static_cast<size_t>(found->second)].type == 3) continue;
      any = true;
      const float total = best[i] + vocab.pieces[static_cast<size_t>(found->second)].score;
      if (total > best[i + len]) {
        best[i + len] = total;
        back[i + len] = {found->second, len};
      }
    }
    if (any) continue;
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t m = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 1;
    if (i + m > n) m = 1;
    const float total = best[i] + vocab.pieces[3].score;
    if (total > best[i + m]) {
      best[i + m] = total;
      back[i + m] = {3, m};
    }
  }
  if (best[n] == NO_PATH) return {};
  std::vector<int32_t> ids;
  for (size_t k = n; k > 0 && back[k].first >= 0; k -= back[k].second) ids.insert(ids.begin(), back[k].first);
  std::vector<int32_t> collapsed;
  for (const int32_t id : ids) {
    if (id == 3 && !collapsed.empty() && collapsed.back() == 3) continue;
    collapsed.push_back(id);
  }
  return collapsed;
}

TEST(EncodeUnigram, AgreesWithDirectRulesOnRandomVocabularies) {
  // Few distinct scores make ties common; the alphabet mixes ASCII, the
  // boundary mark, two-byte and four-byte characters and a stray byte.
  const std::vector<std::string> alphabet = {"a", "b", "c", B, "\xC3\xA9", "\xF0\x9F\x98\x80", "\xE4", "\x80"};
  const float scores[] = {-1, -2, -2.5f, -3, -4};
  std::mt19937 rng(20261216);
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  for (int round = 0; round < 300; ++round) {
    std::vector<PieceEntry> pieces;
    const size_t count = 1 + pick(40);
    for (size_t k = 0; k < count; ++k) {
      std::string piece;
      const size_t chars = 1 + pick(4);
      for (size_t c = 0; c < chars; ++c) piece += alphabet[pick(alphabet.size())];
      // Sometimes cut a piece inside a character: the trie is byte-keyed.
      if (pick(8) == 0 && piece.size() > 1) piece.pop_back();
      pieces.push_back({piece, scores[pick(5)], static_cast<uint8_t>(pick(10) == 0 ? 3 : 1)});
    }
    const Vocab vocab = make_vocab(pieces, scores[pick(5)] * 3);
    for (int t = 0; t < 10; ++t) {
      std::string text;
      const size_t chars = pick(30);
      for (size_t c = 0; c < chars; ++c) text += alphabet[pick(alphabet.size())];
      ASSERT_EQ(encode_unigram(vocab, text), reference_encode(vocab, text)) << "round " << round << " text " << t;
    }
  }
}

}  // namespace
