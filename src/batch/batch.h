// Directory batches and the resume set read back from an earlier CSV file.
#pragma once

#include <string>
#include <vector>

#include "analysis/analysis_context.h"

// Analyses every candidate of the directory in byte-wise path order, with a
// progress line per file and a summary of the counters on standard error.
void run_batch(const std::string& input_path, bool recursive, AnalysisContext& context);

// The candidate files of a directory (documents by extension, regular files,
// no symbolic links), each as input_path joined with its relative path, sorted
// byte-wise. A scan that fails keeps what it found and prints one "[warn] ..."
// line naming the directory and the reason.
std::vector<std::string> collect_candidates(const std::string& input_path, bool recursive);

// Fills the set from the first field of every row after the header; silent
// when the file cannot be opened.
void read_resume_set(const std::string& resume_path, ResumeSet& set);
