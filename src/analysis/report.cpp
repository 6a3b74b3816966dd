// The result line and the --details block. Colours are written freely; the
// print functions remove them when standard output is not a terminal.
#include "analysis/report.h"

#include <cmath>
#include <cstdio>

#include "core/output.h"
#include "stats/stat_score.h"

namespace {

// The test is inclusive: a score of exactly the threshold is AI.
bool is_ai(const FileResult& result, const RunConfig& config) {
  return result.final_score >= config.threshold;
}

const char* verdict_text(const FileResult& result, const RunConfig& config) {
  return is_ai(result, config) ? "AI-generated" : "Human-written";
}

// Yellow within 0.05 of the threshold whichever side, else red for AI and
// green for human. The distance is taken in single precision, so 0.55 and
// 0.45 land just outside the yellow band against 0.5.
const char* verdict_colour(const FileResult& result, const RunConfig& config) {
  float distance = std::fabs(result.final_score - config.threshold);
  // The yellow band overrides the side: 0.52 against 0.5 is yellow even though it is AI.
  if (distance < 0.05f) return "\x1b[33m";
  return is_ai(result, config) ? "\x1b[31m" : "\x1b[32m";
}

// Float arguments to a variadic call are promoted to double anyway; this only makes the conversion
// explicit at each use.
double wide(float value) { return static_cast<double>(value); }

}  // namespace

void print_result_line(const FileResult& result, const RunConfig& config) {
  // "%-13s" pads to the width of "Human-written", so the scores line up; the reset comes after the
  // padding.
  print_out("%s%-13s\x1b[0m  score=%.4f  %s\n", verdict_colour(result, config), verdict_text(result, config),
            wide(result.final_score), result.filename.c_str());
}

void print_details(const FileResult& result, const RunConfig& config) {
  const char* rule = "--------------------------------------------------------\n";
  // The cyan opened here lasts until the reset after the final score, so the closing rule prints
  // without colour.
  print_out("\n%s========================================================\n", "\x1b[36m");
  print_out("File           : %s\n", result.filename.c_str());
  print_out("Text bytes     : %zu\n", result.text_bytes);
  print_out("Words / sents  : %d / %d\n", result.word_count, result.sentence_count);
  print_out("%s", rule);
  // Under no_stat the stat_score is not shown here, though the CSV row still writes it.
  if (config.no_stat) {
    print_out("Statistical tier    : not used\n");
  } else {
    // One tag, computed once, is repeated on each Tier 1 line.
    const char* tag = stat_tag(config.blend_stat, result.onnx_used);
    print_out("Statistical tier (Tier 1)\n");
    print_out("  MATTR-100           : %.4f         %s\n", wide(result.mattr), tag);
    print_out("  Burstiness          : %.4f         %s  (avg sent len %.1f)\n", wide(result.burstiness), tag,
              wide(result.avg_sentence_len));
    print_out("  Zipf deviation      : %.4f         %s\n", wide(result.zipf_deviation), tag);
    print_out("  Repetition (3-gram) : %.4f         %s\n", wide(result.repetition), tag);
    print_out("  Char entropy        : %.4f bits/c  [diagnostic only]\n", wide(result.char_entropy));
    print_out("  -> stat_score       : %.4f         %s\n", wide(result.stat_score), tag);
  }
  print_out("%s", rule);
  if (result.onnx_used) {
    // 32 bytes hold "DirectML adapter " (17), any int (at most 11) and the terminator.
    char device[32];
    if (result.onnx_dml)
      snprintf(device, sizeof device, "DirectML adapter %d", static_cast<int>(config.gpu_index));
    else
      snprintf(device, sizeof device, "CPU");
    print_out("ONNX tier (Tier 2)  : %s\n", device);
    // The chunk count is the size of result.chunks, the same value as the CSV row's last column.
    print_out("  Chunks              : %zu\n", result.chunks.size());
    print_out("  ONNX min / mean / max: %.4f / %.4f / %.4f\n", wide(result.onnx_min), wide(result.onnx_mean),
              wide(result.onnx_max));
    print_out("  ONNX weighted mean   : %.4f\n", wide(result.onnx_weighted));
  } else {
    print_out("ONNX tier           : not used\n");
  }
  print_out("%s", rule);
  // Both lines share one colour, chosen by the same band rule as the result line.
  const char* colour = verdict_colour(result, config);
  print_out("FINAL SCORE         : %s%.4f\x1b[0m\n", colour, wide(result.final_score));
  // The threshold is shown rounded to two decimals, while the comparison used its full value.
  print_out("VERDICT             : %s%s\x1b[0m  (threshold %.2f)\n", colour, verdict_text(result, config),
            wide(config.threshold));
  print_out("========================================================\x1b[0m\n\n");
}
