// Directory batches and the resume set read back from an earlier CSV file.
#pragma once

#include <string>

#include "analysis/analysis_context.h"

void run_batch(const std::string& input_path, bool recursive, AnalysisContext& context);

// Fills the set from the first field of every row after the header; silent
// when the file cannot be opened.
void read_resume_set(const std::string& resume_path, ResumeSet& set);
