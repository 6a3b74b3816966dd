// stats_bench DOCUMENT [ROUNDS]: medians of each Tier 1 step on the document
// held in memory, and of a wc-style word count over the same bytes as the
// reference. Reading the file is outside every timing, so these figures are
// the statistical tier's own share of a whole run.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../bench_timing.h"
#include "stats/measures.h"
#include "stats/segment.h"
#include "stats/stat_score.h"

namespace {

// Returns an empty string both when the file cannot be opened and when it is empty; main reports
// either as unreadable.
std::string read_file(const char* path) {
  std::string text;
  FILE* file = std::fopen(path, "rb");
  if (!file) return text;
  char buffer[1 << 16];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  std::fclose(file);
  return text;
}

// What `wc -w` does in the C locale: count the starts of runs of bytes that
// are not white space.
size_t count_words_like_wc(const std::string& text) {
  // Indexed by the unsigned byte; only the six listed bytes are space, so every byte of 0x80 and
  // above counts as part of a word.
  std::array<bool, 256> space{};
  for (unsigned char c : {' ', '\t', '\n', '\v', '\f', '\r'}) space[c] = true;
  size_t words = 0;
  bool in_word = false;
  for (unsigned char c : text) {
    const bool is_word = !space[c];
    // Adds one exactly where a non-space byte follows a space byte or the start: "a", two spaces,
    // "b" and a line feed give 2.
    words += is_word && !in_word;
    in_word = is_word;
  }
  return words;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: stats_bench DOCUMENT [ROUNDS]\n");
    return 2;
  }
  // Rounds never fall below one, so every median has at least one sample.
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const std::string text = read_file(argv[1]);
  if (text.empty()) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }

  // The enumerators index both names and times in the same order; STEPS is their count, eight.
  enum { WC, TIER, SEGMENT, MATTR, BURST, ZIPF, REPEAT, ENTROPY, STEPS };
  const char* names[STEPS] = {"wc-style word count (reference)", "run_stat_tier (whole tier)",
                              "  segment_text", "  measure_mattr", "  measure_burstiness",
                              "  measure_zipf", "  measure_repetition", "  measure_char_entropy"};
  std::vector<double> times[STEPS];
  size_t wc_words = 0, words = 0, distinct = 0;
  float checksum = 0;
  for (int round = 0; round < rounds; ++round) {
    auto start = Clock::now();
    wc_words = count_words_like_wc(text);
    times[WC].push_back(seconds_since(start));

    FileResult result;
    start = Clock::now();
    run_stat_tier(text, result);
    times[TIER].push_back(seconds_since(start));
    // The tier's score is kept and printed with the document totals.
    checksum = result.stat_score;

    // Each step then runs again on its own; segment_text is timed once and its output feeds the
    // measures, so their figures leave segmentation out.
    start = Clock::now();
    const TextSegments segments = segment_text(text);
    times[SEGMENT].push_back(seconds_since(start));
    words = segments.words.size();
    distinct = segments.vocab.distinct_count();
    start = Clock::now();
    (void)measure_mattr(segments.words, distinct);
    times[MATTR].push_back(seconds_since(start));
    start = Clock::now();
    (void)measure_burstiness(segments.sentence_lengths);
    times[BURST].push_back(seconds_since(start));
    start = Clock::now();
    (void)measure_zipf(segments.vocab.counts, words);
    times[ZIPF].push_back(seconds_since(start));
    start = Clock::now();
    (void)measure_repetition(segments.words, distinct);
    times[REPEAT].push_back(seconds_since(start));
    start = Clock::now();
    (void)measure_char_entropy(text);
    times[ENTROPY].push_back(seconds_since(start));
  }

  std::printf("document: %zu bytes, %zu words (%zu distinct), %zu by the wc-style count; stat_score %.4f\n",
              text.size(), words, distinct, wc_words, static_cast<double>(checksum));
  std::printf("medians of %d rounds:\n", rounds);
  // Every row is divided by the wc-style median: a 50,000,000-byte text taking 0.25 s prints 200.0
  // MB/s, and 5.00x against a 0.05 s reference.
  const double reference = median(times[WC]);
  for (int step = 0; step < STEPS; ++step) {
    const double t = median(times[step]);
    std::printf("  %-34s %8.3f s  %7.1f MB/s  %5.2fx reference\n", names[step], t,
                static_cast<double>(text.size()) / t / 1e6, t / reference);
  }
  return 0;
}
