// read_options on arbitrary argument vectors: the input split at NUL bytes
// gives the arguments after the program name. It may print (usage, about,
// warnings) and may run the token dump, which only reads files; it writes
// none and returns instead of exiting. The run happens in an empty directory
// of its own so that the default vocabulary path finds nothing. The outcome
// must be that of a plain reading of the option rules written out below.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/options.h"
#include "fuzz_support.h"

namespace {

bool dash(const std::string& arg) { return !arg.empty() && arg[0] == '-'; }

// strtol's reading by hand: white space, a sign, at least one digit and
// nothing after; saturated at the 32-bit limits.
bool reference_gpu(const std::string& text, uint32_t& out) {
  size_t k = 0;
  while (k < text.size() && (text[k] == ' ' || (text[k] >= '\t' && text[k] <= '\r'))) ++k;
  bool negative = false;
  if (k < text.size() && (text[k] == '+' || text[k] == '-')) negative = text[k++] == '-';
  const size_t digits = k;
  long long value = 0;
  for (; k < text.size() && text[k] >= '0' && text[k] <= '9'; ++k) {
    if (value < (1LL << 40)) value = value * 10 + (text[k] - '0');
  }
  if (k == digits || k != text.size()) return false;
  if (negative) value = -value;
  value = std::max<long long>(std::min<long long>(value, 2147483647LL), -2147483648LL);
  if (value < 0 || value > 1024) return false;
  out = static_cast<uint32_t>(value);
  return true;
}

bool reference_threshold(const std::string& text, float& out) {
  char* end = nullptr;
  const float value = strtof(text.c_str(), &end);
  if (end == text.c_str() || *end != '\0' || std::isnan(value) || value < 0.0f || value > 1.0f) return false;
  out = value;
  return true;
}

// The config, or the status of a run that ends early (0 about, 1 rejection);
// -1 when the token dump takes over, whose status depends on the files.
OptionsOutcome reference_options(const std::vector<std::string>& args) {
  const size_t argc = args.size();
  if (argc < 2) return {std::nullopt, 1};
  for (size_t i = 1; i < argc; ++i) {
    if (args[i] == "--dump-tokens") return {std::nullopt, -1};
  }
  if (args[1] == "--about") return {std::nullopt, 0};
  RunConfig config;
  config.input_path = args[1];
  size_t i = 2;
  if (argc > 2 && !dash(args[2])) {
    config.model_path = args[2];
    i = 3;
    if (argc > 3 && !dash(args[3])) {
      config.vocab_path = args[3];
      i = 4;
    }
  }
  for (; i < argc; ++i) {
    const std::string& arg = args[i];
    const bool last = i + 1 == argc;
    if (arg == "--about") return {std::nullopt, 0};
    if (arg == "--details") config.details = true;
    if (arg == "--recursive" || arg == "-r") config.recursive = true;
    if (arg == "--no-stat") config.no_stat = true;
    if (arg == "--no-onnx") config.no_onnx = true;
    if (arg == "--cpu") config.cpu = true;
    if (arg == "--blend-stat") config.blend_stat = true;
    if (last) continue;
    if (arg == "--gpu" && !reference_gpu(args[++i], config.gpu_index)) return {std::nullopt, 1};
    if (arg == "--threshold" && !reference_threshold(args[++i], config.threshold)) return {std::nullopt, 1};
    if (arg == "--csv") config.csv_path = args[++i];
    if (arg == "--resume") {
      config.resume_path = args[++i];
      if (config.csv_path.empty()) config.csv_path = config.resume_path;
    }
  }
  if (config.no_stat && config.no_onnx) return {std::nullopt, 1};
  return {config, 0};
}

bool same_config(const RunConfig& a, const RunConfig& b) {
  return a.input_path == b.input_path && a.model_path == b.model_path && a.vocab_path == b.vocab_path &&
         a.details == b.details && a.recursive == b.recursive && a.no_stat == b.no_stat &&
         a.no_onnx == b.no_onnx && a.cpu == b.cpu && a.gpu_index == b.gpu_index &&
         a.blend_stat == b.blend_stat && memcmp(&a.threshold, &b.threshold, sizeof a.threshold) == 0 &&
         a.csv_path == b.csv_path && a.resume_path == b.resume_path;
}

char g_run_dir[] = "/tmp/quorvane-fuzz-options-XXXXXX";

// Nothing is ever written there, so the directory is empty at the end.
void remove_run_dir() {
  if (chdir("/") == 0) rmdir(g_run_dir);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!mkdtemp(g_run_dir) || chdir(g_run_dir) != 0) abort();
  atexit(remove_run_dir);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args{"quorvane"};
  if (size > 0) {
    args.emplace_back();
    for (size_t k = 0; k < size; ++k) {
      if (data[k] == 0) {
        args.emplace_back();
      } else {
        args.back() += static_cast<char>(data[k]);
      }
    }
  }
  const OptionsOutcome outcome = read_options(args);
  const OptionsOutcome expected = reference_options(args);
  if (expected.status < 0) {
    // The token dump: no config, and 0 or the vocabulary/document status.
    FUZZ_CHECK(!outcome.config && (outcome.status == EXIT_OK || outcome.status == EXIT_VOCAB));
    return 0;
  }
  FUZZ_CHECK(outcome.status == expected.status);
  FUZZ_CHECK(outcome.config.has_value() == expected.config.has_value());
  if (outcome.config) FUZZ_CHECK(same_config(*outcome.config, *expected.config));
  return 0;
}
