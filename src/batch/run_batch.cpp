// A directory batch: the candidates, sorted before the first analysis, each
// passed to analyze_file under a progress line, then the summary. The progress
// line ends in a carriage return, so whatever analyze_file prints starts over
// it at the beginning of the line, and it is erased after every file.
#include <cstdio>
#include <string>
#include <vector>

#include "analysis/analyze_file.h"
#include "batch/batch.h"
#include "core/output.h"

void run_batch(const std::string& input_path, bool recursive, AnalysisContext& context) {
  const std::vector<std::string> candidates = collect_candidates(input_path, recursive);
  print_to(stderr, "[batch] Found %zu candidate file(s) in %s\n", candidates.size(), input_path.c_str());

  const int count = static_cast<int>(candidates.size());
  for (int i = 0; i < count; ++i) {
    const std::string& path = candidates[static_cast<size_t>(i)];
    print_to(stderr, "\033[2K\r[%d/%d] %s\r", i + 1, count, path.c_str());
    // One file can take seconds under the neural tier; the line must be out
    // before it starts, whatever buffering standard error was given.
    fflush(stderr);
    analyze_file(context, path);
    print_to(stderr, "\033[2K\r");
  }

  // The printed order (AI before human before errors) is not the field order.
  const RunCounters& counters = context.counters;
  print_to(stderr, "\n[batch] Done: total=%d  AI=%d  human=%d  errors=%d  short=%d  resumed=%d\n",
           counters.total, counters.ai, counters.human, counters.errors, counters.too_short,
           counters.resumed);
}
