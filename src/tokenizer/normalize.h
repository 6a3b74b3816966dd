// The two text transforms between extracted text and segmentation: NFC
// normalisation (all or nothing) and word-boundary marking.
#pragma once

#include <string>
#include <string_view>

inline constexpr const char* WORD_BOUNDARY = "\xE2\x96\x81";  // U+2581

std::string normalize_nfc(std::string_view text);
std::string pretokenize(std::string_view text);
