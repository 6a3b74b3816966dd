// Reading the pieces out of a SentencePiece ModelProto and writing them in the
// flat "SPMU" vocabulary format. Only the few protobuf fields the tokenizer
// needs are decoded; everything else in the model is skipped by wire type.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct ModelPiece {
  std::string piece;
  float score = 0;   // protobuf default when the field is absent
  uint8_t type = 1;  // NORMAL, the protobuf default
};

// The pieces of a serialised ModelProto in id order. On malformed bytes it
// prints one "quorvane-vocab: ..." line naming `name` and returns false.
bool parse_model_pieces(std::string_view bytes, const char* name, std::vector<ModelPiece>& pieces);

// True when the pieces fit the vocabulary format and the tokenizer's special
// ids: [PAD], [CLS], [SEP], [UNK] at ids 0 to 3, at most 1,000,000 pieces,
// none longer than 65,535 bytes. Otherwise prints one line and returns false.
bool check_model_pieces(const std::vector<ModelPiece>& pieces, const char* name);

// The complete vocabulary file for the pieces (header and entries).
std::string spmu_bytes(const std::vector<ModelPiece>& pieces);
