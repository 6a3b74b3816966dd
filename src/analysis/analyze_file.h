// One file from path to verdict: intake, Tier 1, Tier 2, final score, report,
// CSV row and exactly one counter.
#pragma once

#include <string>

#include "analysis/analysis_context.h"

void analyze_file(AnalysisContext& context, const std::string& path);
