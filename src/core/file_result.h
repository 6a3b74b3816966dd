// The outcome of analysing one file: every figure the report and the CSV row
// show. Made by analyze_file, filled by the statistical tier (Tier 1 fields),
// chunked scoring (Tier 2 fields) and the analysis itself; lives for one file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct FileResult {
  bool scored = false;
  bool short_text = false;
  std::string filename;
  size_t text_bytes = 0;
  float mattr = 0;
  float burstiness = 0;
  float zipf_deviation = 0;
  float repetition = 0;
  float char_entropy = 0;
  float avg_sentence_len = 0;
  int32_t word_count = 0;
  int32_t sentence_count = 0;
  float stat_score = 0;
  std::vector<float> chunks;  // one probability per window, -1 for a failed one
  float onnx_min = 0;
  float onnx_mean = 0;
  float onnx_max = 0;
  float onnx_weighted = 0;
  bool onnx_used = false;
  bool onnx_dml = false;
  float final_score = 0;
};
