// analyze_file: where the two tiers meet. Every call that passes the resume
// check raises total and exactly one of errors, too_short, ai and human.
#include "analysis/analyze_file.h"

#include "analysis/csv.h"
#include "analysis/report.h"
#include "analysis/tier2.h"
#include "core/output.h"
#include "core/score.h"
#include "intake/document.h"
#include "stats/stat_score.h"

namespace {

// Counted in extracted bytes: a text of 99 bytes is too short, not an error.
constexpr size_t MIN_TEXT_BYTES = 100;

// Steps up to the final score; false when the file gets no score (its
// message has been printed and result.short_text tells which counter).
bool score_file(AnalysisContext& context, const std::string& path, FileResult& result) {
  const RunConfig& config = context.config;
  DocKind kind = doc_kind_from_path(path.c_str());
  if (kind == DocKind::Unknown) {
    print_to(stderr, "[skip] Unknown extension: %s\n", path.c_str());
    return false;
  }
  std::string text = load_document(path.c_str(), kind);
  if (text.empty()) {
    print_to(stderr, "[skip] Empty/unreadable: %s\n", path.c_str());
    return false;
  }
  result.text_bytes = text.size();
  // The only place short_text is set; every other false return is counted as an error.
  if (result.text_bytes < MIN_TEXT_BYTES) {
    print_to(stderr, "[skip] Too short (%zu bytes < %zu): %s\n", result.text_bytes, MIN_TEXT_BYTES, path.c_str());
    result.short_text = true;
    return false;
  }

  // With Tier 1 off, 0.5 only fills the CSV column: the score below never blends it in, since
  // blending requires !no_stat.
  if (config.no_stat)
    result.stat_score = 0.5f;
  else
    run_stat_tier(text, result);

  if (!config.no_onnx && tier2_ready()) {
    // A Tier 2 failure ends the file as an error even though Tier 1 has already scored it.
    if (!tier2_stage(text, path, context.vocab, result)) return false;
  }

  float x;
  if (result.onnx_used) {
    x = result.onnx_weighted;
    // The weights sum to one: onnx 0.8 and stat 0.4 give 0.68 + 0.06 = 0.74.
    if (config.blend_stat && !config.no_stat) x = (result.onnx_weighted * 0.85f) + (0.15f * result.stat_score);
  } else if (config.no_stat) {
    print_to(stderr, "[err ] both tiers disabled, no score for %s\n", path.c_str());
    return false;
  } else {
    x = result.stat_score;
  }
  result.final_score = clamp_unit(x);
  result.scored = true;
  return true;
}

}  // namespace

void analyze_file(AnalysisContext& context, const std::string& path) {
  RunCounters& counters = context.counters;
  // Resumed paths are counted apart and raise neither total nor any verdict counter.
  if (context.resume.count(path)) {
    ++counters.resumed;
    return;
  }
  ++counters.total;
  FileResult result;
  result.filename = path;
  if (!score_file(context, path, result)) {
    if (result.short_text)
      ++counters.too_short;
    else
      ++counters.errors;
    return;
  }

  const RunConfig& config = context.config;
  if (config.details)
    print_details(result, config);
  else
    print_result_line(result, config);
  // A lost row still counts as ai or human below; only csv_rows_lost records the loss.
  if (context.csv_stream && !write_csv_row(context.csv_stream, result, config.threshold, config.csv_path))
    ++counters.csv_rows_lost;
  // This is the same >= as in the report and the CSV, so a score equal to the threshold is AI
  // everywhere.
  if (result.final_score >= config.threshold)
    ++counters.ai;
  else
    ++counters.human;
}
