// segment_text: the word and sentence cut, checked as the words it spells and
// the sentence lengths it counts, plus the interning that stands in for the
// word strings (ids in order of first appearance, counts, long and short
// words, words that end the text).
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <string_view>
#include <vector>

#include "stats/segment.h"

namespace {

std::vector<std::string> spelled_words(const TextSegments& segments) {
  std::vector<std::string> words;
  for (uint32_t id : segments.words) words.emplace_back(word_text(segments.vocab, id));
  return words;
}

struct Case {
  std::string_view text;
  std::vector<std::string> words;
  std::vector<int32_t> sentence_lengths;
};

TEST(SegmentText, Table) {
  using namespace std::string_view_literals;
  const Case cases[] = {
      {"Hello, world.", {"hello", "world"}, {2}},
      {"Dr. Smith arrived.", {"dr", "smith", "arrived"}, {1, 2}},
      {"Wait... what?!", {"wait", "what"}, {1, 1}},
      {"don't", {"don't"}, {1}},
      {"rock 'n' roll", {"rock", "'n'", "roll"}, {3}},
      {"a ' b", {"a", "'", "b"}, {3}},
      {"O'Neil's", {"o'neil's"}, {1}},
      {"3.14", {"3", "14"}, {1, 1}},
      {"well-known snake_case", {"well", "known", "snake", "case"}, {4}},
      {"ABC abc", {"abc", "abc"}, {2}},
      {"no terminator at all", {"no", "terminator", "at", "all"}, {4}},
      {"... !? \n\t,;", {}, {}},
      {"", {}, {}},
      // Terminators before any word of a sentence add nothing.
      {"?! One. . ! Two", {"one", "two"}, {1, 1}},
      // Line breaks separate words but never end a sentence.
      {"one\ntwo\r\nthree", {"one", "two", "three"}, {3}},
      // Bytes of a multi-byte letter separate: "café" keeps "caf".
      {"caf\xC3\xA9 au lait", {"caf", "au", "lait"}, {3}},
      {"\xCE\xB1\xCE\xB2 42 \xCE\xB3'", {"42", "'"}, {2}},
      // A NUL byte is a separator like any other control byte.
      {"left\0right"sv, {"left", "right"}, {2}},
      {"a.b.c", {"a", "b", "c"}, {1, 1, 1}},
      {"MiXeD CaSe 0x1F", {"mixed", "case", "0x1f"}, {3}},
      // Every byte that is neither word byte, apostrophe nor terminator.
      {"a\"b#c$d%e&f(g)h*i+j,k-l/m:n;o<p=q>r@s[t\\u]v^w_x`y{z|a}b~c\x7F" "d\x80" "e\xFF" "f",
       {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p", "q",
        "r", "s", "t", "u", "v", "w", "x", "y", "z", "a", "b", "c", "d", "e", "f"},
       {32}},
  };
  for (size_t k = 0; k < std::size(cases); ++k) {
    const TextSegments segments = segment_text(cases[k].text);
    EXPECT_EQ(spelled_words(segments), cases[k].words) << "row " << k << ": \"" << cases[k].text << "\"";
    EXPECT_EQ(std::vector<int32_t>(segments.sentence_lengths.begin(), segments.sentence_lengths.end()),
              cases[k].sentence_lengths)
        << "row " << k << ": \"" << cases[k].text << "\"";
  }
}

// Words are read eight bytes at a time; these lengths sit on and around the
// chunk edges, and each is placed both inside the text and as its very last
// bytes, where fewer than eight bytes remain to be read.
TEST(SegmentText, WordsAroundChunkEdges) {
  const std::string letters = "AbCdEfGhIjKlMnOpQrStUvWxYz0123456789'";
  for (size_t length : {1u, 7u, 8u, 9u, 15u, 16u, 17u, 24u, 37u}) {
    const std::string word = letters.substr(0, length);
    std::string lowered = word;
    for (char& c : lowered) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    std::string text = word;
    text += " x ";
    text += lowered;
    const TextSegments segments = segment_text(text);
    ASSERT_EQ(segments.words.size(), 3u) << "length " << length;
    EXPECT_EQ(segments.words[0], segments.words[2]) << "length " << length;
    EXPECT_EQ(word_text(segments.vocab, segments.words[0]), lowered) << "length " << length;
    EXPECT_EQ(segments.vocab.counts[segments.words[0]], 2u) << "length " << length;
  }
}

// Words that agree on their first 8 or 16 bytes, or that one extends the
// other, are different words.
TEST(SegmentText, SharedPrefixesStayDistinct) {
  const std::vector<std::string> words = {"abcdefgh",  "abcdefghi",  "abcdefghj", "abcdefghij",
                                          "abcdefg",   "abcdefgh'",  "abcdefghijklmnop",
                                          "abcdefghijklmnopq", "abcdefghijklmnopr"};
  std::string text;
  for (int round = 0; round < 2; ++round) {
    for (const std::string& word : words) {
      text += word;
      text += ' ';
    }
  }
  const TextSegments segments = segment_text(text);
  ASSERT_EQ(segments.words.size(), 2 * words.size());
  EXPECT_EQ(segments.vocab.distinct_count(), words.size());
  for (size_t k = 0; k < words.size(); ++k) {
    EXPECT_EQ(segments.words[k], k) << words[k];
    EXPECT_EQ(segments.words[k + words.size()], k) << words[k];
    EXPECT_EQ(word_text(segments.vocab, static_cast<uint32_t>(k)), words[k]);
  }
}

// Enough distinct words to grow the table many times: ids follow first
// appearance, counts follow occurrences, and every word spells back.
TEST(SegmentText, ManyDistinctWordsInternOnce) {
  constexpr uint32_t DISTINCT = 50000;
  std::string text;
  for (uint32_t round = 0; round < 3; ++round) {
    for (uint32_t k = 0; k < DISTINCT; ++k) {
      if (round == 2 && k % 2 == 1) continue;
      text += 'W';
      text += std::to_string(k);
      text += k % 10 == 9 ? ". " : " ";
    }
  }
  const TextSegments segments = segment_text(text);
  ASSERT_EQ(segments.vocab.distinct_count(), DISTINCT);
  ASSERT_EQ(segments.words.size(), DISTINCT * 5 / 2);
  for (uint32_t k = 0; k < DISTINCT; ++k) {
    ASSERT_EQ(segments.words[k], k);
    ASSERT_EQ(segments.words[DISTINCT + k], k);
    std::string expected = "w";
    expected += std::to_string(k);
    ASSERT_EQ(word_text(segments.vocab, k), expected);
    ASSERT_EQ(segments.vocab.counts[k], k % 2 == 0 ? 3u : 2u) << k;
  }
  const int64_t total =
      std::accumulate(segments.sentence_lengths.begin(), segments.sentence_lengths.end(), int64_t{0});
  EXPECT_EQ(total, static_cast<int64_t>(segments.words.size()));
}

// The cut as a plain byte loop with a string buffer, one byte at a time.
struct ReferenceCut {
  std::vector<std::string> words;
  std::vector<int32_t> sentence_lengths;
};

ReferenceCut reference_cut(std::string_view text) {
  ReferenceCut cut;
  std::string buffer;
  int32_t counter = 0;
  for (char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '\'') {
      buffer += c;
    } else if (c >= 'A' && c <= 'Z') {
      buffer += static_cast<char>(c - 'A' + 'a');
    } else {
      if (!buffer.empty()) {
        cut.words.push_back(buffer);
        buffer.clear();
        ++counter;
      }
      if ((c == '.' || c == '!' || c == '?') && counter > 0) {
        cut.sentence_lengths.push_back(counter);
        counter = 0;
      }
    }
  }
  if (!buffer.empty()) {
    cut.words.push_back(buffer);
    ++counter;
  }
  if (counter > 0) cut.sentence_lengths.push_back(counter);
  return cut;
}

// Random texts over an alphabet of every byte class, with words and runs of
// separators long enough to straddle the 64-byte blocks the scan works in.
TEST(SegmentText, MatchesByteLoopOnRandomTexts) {
  const std::string alphabet = std::string("aAzZ09'.!? \n\t-,\0\x7F\x80\xC3\xFF", 20);
  uint64_t state = 12345;
  auto next = [&state](uint64_t bound) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return (state >> 33) % bound;
  };
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const size_t length = next(round < 2000 ? 200 : 2000);
    const uint64_t run_bound = round % 3 == 0 ? 3 : round % 3 == 1 ? 20 : 150;
    while (text.size() < length) {
      const char c = alphabet[next(alphabet.size())];
      text.append(next(run_bound) + 1, c);
    }
    text.resize(length);
    const ReferenceCut expected = reference_cut(text);
    const TextSegments segments = segment_text(text);
    ASSERT_EQ(spelled_words(segments), expected.words) << "round " << round;
    ASSERT_EQ(std::vector<int32_t>(segments.sentence_lengths.begin(), segments.sentence_lengths.end()),
              expected.sentence_lengths)
        << "round " << round;
  }
}

TEST(SegmentText, CountsAreOccurrencesPerId) {
  const TextSegments segments = segment_text("the cat and THE dog and the bird");
  const std::vector<uint32_t> expected_ids = {0, 1, 2, 0, 3, 2, 0, 4};
  EXPECT_EQ(std::vector<uint32_t>(segments.words.begin(), segments.words.end()), expected_ids);
  EXPECT_EQ(segments.vocab.counts, (std::vector<uint32_t>{3, 1, 2, 1, 1}));
}

}  // namespace
