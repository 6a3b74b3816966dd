// What every call of analyze_file shares with the run: the counters it raises,
// the vocabulary, the CSV stream slot, the settings and the resume set.
#pragma once

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>

#include "core/run_config.h"
#include "tokenizer/vocab.h"

// total = errors + too_short + ai + human after every call of analyze_file.
struct RunCounters {
  int32_t total = 0;
  int32_t errors = 0;
  int32_t ai = 0;
  int32_t human = 0;
  int32_t too_short = 0;
  int32_t resumed = 0;
  // Scored files whose CSV row could not be written; they are counted above
  // too, but their loss must show in the exit status.
  int32_t csv_rows_lost = 0;
};

// Paths already present in the CSV file named by --resume, compared byte for
// byte (std::string orders like memcmp, unsigned bytes).
using ResumeSet = std::set<std::string>;

struct AnalysisContext {
  RunCounters& counters;
  const Vocab& vocab;
  FILE*& csv_stream;  // null when no CSV file is written
  const RunConfig& config;
  const ResumeSet& resume;
};
