// MATTR-100, burstiness, the Zipf fit and the character entropy.
// Floats throughout, except the MATTR window mean (double). Every sum runs over
// its terms in list order and every constant is divided by, never multiplied
// as a reciprocal: the same text must print the same four decimals anywhere.
#include "stats/measures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

std::optional<float> measure_mattr(std::span<const uint32_t> words, size_t distinct_count) {
  constexpr size_t WINDOW = 100;
  const size_t word_count = words.size();
  if (word_count <= 9) return std::nullopt;
  if (word_count < WINDOW) {
    return static_cast<float>(distinct_count) / static_cast<float>(word_count);
  }

  // A word occurs at most 100 times in a window, so a byte per id is enough,
  // and the whole table stays in cache far longer than 32-bit counters would.
  std::vector<uint8_t> in_window(distinct_count, 0);
  uint32_t distinct = 0;
  for (size_t i = 0; i < WINDOW; ++i) {
    if (in_window[words[i]]++ == 0) ++distinct;
  }
  // Each window's ratio is its distinct count / 100 in double; tabulating the
  // 101 possible quotients gives the same doubles without a division per step.
  std::array<double, WINDOW + 1> ratio{};
  for (size_t k = 0; k <= WINDOW; ++k) ratio[k] = static_cast<double>(k) / 100.0;

  double sum = ratio[distinct];
  for (size_t j = WINDOW; j < word_count; ++j) {
    if (--in_window[words[j - WINDOW]] == 0) --distinct;
    if (in_window[words[j]]++ == 0) ++distinct;
    sum += ratio[distinct];
  }
  return static_cast<float>(sum / static_cast<double>(word_count - (WINDOW - 1)));
}

Burstiness measure_burstiness(std::span<const int32_t> sentence_lengths) {
  Burstiness out;
  const size_t sentence_count = sentence_lengths.size();
  if (sentence_count <= 2) return out;
  const float count = static_cast<float>(sentence_count);

  float sum = 0;
  for (int32_t length : sentence_lengths) sum += static_cast<float>(length);
  const float mean = sum / count;

  // Population variance: the text is the whole population of its sentences.
  float squares = 0;
  for (int32_t length : sentence_lengths) {
    const float deviation = static_cast<float>(length) - mean;
    squares += deviation * deviation;
  }
  const float variance = squares / count;
  // The float overloads (sqrtf, logf, log2f) keep every step in single
  // precision, as the scores are defined; the double versions would round
  // differently and move the fourth decimal on some texts.
  const float sd = std::sqrt(variance);
  out.cv = sd / mean;
  out.avg_sentence_len = mean;
  return out;
}

ZipfFit measure_zipf(const std::vector<uint32_t>& counts, size_t word_count) {
  constexpr size_t MAX_RANKS = 200;
  ZipfFit fit;
  if (word_count <= 49) return fit;
  const size_t distinct = counts.size();
  if (distinct <= 9) return fit;

  // Only the values of the largest counts matter, not which words own them.
  const size_t n = std::min(distinct, MAX_RANKS);
  std::vector<uint32_t> top(n);
  std::partial_sort_copy(counts.begin(), counts.end(), top.begin(), top.end(), std::greater<uint32_t>());

  std::vector<float> x(n), y(n);
  for (size_t k = 0; k < n; ++k) {
    x[k] = std::log(static_cast<float>(k + 1));
    y[k] = std::log(static_cast<float>(top[k]));
  }
  const float ranks = static_cast<float>(n);
  float sum_x = 0, sum_y = 0;
  for (size_t k = 0; k < n; ++k) sum_x += x[k];
  for (size_t k = 0; k < n; ++k) sum_y += y[k];
  const float mean_x = sum_x / ranks;
  const float mean_y = sum_y / ranks;

  float sxx = 0, syy = 0, sxy = 0;
  for (size_t k = 0; k < n; ++k) {
    const float dx = x[k] - mean_x;
    const float dy = y[k] - mean_y;
    sxx += dx * dx;
    syy += dy * dy;
    sxy += dx * dy;
  }
  // With 10 ranks or more sxx is positive, so only equal counts end up here.
  if (!(sxx > 0 && syy > 0)) {
    fit.kind = ZipfKind::Flat;
    return fit;
  }
  fit.kind = ZipfKind::Fitted;
  fit.r = sxy / std::sqrt(syy * sxx);
  return fit;
}

float measure_char_entropy(std::string_view text) {
  // Four tables so that runs of one byte value (spaces, a repeated letter) do
  // not serialise on the same counter.
  std::array<std::array<size_t, 256>, 4> tables{};
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const size_t length = text.size();
  size_t i = 0;
  for (; i + 4 <= length; i += 4) {
    ++tables[0][bytes[i]];
    ++tables[1][bytes[i + 1]];
    ++tables[2][bytes[i + 2]];
    ++tables[3][bytes[i + 3]];
  }
  for (; i < length; ++i) ++tables[0][bytes[i]];

  std::array<size_t, 256> counts{};
  size_t printable = 0;
  for (size_t c = 0x20; c <= 0x7E; ++c) {
    counts[c] = tables[0][c] + tables[1][c] + tables[2][c] + tables[3][c];
    printable += counts[c];
  }
  if (printable <= 49) return 0;

  const float total = static_cast<float>(printable);
  float entropy = 0;
  for (size_t c = 0x20; c <= 0x7E; ++c) {
    if (counts[c] == 0) continue;
    const float p = static_cast<float>(counts[c]) / total;
    entropy += -p * std::log2(p);
  }
  return entropy;
}
