// The five Tier 1 measures of one text. Each is a pure function of the word
// ids (or the raw bytes) with a minimum amount of text below which it is
// absent; none reports anything. Results are reproducible bit for bit: see
// measures.cpp for the arithmetic rules.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "stats/segment.h"

// Moving-average type-token ratio over windows of 100 words, or the plain
// ratio below 100 words; absent with 9 words or fewer.
std::optional<float> measure_mattr(std::span<const uint32_t> words, size_t distinct_count);

struct Burstiness {
  std::optional<float> cv;      // absent with 2 sentences or fewer
  float avg_sentence_len = 0;   // the mean, 0 with 2 sentences or fewer
};
Burstiness measure_burstiness(std::span<const int32_t> sentence_lengths);

enum class ZipfKind { Absent, Flat, Fitted };
struct ZipfFit {
  ZipfKind kind = ZipfKind::Absent;
  float r = 0;  // meaningful only when kind is Fitted
};
// Correlation of log rank with log frequency over the 200 commonest words;
// counts[id] is the number of occurrences of word id, word_count their sum.
ZipfFit measure_zipf(const std::vector<uint32_t>& counts, size_t word_count);

// Share of trigram occurrences whose trigram occurs more than once; absent
// with 19 words or fewer. distinct_count bounds the ids in words.
std::optional<float> measure_repetition(std::span<const uint32_t> words, size_t distinct_count);

// Shannon entropy in bits of the printable ASCII bytes; 0 under 50 of them.
float measure_char_entropy(std::string_view text);
