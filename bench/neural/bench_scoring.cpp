// Tier 2 on one long document, timed from the inside: the whole stage
// (normalise, pre-tokenise, segment, frame, score) against the time spent in
// the library's Run alone. Run is timed by a copy of the API table whose Run
// slot wraps the real one, so the program's own code runs unchanged.
//
//   neural_bench MODEL VOCAB DOCUMENT [REPEATS]
//
// Prints one line per repeat and the medians; never fails on a figure.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../bench_timing.h"
#include "core/file_result.h"
#include "neural/chunks.h"
#include "neural/onnx_binding.h"
#include "tokenizer/normalize.h"
#include "tokenizer/unigram.h"
#include "tokenizer/vocab.h"

namespace {

// The real API table, kept so timed_run can reach the library's Run after g_ort.api has been
// pointed at the wrapping copy; calling through g_ort.api there would land in timed_run again.
const OrtApi* g_real_api = nullptr;
// Summed by timed_run and reset at the start of each repeat, so each holds one repeat's figures.
double g_run_seconds = 0.0;
size_t g_run_calls = 0;

// Same signature as the Run slot, so it can stand in the table; it times only the real call and
// hands its status back untouched, failures included, so score_chunks sees what it would see
// without the wrapper.
OrtStatus* timed_run(OrtSession* session, const OrtRunOptions* run_options, const char* const* input_names,
                     const OrtValue* const* inputs, size_t input_count, const char* const* output_names,
                     size_t output_count, OrtValue** outputs) {
  Clock::time_point start = Clock::now();
  OrtStatus* status = g_real_api->Run(session, run_options, input_names, inputs, input_count, output_names,
                                      output_count, outputs);
  g_run_seconds += seconds_since(start);
  ++g_run_calls;
  return status;
}

// Appends the whole file to text; false only when the file cannot be opened, so an empty file
// reads as an empty text.
bool read_file(const char* path, std::string& text) {
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  char buffer[1 << 16];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  std::fclose(file);
  return true;
}

struct Sample {
  double tokenise = 0;  // normalise, pre-tokenise, segment
  double score = 0;     // score_chunks: framing, tensors, Run, reading, releases
  double run = 0;       // inside the library's Run only
  // Taken from result.chunks, which need not equal the number of Run calls; both are printed.
  size_t windows = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s MODEL VOCAB DOCUMENT [REPEATS]\n", argv[0]);
    return 1;
  }
  // A missing, zero, negative or non-numeric count (atoi gives 0 for text) becomes one repeat.
  int repeats = argc > 4 ? std::atoi(argv[4]) : 5;
  if (repeats < 1) repeats = 1;
  std::string text;
  if (!read_file(argv[3], text)) {
    std::fprintf(stderr, "cannot read %s\n", argv[3]);
    return 1;
  }
  Vocab vocab;
  if (!load_vocab(vocab, argv[2])) return 1;
  onnx_init(argv[1], true, 0);
  if (!g_ort.ready) return 1;

  g_real_api = g_ort.api;
  // The copy lives in main's frame and only its Run slot differs; every other slot still points
  // into the library.
  OrtApi timed_api = *g_ort.api;
  timed_api.Run = timed_run;
  g_ort.api = &timed_api;

  std::vector<Sample> samples;
  for (int r = 0; r < repeats; ++r) {
    Sample sample;
    // Run totals restart here so that sample.run covers only this repeat's score_chunks.
    g_run_seconds = 0;
    g_run_calls = 0;
    Clock::time_point start = Clock::now();
    std::vector<int32_t> tokens = encode_unigram(vocab, pretokenize(normalize_nfc(text)));
    sample.tokenise = seconds_since(start);
    FileResult result;
    start = Clock::now();
    score_chunks(tokens, vocab, result);
    sample.score = seconds_since(start);
    sample.run = g_run_seconds;
    sample.windows = result.chunks.size();
    samples.push_back(sample);
    double total = sample.tokenise + sample.score;
    std::printf(
        "repeat %d: %zu tokens, %zu windows (%zu Run calls), weighted %.4f; stage %.3f s = tokenise %.3f s + "
        "score %.3f s, of which Run %.3f s\n",
        r + 1, tokens.size(), sample.windows, g_run_calls, static_cast<double>(result.onnx_weighted), total,
        sample.tokenise, sample.score, sample.run);
  }
  // Put back before shutdown so any API calls made there go through the real table and g_ort.api
  // no longer points at the local copy.
  g_ort.api = g_real_api;
  onnx_shutdown();

  // Ratios are taken per repeat and the medians afterwards: with tokenise 0.2 s, score 1.0 s, Run
  // 0.9 s and 1000 windows, total is 1.2 s, 833.3 windows per second, own share 0.3/1.2 = 25 %,
  // scoring share 0.1/1.0 = 10 %, and per window 300 us own, 100 us scoring-only and 900 us in
  // Run.
  std::vector<double> per_second, own_share, scoring_share, own_window_us, frame_window_us, run_window_us;
  for (const Sample& s : samples) {
    double total = s.tokenise + s.score;
    double windows = static_cast<double>(s.windows);
    per_second.push_back(windows / total);
    own_share.push_back((total - s.run) / total);
    scoring_share.push_back((s.score - s.run) / s.score);
    own_window_us.push_back((total - s.run) / windows * 1e6);
    frame_window_us.push_back((s.score - s.run) / windows * 1e6);
    run_window_us.push_back(s.run / windows * 1e6);
  }
  std::printf("median windows per second (whole stage)     : %.1f\n", median(per_second));
  std::printf("median Run per window                       : %.1f us\n", median(run_window_us));
  std::printf("median own work per window, all             : %.1f us\n", median(own_window_us));
  std::printf("median own work per window, scoring only    : %.1f us (framing, tensors, reading, releases)\n",
              median(frame_window_us));
  std::printf("median share of score_chunks outside Run    : %.2f %%\n", median(scoring_share) * 100.0);
  std::printf("median share of the stage outside Run       : %.2f %% (target < 5 %%)\n", median(own_share) * 100.0);
  return 0;
}
