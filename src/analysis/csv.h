// The CSV results format: header, one row per scored file, and the escaping
// of the file name that the resume reader undoes.
#pragma once

#include <cstdio>
#include <string>

#include "core/file_result.h"

inline constexpr const char* CSV_HEADER =
    "filename,verdict,final_score,onnx_used,onnx_min,onnx_mean,onnx_max,onnx_weighted,"
    "stat_score,word_count,sentence_count,chunks\n";

// The field text for the file-name column: a guard apostrophe before a name a
// spreadsheet would take for a formula, then CSV quoting when needed.
std::string csv_escape_filename(const std::string& name);

// Writes and flushes one row; false (after one "[err ] ..." line naming
// csv_path) when the write or the flush failed, so the row is lost.
bool write_csv_row(FILE* stream, const FileResult& result, float threshold, const std::string& csv_path);
