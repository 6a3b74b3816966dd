// Tier 2's work on one document: overlapping 768-position windows framed with
// CLS, SEP and PAD, one Run per window, and the window probabilities joined
// into the file's Tier 2 figures. A failed window stays in the list as -1 and
// takes no part in any figure.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/file_result.h"
#include "tokenizer/vocab.h"

inline constexpr size_t WINDOW_POSITIONS = 768;
inline constexpr size_t WINDOW_TOKENS = WINDOW_POSITIONS - 2;  // less CLS and SEP
inline constexpr size_t WINDOW_STRIDE = 383;

// The document tokens [start, start + length) that one window holds.
struct WindowSpan {
  size_t start = 0;
  size_t length = 0;
};

// One framed window: CLS, the tokens, SEP, then PAD; the mask is 1 over CLS,
// the tokens and SEP, 0 over the padding.
struct Chunk {
  std::array<int32_t, WINDOW_POSITIONS> ids;
  std::array<int32_t, WINDOW_POSITIONS> mask;
};

// The windows over token_count tokens (at least 1), in order.
std::vector<WindowSpan> window_spans(size_t token_count);

Chunk frame_window(const int32_t* tokens, size_t length, const Vocab& vocab);

// Fills the Tier 2 figures from the window probabilities in result.chunks
// (-1 for a failed window); leaves them untouched when no window succeeded.
void summarize_windows(FileResult& result, bool dml);

// tokens is never empty; g_ort.ready must be true.
void score_chunks(const std::vector<int32_t>& tokens, const Vocab& vocab, FileResult& result);
