// normalize_nfc (all or nothing through utf8proc) and pretokenize (exactly
// tab, LF, CR and space are whitespace; U+2581 before every word).
#include "tokenizer/normalize.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

#include <utf8proc.h>

namespace {

struct Case {
  const char* name;
  std::string input;
  std::string expected;
};

TEST(NormalizeNfc, Table) {
  const Case cases[] = {
      {"empty", "", ""},
      {"ascii", "plain ASCII text.", "plain ASCII text."},
      {"ascii with NUL", std::string("a\0b", 3), std::string("a\0b", 3)},
      {"e + combining acute composes", "e\xCC\x81", "\xC3\xA9"},
      {"NFC text is unchanged", "caf\xC3\xA9 na\xC3\xAFve \xE6\x97\xA5\xE6\x9C\xAC", "caf\xC3\xA9 na\xC3\xAFve \xE6\x97\xA5\xE6\x9C\xAC"},
      {"decomposed inside a sentence", "Cafe\xCC\x81 in A\xCC\x8Angstro\xCC\x88m",
       "Caf\xC3\xA9 in \xC3\x85ngstr\xC3\xB6m"},
      {"NUL inside non-ASCII text is a character", std::string("e\xCC\x81\0x", 5), std::string("\xC3\xA9\0x", 4)},
      // Canonical reordering: dot below (ccc 220) goes before dot above (ccc 230).
      {"canonical order then composition", "q\xCC\x87\xCC\xA3", "q\xCC\xA3\xCC\x87"},
      {"singleton Angstrom sign maps to A-ring", "\xE2\x84\xAB", "\xC3\x85"},
      {"compatibility ligature kept", "\xEF\xAC\x81", "\xEF\xAC\x81"},
      {"full-width letter kept", "\xEF\xBC\xA1", "\xEF\xBC\xA1"},
      {"emoji kept", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"Hangul jamo compose", "\xE1\x84\x80\xE1\x85\xA1", "\xEA\xB0\x80"},
      // All or nothing: one invalid sequence keeps the decomposed e too.
      {"lone FF leaves everything", "e\xCC\x81 \xFF", "e\xCC\x81 \xFF"},
      {"surrogate form leaves everything", "e\xCC\x81\xED\xA0\x80", "e\xCC\x81\xED\xA0\x80"},
      {"lone continuation byte", "e\xCC\x81\x80", "e\xCC\x81\x80"},
      {"truncated final character", "e\xCC\x81\xE4\xB8", "e\xCC\x81\xE4\xB8"},
      {"overlong encoding", "e\xCC\x81\xC0\xAF", "e\xCC\x81\xC0\xAF"},
      {"beyond U+10FFFF", "e\xCC\x81\xF4\x90\x80\x80", "e\xCC\x81\xF4\x90\x80\x80"},
  };
  for (const Case& c : cases) EXPECT_EQ(normalize_nfc(c.input), c.expected) << c.name;
}

// normalize_nfc hands utf8proc only the stretches around non-ASCII text; on
// random mixtures of starters, marks, Hangul jamo, singletons and invalid
// bytes it must give what one utf8proc call over the whole text gives.
TEST(NormalizeNfc, SameAsOneCallOverTheWholeText) {
  const std::vector<std::string> parts = {
      "a", "e", "K", " ", "\n", std::string(1, '\0'), "\xCC\x81" /* U+0301 */, "\xCC\xA3" /* U+0323 */,
      "\xCC\x87" /* U+0307 */, "\xC3\xA9", "\xE2\x84\xAA" /* Kelvin */, "\xE2\x84\xAB" /* Angstrom */,
      "\xE1\x84\x80" /* jamo L */, "\xE1\x85\xA1" /* jamo V */, "\xE1\x86\xA8" /* jamo T */,
      "\xE0\xA4\xA8\xE0\xA4\xBC" /* Devanagari na + nukta */, "\xE6\x97\xA5", "\xF0\x9F\x98\x80",
      "\xEF\xAC\x81", "\xCD\x84" /* U+0344, decomposes to two marks */, "\xE2\x80\x99",
      "\xFF", "\xED\xA0\x80", "\xE4\xB8" /* cut */};
  std::mt19937 rng(3);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const size_t count = rng() % 12;
    for (size_t k = 0; k < count; ++k) {
      // Invalid parts are rarer, so that most texts are normalised at all.
      size_t pick = rng() % parts.size();
      if (pick >= parts.size() - 3 && rng() % 4) pick = rng() % (parts.size() - 3);
      text += parts[pick];
    }
    std::string expected = text;
    utf8proc_uint8_t* mapped = nullptr;
    const utf8proc_ssize_t length =
        utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()), static_cast<utf8proc_ssize_t>(text.size()),
                     &mapped, static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
    if (length >= 0 && mapped) expected.assign(reinterpret_cast<const char*>(mapped), static_cast<size_t>(length));
    free(mapped);
    ASSERT_EQ(normalize_nfc(text), expected) << "round " << round;
  }
}

TEST(Pretokenize, Table) {
  const std::string B = WORD_BOUNDARY;
  const Case cases[] = {
      {"empty", "", ""},
      {"whitespace only", " \t\r\n  ", ""},
      {"two words", "Hello world", B + "Hello" + B + "world"},
      {"mixed runs and a trailing LF", "  Hello\t\nworld\n", B + "Hello" + B + "world"},
      {"CR alone separates", "a\rb", B + "a" + B + "b"},
      {"form feed is part of the word", "a\x0C" "b", B + "a\x0C" "b"},
      {"vertical tab is part of the word", "a\x0B" "b", B + "a\x0B" "b"},
      {"no-break space is part of the word", "a\xC2\xA0" "b", B + "a\xC2\xA0" "b"},
      {"ideographic space is part of the word", "a\xE3\x80\x80" "b", B + "a\xE3\x80\x80" "b"},
      {"the document's own U+2581 is a plain character", "a" + B + "b", B + "a" + B + "b"},
      {"a leading U+2581 gives two in a row", B + "x", B + B + "x"},
      {"NUL is not whitespace", std::string("a\0b", 3), B + std::string("a\0b", 3)},
      {"invalid bytes copied unchanged", "\xFF \x80", B + "\xFF" + B + "\x80"},
      {"bytes just outside the mask", "\x08" "a\x21", B + "\x08" "a!"},
  };
  for (const Case& c : cases) EXPECT_EQ(pretokenize(c.input), c.expected) << c.name;
}

TEST(Pretokenize, EveryByteOutsideTheFourIsKept) {
  for (int b = 0; b < 256; ++b) {
    const std::string text(1, static_cast<char>(b));
    const bool whitespace = b == 0x09 || b == 0x0A || b == 0x0D || b == 0x20;
    EXPECT_EQ(pretokenize(text), whitespace ? std::string() : WORD_BOUNDARY + text) << "byte " << b;
  }
}

}  // namespace
