// Benchmark program for the tokenizer; prints figures, checks nothing.
//   tokenizer_bench text VOCAB.bin TEXT REPEATS   normalise + pretokenise + segment
//   tokenizer_bench synth OUT.bin PIECES          write a synthetic vocabulary
//   tokenizer_bench load VOCAB.bin REPEATS        load time and resident memory
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "../bench_timing.h"
#include "tokenizer/normalize.h"
#include "tokenizer/unigram.h"
#include "tokenizer/vocab.h"

namespace {

// Resident set size from /proc, in KiB; 0 when unknown.
long resident_kib() {
  // Keeps the number after the VmRSS label, which /proc reports in kB; strtol skips the padding
  // before it.
  FILE* f = fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  long kib = 0;
  while (fgets(line, sizeof line, f)) {
    if (strncmp(line, "VmRSS:", 6) == 0) kib = strtol(line + 6, nullptr, 10);
  }
  fclose(f);
  return kib;
}

bool read_file(const char* path, std::string& out) {
  FILE* f = fopen(path, "rb");
  if (!f) return false;
  char buffer[1 << 16];
  size_t got = 0;
  while ((got = fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, got);
  fclose(f);
  return true;
}

bool load_quietly(Vocab& vocab, const char* path) {
  // The loader's success line would land in the figures.
  FILE* saved = stderr;
  // When /dev/null cannot be opened, stderr is left alone and the loader's output shows.
  FILE* sink = fopen("/dev/null", "w");
  if (sink) stderr = sink;
  const bool loaded = load_vocab(vocab, path);
  if (sink) {
    // Put back before the sink is closed so later messages reach the real stderr.
    stderr = saved;
    fclose(sink);
  }
  return loaded;
}

// Times the three stages one after another; each repeat starts again from the raw text, and tokens
// keeps the last repeat's count.
int bench_text(const char* vocab_path, const char* text_path, int repeats) {
  Vocab vocab;
  std::string text;
  if (!load_quietly(vocab, vocab_path) || !read_file(text_path, text)) {
    fprintf(stderr, "cannot load %s or %s\n", vocab_path, text_path);
    return 1;
  }
  std::vector<double> total, nfc, pre, seg;
  size_t tokens = 0;
  for (int r = 0; r < repeats; ++r) {
    const auto t0 = Clock::now();
    const std::string normalised = normalize_nfc(text);
    const double t_nfc = seconds_since(t0);
    const auto t1 = Clock::now();
    const std::string marked = pretokenize(normalised);
    const double t_pre = seconds_since(t1);
    const auto t2 = Clock::now();
    tokens = encode_unigram(vocab, marked).size();
    const double t_seg = seconds_since(t2);
    nfc.push_back(t_nfc);
    pre.push_back(t_pre);
    seg.push_back(t_seg);
    // Measured from t0, so the total also holds the small gaps between the stage timers.
    total.push_back(seconds_since(t0));
  }
  // Sizes and rates use decimal megabytes of 1e6 bytes.
  const double mb = static_cast<double>(text.size()) / 1e6;
  printf("text: %.2f MB, %zu tokens, %d runs\n", mb, tokens, repeats);
  printf("  normalize_nfc   median %.3f s\n", median(nfc));
  printf("  pretokenize     median %.3f s\n", median(pre));
  printf("  encode_unigram  median %.3f s\n", median(seg));
  printf("  all three       median %.3f s  = %.1f MB/s\n", median(total), mb / median(total));
  return 0;
}

// Pieces of 1 to 16 characters drawn from a mixed alphabet, a quarter of
// them word-initial, as a large multilingual vocabulary would hold.
int synth(const char* out_path, uint32_t count) {
  // Twenty entries, each picked with equal odds by rng() modulo the array length.
  const char* alphabet[] = {"a", "b", "c", "d", "e", "i", "n", "o", "r", "s", "t", "l", "m",
                            "\xC3\xA9", "\xC3\xBC", "\xD0\xB0", "\xD0\xBE", "\xE4\xB8\x80", "\xE6\x97\xA5", "\xF0\x9F\x98\x80"};
  // Fixed seed, so the same count always writes the same bytes.
  std::mt19937 rng(128000);
  // Header: the four magic bytes, a 1, the piece count, then five fixed words, each written
  // little-endian by put_u32.
  std::string out = "SPMU";
  auto put_u32 = [&](uint32_t v) {
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<char>(v >> (8 * k) & 0xFF));
  };
  put_u32(1);
  put_u32(count);
  for (uint32_t id : {3u, 1u, 2u, 0u, 0u}) put_u32(id);
  const char* specials[] = {"[PAD]", "[CLS]", "[SEP]", "[UNK]"};
  // The first four ids take the special strings; a count under four writes only that many of them.
  for (uint32_t id = 0; id < count; ++id) {
    std::string piece;
    if (id < 4) {
      piece = specials[id];
    } else {
      if (rng() % 4 == 0) piece = WORD_BOUNDARY;
      const uint32_t chars = 1 + rng() % 16;
      for (uint32_t c = 0; c < chars; ++c) piece += alphabet[rng() % (sizeof alphabet / sizeof *alphabet)];
    }
    // Each record: the piece length as two little-endian bytes, the piece bytes, the score's float
    // bits as four bytes, then one type byte.
    out.push_back(static_cast<char>(piece.size() & 0xFF));
    out.push_back(static_cast<char>(piece.size() >> 8));
    out += piece;
    // Scores fall in steps of 0.001 from 0 down to -19.999; rng() % 20000 = 12345 gives -12.345.
    const float score = -static_cast<float>(rng() % 20000) / 1000.0f;
    uint32_t bits;
    memcpy(&bits, &score, 4);
    put_u32(bits);
    // Type byte 3 for ids 0 to 2, 2 for id 3, 1 for every other piece.
    out.push_back(static_cast<char>(id < 3 ? 3 : id == 3 ? 2 : 1));
  }
  FILE* f = fopen(out_path, "wb");
  if (!f || fwrite(out.data(), 1, out.size(), f) != out.size()) return 1;
  fclose(f);
  printf("synthesised %u pieces, %.2f MB\n", count, static_cast<double>(out.size()) / 1e6);
  return 0;
}

int bench_load(const char* path, int repeats) {
  // Taken before any load, so the first round's growth covers that vocabulary's allocations.
  const long before = resident_kib();
  std::vector<double> times;
  long grown = 0;
  size_t nodes = 0;
  for (int r = 0; r < repeats; ++r) {
    // Declared inside the loop, so each vocabulary is freed before the next load.
    Vocab vocab;
    const auto t0 = Clock::now();
    // A failed load ends the benchmark at once with status 1.
    if (!load_quietly(vocab, path)) return 1;
    times.push_back(seconds_since(t0));
    // The first load in this process shows what a run pays; later ones reuse freed pages.
    if (r == 0) grown = resident_kib() - before;
    // Node count of the last load; every round loads the same path.
    nodes = vocab.nodes.size();
  }
  printf("load: %d runs, median %.1f ms, min %.1f ms; %zu trie nodes; resident memory +%.1f MiB\n", repeats,
         median(times) * 1e3, *std::min_element(times.begin(), times.end()) * 1e3, nodes,
         static_cast<double>(grown) / 1024.0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Each mode needs its exact argument count; anything else prints usage and returns 2.
  if (argc == 5 && strcmp(argv[1], "text") == 0) return bench_text(argv[2], argv[3], atoi(argv[4]));
  if (argc == 4 && strcmp(argv[1], "synth") == 0) return synth(argv[2], static_cast<uint32_t>(atol(argv[3])));
  if (argc == 4 && strcmp(argv[1], "load") == 0) return bench_load(argv[2], atoi(argv[3]));
  fprintf(stderr, "usage: tokenizer_bench text VOCAB TEXT REPEATS | synth OUT PIECES | load VOCAB REPEATS\n");
  return 2;
}
