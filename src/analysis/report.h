// The console presentation of a scored file: one coloured line, or the
// --details block.
#pragma once

#include "core/file_result.h"
#include "core/run_config.h"

void print_result_line(const FileResult& result, const RunConfig& config);
void print_details(const FileResult& result, const RunConfig& config);
