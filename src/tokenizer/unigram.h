// Unigram segmentation: the highest-scoring split of pre-tokenised text into
// vocabulary pieces, with the unknown id where no piece starts.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "tokenizer/vocab.h"

std::vector<int32_t> encode_unigram(const Vocab& vocab, std::string_view text);
