// run_analysis: one run from a complete RunConfig to the exit status. It owns
// the vocabulary, the CSV stream, the counters and the analysis context for
// the length of the run, and tears down on every path that reached Tier 2.
#include "app/run_driver.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "analysis/analyze_file.h"
#include "analysis/csv.h"
#include "analysis/tier2.h"
#include "app/options.h"
#include "batch/batch.h"
#include "core/output.h"
#include "intake/open_file.h"

namespace {

// An existing file is appended to without a header; a new one gets the header.
// A header that cannot be written is lost data like a lost row: header_lost
// tells the caller so that the exit status shows it.
FILE* open_csv(const std::string& csv_path, bool& header_lost) {
  const char* mode = "wb";
  if (FILE* probe = open_utf8(csv_path.c_str(), "rb")) {
    fclose(probe);
    mode = "ab";
  }
  FILE* stream = open_utf8(csv_path.c_str(), mode);
  if (!stream) {
    print_to(stderr, "[err ] Cannot open CSV: %s\n", csv_path.c_str());
    return nullptr;
  }
  if (mode[0] == 'w' && (print_to(stream, "%s", CSV_HEADER) < 0 || fflush(stream) != 0)) {
    print_to(stderr, "[err ] Cannot write CSV header to %s: %s\n", csv_path.c_str(), strerror(errno));
    clearerr(stream);
    header_lost = true;
  }
  return stream;
}

int exit_status(const RunCounters& counters) {
  if (counters.errors > 0 || counters.csv_rows_lost > 0) return EXIT_FILE_ERROR;
  if (counters.ai + counters.human == 0) return EXIT_NO_VERDICT;
  return EXIT_OK;
}

bool is_directory(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_directory(fs_path_from_utf8(path), error) && !error;
}

}  // namespace

int run_analysis(const RunConfig& config) {
  Vocab vocab;
  if (!config.no_onnx && !tier2_startup(config, vocab)) return EXIT_VOCAB;

  ResumeSet resume;
  if (!config.resume_path.empty()) read_resume_set(config.resume_path, resume);

  bool header_lost = false;
  FILE* csv_stream = config.csv_path.empty() ? nullptr : open_csv(config.csv_path, header_lost);

  RunCounters counters;
  if (header_lost) ++counters.csv_rows_lost;
  AnalysisContext context{counters, vocab, csv_stream, config, resume};
  if (is_directory(config.input_path))
    run_batch(config.input_path, config.recursive, context);
  else
    analyze_file(context, config.input_path);

  int status = exit_status(counters);
  if (csv_stream) fclose(csv_stream);
  tier2_shutdown();
  return status;
}
