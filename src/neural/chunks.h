// Tier 2's work on one document: overlapping 768-position windows framed with
// CLS, SEP and PAD, one Run per window, and the window probabilities joined
// into the file's Tier 2 figures.
#pragma once

#include <cstdint>
#include <vector>

#include "core/file_result.h"
#include "tokenizer/vocab.h"

// tokens is never empty; g_ort.ready must be true.
void score_chunks(const std::vector<int32_t>& tokens, const Vocab& vocab, FileResult& result);
