// The settings the command line decides: filled once by read_options before
// any file is read, only read afterwards.
#pragma once

#include <cstdint>
#include <string>

inline constexpr const char* DEFAULT_MODEL_PATH = "desklib_academic.onnx";
inline constexpr const char* DEFAULT_VOCAB_PATH = "desklib_academic.spm.bin";
inline constexpr float DEFAULT_THRESHOLD = 0.5f;

struct RunConfig {
  std::string input_path;
  std::string model_path = DEFAULT_MODEL_PATH;
  std::string vocab_path = DEFAULT_VOCAB_PATH;
  bool details = false;
  bool recursive = false;
  bool no_stat = false;
  bool no_onnx = false;
  bool cpu = false;
  uint32_t gpu_index = 0;  // 0 to 1024
  bool blend_stat = false;
  float threshold = DEFAULT_THRESHOLD;  // 0.0 to 1.0
  std::string csv_path;     // empty: no CSV file
  std::string resume_path;  // empty: no resume
};
