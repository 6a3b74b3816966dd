// load_vocab against whole, corrupt and cut files (one message each, never an
// allocation ahead of the data), and the trie that build_vocab_index lays out.
#include "tokenizer/vocab.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "vocab_builder.h"

namespace {

struct LoadOutcome {
  bool loaded;
  std::string messages;
};

// Every call overwrites the same file, v.bin. Only what load_vocab prints to stderr is captured.
LoadOutcome load(const TempDir& dir, const std::string& bytes, Vocab& vocab) {
  const std::string path = dir.write("v.bin", bytes);
  testing::internal::CaptureStderr();
  const bool loaded = load_vocab(vocab, path.c_str());
  return {loaded, testing::internal::GetCapturedStderr()};
}

// Four special entries always follow the header. With the default size of 4, only the field that
// change alters can cause a refusal; with a size of 0 or 3, the header alone is wrong while four
// entries still follow.
std::string header_with(void (*change)(SpmuHeader&), uint32_t vocab_size = 4) {
  SpmuHeader h;
  h.vocab_size = vocab_size;
  change(h);
  std::string out = spmu_header(h);
  for (const PieceEntry& p : special_pieces()) out += spmu_entry(p);
  return out;
}

TEST(LoadVocab, LoadsPiecesScoresTypesAndIds) {
  TempDir dir;
  std::vector<PieceEntry> pieces = special_pieces(-7.5f);
  // The empty piece, the type 4 and the bytes after the last entry are all accepted, and the
  // message counts seven entries.
  pieces.push_back({"\xE2\x96\x81the", -3.25f, 1});
  pieces.push_back({"", -1, 1});
  pieces.push_back({"x", 0.5f, 4});
  Vocab vocab;
  const std::string path = dir.write("v.bin", spmu_file(pieces) + "trailing bytes are ignored");
  testing::internal::CaptureStderr();
  ASSERT_TRUE(load_vocab(vocab, path.c_str()));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[vocab] Loaded 7 pieces from " + path + "\n");
  ASSERT_EQ(vocab.pieces.size(), pieces.size());
  for (size_t id = 0; id < pieces.size(); ++id) {
    EXPECT_EQ(vocab.pieces[id].piece, pieces[id].piece) << id;
    EXPECT_EQ(vocab.pieces[id].score, pieces[id].score) << id;
    EXPECT_EQ(vocab.pieces[id].type, pieces[id].type) << id;
  }
  EXPECT_EQ(vocab.pad_id, 0);
  EXPECT_EQ(vocab.cls_id, 1);
  EXPECT_EQ(vocab.sep_id, 2);
  EXPECT_EQ(vocab.unk_id, 3);
}

// The order of the cases shows the order of the checks: read, magic, version, size, then ids. A
// header wrong in several fields reports only the earliest of these.
TEST(LoadVocab, HeaderRefusals) {
  const struct {
    const char* name;
    std::string bytes;
    std::string message;
  } cases[] = {
      {"empty file", "", "[vocab] Header read failed\n"},
      {"31 bytes", spmu_header(SpmuHeader{}).substr(0, 31), "[vocab] Header read failed\n"},
      {"magic SPMX", header_with([](SpmuHeader& h) { h.magic[3] = 'X'; }), "[vocab] Bad magic (expected SPMU)\n"},
      {"version 2", header_with([](SpmuHeader& h) { h.version = 2; }), "[vocab] Unsupported version 2\n"},
      {"version before size and ids", header_with([](SpmuHeader& h) { h.version = 0, h.vocab_size = 2000000, h.unk = 9; }),
       "[vocab] Unsupported version 0\n"},
      {"one more than a million", header_with([](SpmuHeader& h) { h.vocab_size = 1000001; }),
       "[vocab] Implausible vocab_size 1000001 (max 1000000)\n"},
      {"largest size", header_with([](SpmuHeader& h) { h.vocab_size = 0xFFFFFFFF; }),
       "[vocab] Implausible vocab_size 4294967295 (max 1000000)\n"},
      {"size before ids", header_with([](SpmuHeader& h) { h.vocab_size = 1000001, h.pad = 3; }),
       "[vocab] Implausible vocab_size 1000001 (max 1000000)\n"},
      {"UNK 0 and PAD 3", header_with([](SpmuHeader& h) { h.unk = 0, h.pad = 3; }),
       "[vocab] Special-token mismatch: PAD=3 CLS=1 SEP=2 UNK=0 (expected 0/1/2/3)\n"},
      {"negative CLS", header_with([](SpmuHeader& h) { h.cls = -1; }),
       "[vocab] Special-token mismatch: PAD=0 CLS=-1 SEP=2 UNK=3 (expected 0/1/2/3)\n"},
      {"no pieces", header_with([](SpmuHeader&) {}, 0),
       "[vocab] Too few pieces: 0 (need at least 4 for PAD, CLS, SEP, UNK)\n"},
      {"three pieces", header_with([](SpmuHeader&) {}, 3),
       "[vocab] Too few pieces: 3 (need at least 4 for PAD, CLS, SEP, UNK)\n"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    Vocab vocab;
    const LoadOutcome got = load(dir, c.bytes, vocab);
    EXPECT_FALSE(got.loaded) << c.name;
    EXPECT_EQ(got.messages, c.message) << c.name;
  }
}

// The path lies in a fresh directory and is never written.
TEST(LoadVocab, MissingFile) {
  TempDir dir;
  const std::string path = (dir.path / "absent.bin").string();
  Vocab vocab;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(load_vocab(vocab, path.c_str()));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[vocab] Cannot open: " + path + "\n");
}

// Every cut point of a small file, each mapped to the field it falls in.
TEST(LoadVocab, TruncatedAtEveryByte) {
  std::vector<PieceEntry> pieces = special_pieces();
  pieces.push_back({"\xE2\x96\x81" "ab", -1});
  pieces.push_back({"", -2});
  pieces.push_back({"c", -3});
  const std::string whole = spmu_file(pieces);
  // starts[i] is the offset of entry i; here it runs 32, 44, 56, 68, 80, 92, 99, 107. Each special
  // takes 2 + 5 + 5 = 12 bytes, the five-byte piece 12, the empty piece 7 and "c" 8.
  std::vector<size_t> starts{32};
  for (const PieceEntry& p : pieces) starts.push_back(starts.back() + 2 + p.piece.size() + 5);
  ASSERT_EQ(starts.back(), whole.size());

  TempDir dir;
  // The cut stops one byte short of the whole file, so every case must fail.
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    std::string expected = "[vocab] Header read failed\n";
    // A cut below 32 bytes keeps the header message; otherwise exactly one entry's range holds the
    // cut.
    for (size_t i = 0; cut >= 32 && i < pieces.size(); ++i) {
      if (cut < starts[i] || cut >= starts[i + 1]) continue;
      const size_t offset = cut - starts[i];
      const std::string index = std::to_string(i);
      // Offsets 0 and 1 fall in the length field, the next piece.size() bytes in the piece, and
      // the rest in score and type. The empty piece at 92 goes straight from length to tail, so
      // cuts 94 to 98 give the tail message.
      if (offset < 2) {
        expected = "[vocab] Truncated at entry " + index + "\n";
      } else if (offset < 2 + pieces[i].piece.size()) {
        expected = "[vocab] Truncated piece " + index + "\n";
      } else {
        expected = "[vocab] Truncated tail at entry " + index + "\n";
      }
    }
    Vocab vocab;
    const LoadOutcome got = load(dir, whole.substr(0, cut), vocab);
    EXPECT_FALSE(got.loaded) << "cut at " << cut;
    EXPECT_EQ(got.messages, expected) << "cut at " << cut;
  }
}

TEST(LoadVocab, LengthsAndCountsPastTheEnd) {
  const std::string specials = [] {
    std::string out;
    for (const PieceEntry& p : special_pieces()) out += spmu_entry(p);
    return out;
  }();
  // Each header announces more entries than follow, so every case must fail while reading entries
  // and not before.
  SpmuHeader million;
  million.vocab_size = 1000000;
  SpmuHeader five;
  five.vocab_size = 5;
  // The bytes \xFF\xFF in the cases below are this length, 65535, written low byte first.
  const std::string long_piece(65535, 'q');
  // The last case keeps seven bytes of entry 4: two for the length, one for "a" and four for the
  // score, so only the type byte is missing.
  const struct {
    const char* name;
    std::string bytes;
    std::string message;
  } cases[] = {
      {"a million announced, four present", spmu_header(million) + specials, "[vocab] Truncated at entry 4\n"},
      {"length 65,535 with ten bytes", spmu_header(five) + specials + "\xFF\xFF" + std::string(10, 'q'),
       "[vocab] Truncated piece 4\n"},
      {"length 65,535, bytes present, no score", spmu_header(five) + specials + "\xFF\xFF" + long_piece,
       "[vocab] Truncated tail at entry 4\n"},
      {"score present, type missing", spmu_header(five) + specials + spmu_entry({"a", -1}).substr(0, 7),
       "[vocab] Truncated tail at entry 4\n"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    Vocab vocab;
    const LoadOutcome got = load(dir, c.bytes, vocab);
    EXPECT_FALSE(got.loaded) << c.name;
    EXPECT_EQ(got.messages, c.message) << c.name;
    // The header's count alone never sizes the arrays.
    EXPECT_LE(vocab.pieces.capacity(), 8192u) << c.name;
  }
}

TEST(LoadVocab, ExtremeButValidSizes) {
  TempDir dir;
  {
    std::vector<PieceEntry> pieces = special_pieces();
    pieces.push_back({std::string(65535, 'q'), -1});
    pieces.push_back({"", -2});
    Vocab vocab;
    const LoadOutcome got = load(dir, spmu_file(pieces), vocab);
    ASSERT_TRUE(got.loaded) << got.messages;
    EXPECT_EQ(vocab.pieces[4].piece.size(), 65535u);
    EXPECT_TRUE(vocab.pieces[5].piece.empty());
  }
  {
    // A million entries, the largest count accepted; all but the specials empty.
    std::vector<PieceEntry> pieces = special_pieces();
    // The file comes to 32 + 4 × 12 + 999,996 × 7 = 7,000,052 bytes, since each empty entry holds
    // only its length, score and type.
    pieces.resize(1000000, PieceEntry{"", -1, 1});
    Vocab vocab;
    const LoadOutcome got = load(dir, spmu_file(pieces), vocab);
    ASSERT_TRUE(got.loaded) << got.messages;
    EXPECT_EQ(vocab.pieces.size(), 1000000u);
  }
}

// ---- the trie ----

int32_t find_piece(const Vocab& vocab, const std::string& bytes) {
  // Walks from the root, node 0, one byte per step. It returns -2 when the path leaves the trie,
  // and a node's piece_id is -1 where a prefix ends no piece.
  const TrieNode* node = &vocab.nodes[0];
  for (const char c : bytes) {
    // The cast keeps bytes from 0x80 up from turning negative.
    const int32_t child = trie_child(vocab, *node, static_cast<uint8_t>(c));
    if (child < 0) return -2;
    node = &vocab.nodes[static_cast<size_t>(child)];
  }
  return node->piece_id;
}

TEST(BuildVocabIndex, HoldsEveryPieceOnceWithTheLowestId) {
  std::mt19937 rng(7);
  std::vector<PieceEntry> extra;
  for (int k = 0; k < 3000; ++k) {
    std::string piece;
    const size_t length = rng() % 6;
    // Bytes from a narrow range make shared prefixes and duplicates common;
    // one in five draws from all 256 byte values, so wide nodes occur too.
    for (size_t c = 0; c < length; ++c) piece.push_back(static_cast<char>(rng() % 5 == 0 ? rng() % 256 : 'a' + rng() % 4));
    // The scores -k are all distinct, and the types 1 to 5 include control type 3, which the index
    // still stores. Lengths 0 to 5 let empty pieces occur.
    extra.push_back({piece, -static_cast<float>(k), static_cast<uint8_t>(1 + rng() % 5)});
  }
  const Vocab vocab = make_vocab(extra);

  std::map<std::string, int32_t> lowest;
  std::set<std::string> prefixes;
  // The loop covers the specials as well, so their prefixes count toward the nodes.
  for (size_t id = 0; id < vocab.pieces.size(); ++id) {
    const std::string& piece = vocab.pieces[id].piece;
    if (piece.empty()) continue;
    // emplace keeps the first id seen, which is the lowest because ids ascend.
    lowest.emplace(piece, static_cast<int32_t>(id));
    for (size_t len = 1; len <= piece.size(); ++len) prefixes.insert(piece.substr(0, len));
  }
  // One node per distinct non-empty prefix, plus the root.
  EXPECT_EQ(vocab.nodes.size(), prefixes.size() + 1);
  EXPECT_EQ(vocab.nodes[0].piece_id, -1);
  for (const std::string& prefix : prefixes) {
    const auto found = lowest.find(prefix);
    EXPECT_EQ(find_piece(vocab, prefix), found == lowest.end() ? -1 : found->second) << prefix;
  }
  // Eight bytes exceed the longest piece, which is five bytes, so this walk must leave the trie
  // whatever bytes the random pieces hold.
  EXPECT_EQ(find_piece(vocab, "zzzzzzzz"), -2);
}

TEST(BuildVocabIndex, ZeroLengthPiecesStayOut) {
  const Vocab vocab = make_vocab({{"", 0}, {"", 1}});
  // Neither empty piece, at ids 4 and 5, gives the root a piece id.
  EXPECT_EQ(vocab.nodes[0].piece_id, -1);
  // Only the specials' bytes are in the trie: "[PAD]", "[CLS]", "[SEP]", "[UNK]" share "[".
  EXPECT_EQ(find_piece(vocab, "[UNK]"), 3);
  EXPECT_EQ(find_piece(vocab, "["), -1);
}

}  // namespace
