// The four word measures and the character entropy. Small cases use values
// worked out by hand; larger ones compare against a brute-force recount
// written here (every window recounted from scratch, every trigram kept in a
// std::map), a different algorithm from the incremental one under test. The
// Zipf correlations were computed in double precision with /usr/bin/python3:
//   x = [log(k) for k in 1..n]; y = [log(c) for c in counts sorted, top 200]
//   r = Sxy / sqrt(Sxx * Syy)
// and single-precision results are expected within 1e-5 of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "stats/measures.h"

namespace {

// Deterministic ids with a Zipf-like spread: small ids far more often.
std::vector<uint32_t> skewed_ids(size_t count, uint32_t distinct, uint32_t seed) {
  std::vector<uint32_t> ids(count);
  uint64_t state = seed;
  for (uint32_t& id : ids) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    const double u = static_cast<double>(state >> 11) / 9007199254740992.0;
    id = static_cast<uint32_t>(std::pow(u, 3.0) * distinct);
  }
  return ids;
}

std::vector<uint32_t> repeated(std::vector<uint32_t> pattern, size_t times) {
  std::vector<uint32_t> ids;
  for (size_t k = 0; k < times; ++k) ids.insert(ids.end(), pattern.begin(), pattern.end());
  return ids;
}

std::vector<uint32_t> iota_ids(uint32_t count) {
  std::vector<uint32_t> ids(count);
  for (uint32_t k = 0; k < count; ++k) ids[k] = k;
  return ids;
}

size_t distinct_of(const std::vector<uint32_t>& ids) {
  return ids.empty() ? 0 : *std::max_element(ids.begin(), ids.end()) + 1;
}

std::optional<float> mattr(const std::vector<uint32_t>& ids) { return measure_mattr(ids, distinct_of(ids)); }

// MATTR by its definition: each window recounted on its own.
float mattr_by_recount(const std::vector<uint32_t>& ids) {
  double sum = 0;
  for (size_t start = 0; start + 100 <= ids.size(); ++start) {
    std::vector<uint32_t> window(ids.begin() + static_cast<std::ptrdiff_t>(start),
                                 ids.begin() + static_cast<std::ptrdiff_t>(start + 100));
    std::sort(window.begin(), window.end());
    const auto distinct = std::unique(window.begin(), window.end()) - window.begin();
    sum += static_cast<double>(distinct) / 100.0;
  }
  return static_cast<float>(sum / static_cast<double>(ids.size() - 99));
}

TEST(MeasureMattr, SmallTexts) {
  EXPECT_FALSE(mattr({}).has_value());
  EXPECT_FALSE(mattr(iota_ids(9)).has_value());
  EXPECT_EQ(mattr(iota_ids(10)), 1.0f);
  EXPECT_EQ(mattr(repeated({0, 1, 2, 3, 4}, 10)), 0.1f);  // 5 distinct / 50
  EXPECT_EQ(mattr(repeated({0, 1, 2}, 33)), 3.0f / 99.0f);
  EXPECT_EQ(mattr(iota_ids(100)), 1.0f);
  EXPECT_EQ(mattr(repeated({7}, 150)), 0.01f);
}

TEST(MeasureMattr, OneAndTwoWindows) {
  // 100 words over 40 distinct: the one window's ratio.
  std::vector<uint32_t> ids;
  for (uint32_t k = 0; k < 100; ++k) ids.push_back(k % 40);
  EXPECT_EQ(mattr(ids), 0.4f);

  // 50 words each twice, then a new one: windows of 50 and 51 distinct
  // words, mean (0.50 + 0.51) / 2.
  ids.clear();
  for (uint32_t k = 0; k < 50; ++k) ids.insert(ids.end(), {k, k});
  ids.push_back(50);
  EXPECT_EQ(mattr(ids), 0.505f);

  // The word leaving the window was its last copy there: 50 then 50.
  ids.clear();
  for (uint32_t k = 0; k < 50; ++k) ids.insert(ids.end(), {k, k});
  ids[1] = 99;  // word 0 now only at position 0; ids 0..49 and 99 present
  ids.push_back(0);
  EXPECT_EQ(mattr_by_recount(ids), static_cast<float>((0.51 + 0.51) / 2.0));
  EXPECT_EQ(mattr(ids), mattr_by_recount(ids));
}

TEST(MeasureMattr, MatchesRecountOnLongTexts) {
  const struct {
    size_t count;
    uint32_t distinct;
  } cases[] = {{101, 60}, {250, 30}, {1000, 200}, {5000, 2000}, {20000, 400}};
  for (const auto& c : cases) {
    const std::vector<uint32_t> ids = skewed_ids(c.count, c.distinct, 17);
    EXPECT_EQ(measure_mattr(ids, c.distinct), mattr_by_recount(ids)) << c.count << " words";
  }
}

TEST(MeasureBurstiness, Table) {
  const struct {
    std::vector<int32_t> lengths;
    std::optional<float> cv;
    float avg;
  } cases[] = {
      {{}, std::nullopt, 0},
      {{5}, std::nullopt, 0},
      {{2, 7}, std::nullopt, 0},
      {{4, 4, 4}, 0.0f, 4.0f},
      {{1, 1, 1, 1}, 0.0f, 1.0f},
      // mean 4, population variance 8/3: cv = sqrt(8/3) / 4 = 0.40824829...
      {{2, 4, 6}, 0.4082483f, 4.0f},
      // mean 2, variance (1 + 1 + 1 + 1) / 4 = 1: cv 0.5.
      {{1, 3, 1, 3}, 0.5f, 2.0f},
      // mean 4, squares 9 + 9 + 9 + 81 = 108, variance 27, sd 5.196152, cv 1.299038.
      {{1, 1, 1, 13}, 1.2990381f, 4.0f},
  };
  for (size_t k = 0; k < std::size(cases); ++k) {
    const Burstiness b = measure_burstiness(cases[k].lengths);
    EXPECT_EQ(b.cv.has_value(), cases[k].cv.has_value()) << "row " << k;
    if (b.cv && cases[k].cv) {
      EXPECT_NEAR(*b.cv, *cases[k].cv, 1e-6) << "row " << k;
    }
    EXPECT_EQ(b.avg_sentence_len, cases[k].avg) << "row " << k;
  }
}

size_t sum_of(const std::vector<uint32_t>& counts) {
  size_t sum = 0;
  for (uint32_t c : counts) sum += c;
  return sum;
}

TEST(MeasureZipf, AbsentAndFlat) {
  // 49 words over 20 distinct: too few words.
  std::vector<uint32_t> counts(20, 2);
  counts[0] = 11;
  EXPECT_EQ(measure_zipf(counts, 49).kind, ZipfKind::Absent);
  // 60 words over 9 distinct words: too few distinct words.
  EXPECT_EQ(measure_zipf(std::vector<uint32_t>{20, 10, 5, 5, 5, 5, 4, 3, 3}, 60).kind, ZipfKind::Absent);
  EXPECT_EQ(measure_zipf({}, 0).kind, ZipfKind::Absent);
  // Every word once: all counts equal.
  EXPECT_EQ(measure_zipf(std::vector<uint32_t>(200, 1), 200).kind, ZipfKind::Flat);
  EXPECT_EQ(measure_zipf(std::vector<uint32_t>(60, 1), 60).kind, ZipfKind::Flat);
  EXPECT_EQ(measure_zipf(std::vector<uint32_t>(12, 5), 60).kind, ZipfKind::Flat);
  // Rarer words beyond rank 200 cannot make a flat head fitted.
  std::vector<uint32_t> top_equal(200, 1);
  top_equal.insert(top_equal.end(), 200, 1);
  EXPECT_EQ(measure_zipf(top_equal, sum_of(top_equal)).kind, ZipfKind::Flat);
}

// Flatness is decided on the single-precision sums as written, not on the
// counts: 25 counts of 2 or 200 counts of 3 give a float mean a few ulps off
// ln 2 or ln 3 (checked with numpy.float32), so Syy is a tiny positive number
// and the fit goes ahead; 10 counts of 5 average exactly. Ones are always
// flat (ln 1 is exactly 0).
TEST(MeasureZipf, FlatnessFollowsTheFloatSums) {
  EXPECT_EQ(measure_zipf(std::vector<uint32_t>(10, 5), 50).kind, ZipfKind::Flat);
  EXPECT_EQ(measure_zipf(std::vector<uint32_t>(25, 2), 50).kind, ZipfKind::Fitted);
  EXPECT_EQ(measure_zipf(std::vector<uint32_t>(200, 3), 600).kind, ZipfKind::Fitted);
}

TEST(MeasureZipf, Correlations) {
  const struct {
    std::vector<uint32_t> counts;
    double r;  // double precision, /usr/bin/python3 (see the top of the file)
  } cases[] = {
      // 2520 / k for k = 1..10 is an exact power law: r = -1.
      {{2520, 1260, 840, 630, 504, 420, 360, 315, 280, 252}, -1.0},
      {{50, 30, 20, 10, 9, 8, 7, 6, 5, 5, 4, 3, 3, 2, 2, 1, 1, 1, 1, 1}, -0.9672010196715423},
      // The same counts in another order: only their sorted values matter.
      {{1, 5, 1, 30, 2, 9, 1, 50, 3, 6, 1, 20, 4, 5, 8, 10, 2, 3, 1, 7}, -0.9672010196715423},
  };
  for (size_t k = 0; k < std::size(cases); ++k) {
    const ZipfFit fit = measure_zipf(cases[k].counts, sum_of(cases[k].counts));
    ASSERT_EQ(fit.kind, ZipfKind::Fitted) << "row " << k;
    EXPECT_NEAR(fit.r, cases[k].r, 1e-5) << "row " << k;
  }
}

TEST(MeasureZipf, OnlyTheTop200CountsMatter) {
  std::vector<uint32_t> head;
  for (uint32_t k = 1; k <= 200; ++k) head.push_back(1000 / k + 5);
  std::vector<uint32_t> short_tail = head;
  short_tail.insert(short_tail.end(), 100, 1);
  std::vector<uint32_t> long_tail = head;
  long_tail.insert(long_tail.end(), 5000, 4);
  // Tail words mixed in among the head: the sort must find the head.
  std::vector<uint32_t> mixed;
  for (size_t k = 0; k < 200; ++k) mixed.insert(mixed.end(), {2, head[k], 3});
  const ZipfFit a = measure_zipf(head, sum_of(head));
  ASSERT_EQ(a.kind, ZipfKind::Fitted);
  EXPECT_EQ(measure_zipf(short_tail, sum_of(short_tail)).r, a.r);
  EXPECT_EQ(measure_zipf(long_tail, sum_of(long_tail)).r, a.r);
  EXPECT_EQ(measure_zipf(mixed, sum_of(mixed)).r, a.r);
}

std::optional<float> repetition(const std::vector<uint32_t>& ids) {
  return measure_repetition(ids, distinct_of(ids));
}

// The share by its definition: every trigram in an ordered map.
float repetition_by_map(const std::vector<uint32_t>& ids) {
  std::map<std::array<uint32_t, 3>, size_t> counts;
  for (size_t i = 0; i + 2 < ids.size(); ++i) ++counts[{ids[i], ids[i + 1], ids[i + 2]}];
  size_t total = 0, repeated = 0;
  for (const auto& [key, count] : counts) {
    total += count;
    if (count > 1) repeated += count;
  }
  return static_cast<float>(repeated) / static_cast<float>(total);
}

TEST(MeasureRepetition, Table) {
  // a b c d a b c e f ... : "a b c" twice among 18 trigrams.
  std::vector<uint32_t> two_of_eighteen = {0, 1, 2, 3, 0, 1, 2};
  for (uint32_t k = 4; k < 17; ++k) two_of_eighteen.push_back(k);
  // Same first word, different continuations; and the same pair after
  // different first words: neither is a repeated trigram.
  const std::vector<uint32_t> near_misses = {0, 1, 2, 0, 1, 3, 4, 1, 2, 5, 0, 2, 1, 6, 7, 8, 9, 10, 11, 12};
  const struct {
    std::vector<uint32_t> ids;
    std::optional<float> share;
  } cases[] = {
      {iota_ids(19), std::nullopt},
      {repeated({0}, 19), std::nullopt},
      {iota_ids(20), 0.0f},
      {repeated({0, 1, 2}, 7), 1.0f},  // "the cat sat" x 7: 19 trigrams, all recurring
      {repeated({0}, 150), 1.0f},
      {two_of_eighteen, 2.0f / 18.0f},
      {near_misses, 0.0f},
  };
  for (size_t k = 0; k < std::size(cases); ++k) {
    EXPECT_EQ(repetition(cases[k].ids), cases[k].share) << "row " << k;
  }
}

TEST(MeasureRepetition, MatchesMapOnLongTexts) {
  const struct {
    size_t count;
    uint32_t distinct;
  } cases[] = {{20, 5}, {500, 8}, {3000, 50}, {20000, 3000}, {200000, 20000}};
  for (const auto& c : cases) {
    // Skewed ids give one huge group (id 0) beside many of one or two.
    const std::vector<uint32_t> ids = skewed_ids(c.count, c.distinct, 5);
    EXPECT_EQ(measure_repetition(ids, c.distinct), repetition_by_map(ids)) << c.count << " words";
  }
}

TEST(MeasureCharEntropy, Table) {
  std::string greek;
  for (int k = 0; k < 40; ++k) greek += "\xCE\xB1";  // 80 bytes above 0x7F
  std::string printable_95;
  for (int c = 0x20; c <= 0x7E; ++c) printable_95 += static_cast<char>(c);
  std::string every_byte;
  for (int c = 0; c < 256; ++c) every_byte += static_cast<char>(c);
  std::string word_x150;
  for (int k = 0; k < 150; ++k) word_x150 += "word ";

  const struct {
    std::string text;
    double entropy;  // exact; the float sum of up to 95 terms is within 1e-5
  } cases[] = {
      {"", 0},
      {std::string(50, 'a') + std::string(50, 'b'), 1.0},
      {std::string(100, 'a'), 0.0},
      {std::string(40, 'x') + greek, 0.0},                         // 40 printable of 120
      {std::string(49, 'a') + std::string(100, '\n'), 0.0},        // 49 printable
      {std::string(25, 'a') + "\t\r\n" + std::string(25, 'b'), 1.0},  // controls ignored
      {word_x150, 2.321928094887362},                              // log2(5)
      {printable_95, 6.569855608330948},                           // log2(95)
      {every_byte, 6.569855608330948},                             // only 0x20-0x7E count
      {printable_95.substr(0, 50), 5.643856189774724},              // log2(50)
  };
  for (size_t k = 0; k < std::size(cases); ++k) {
    EXPECT_NEAR(measure_char_entropy(cases[k].text), cases[k].entropy, 1e-5) << "row " << k;
  }
}

}  // namespace
