// Tier 1 as the rest of the program sees it: one call per file that fills the
// statistical fields of the FileResult, and the tag the report prints. The
// ramps are exposed so that each mapping can be checked on its own.
#pragma once

#include <optional>
#include <string_view>

#include "core/file_result.h"
#include "stats/measures.h"

void run_stat_tier(std::string_view text, FileResult& result);

// "[blended]" or "[advisory]".
const char* stat_tag(bool blend_stat, bool onnx_used);

// Measures to sub-scores in [0, 1], higher meaning more like generated text;
// an absent measure maps to the neutral 0.5.
float mattr_sub_score(std::optional<float> mattr);
float burstiness_sub_score(std::optional<float> cv);
float zipf_sub_score(ZipfFit fit);
float repetition_sub_score(std::optional<float> share);

// The equal-weight mean of the four sub-scores, added in this order.
float combine_sub_scores(float mattr, float burstiness, float zipf_deviation, float repetition);
