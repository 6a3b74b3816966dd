// Tier 1 as the rest of the program sees it: one call per file that fills the
// statistical fields of the FileResult, and the tag the report prints.
#pragma once

#include <string_view>

#include "core/file_result.h"

void run_stat_tier(std::string_view text, FileResult& result);

// "[blended]" or "[advisory]".
const char* stat_tag(bool blend_stat, bool onnx_used);
