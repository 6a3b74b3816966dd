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
// when the file cannot be opened. The file is mended first (below), so a row
// cut short by an interrupted run is neither taken as done nor appended to.
void read_resume_set(const std::string& resume_path, ResumeSet& set);

// A results file that an interrupted run left ending inside a line: cuts it
// back to its last line feed, or, when it holds only the beginning of the
// CSV header (or nothing), completes the header, with one "[warn] ..." line
// either way. Silent for a whole file, a missing one and anything that is not
// a regular file; any other text without a line feed is left alone.
void mend_interrupted_tail(const std::string& csv_path);
