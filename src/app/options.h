// The option reader: the argument vector becomes the run's RunConfig, or the
// run ends early with the usage text, the about screen, an error or the token
// dump. It also owns the program's exit statuses.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/run_config.h"

enum ExitStatus {
  EXIT_OK = 0,          // about screen, token dump, or every file got a verdict without error
  EXIT_USAGE = 1,       // no arguments, a rejected option value, nothing left to run
  EXIT_VOCAB = 2,       // the vocabulary did not load; the token dump had no text
  EXIT_FILE_ERROR = 3,  // at least one file counted as an error
  EXIT_NO_VERDICT = 4,  // no error and no verdict
};

struct OptionsOutcome {
  std::optional<RunConfig> config;  // set: run the analysis
  int status = EXIT_OK;             // otherwise: end with this status
};

OptionsOutcome read_options(const std::vector<std::string>& args);

void print_usage();
void print_about();
