// Test helpers for the tokenizer: SPMU files written byte by byte (so that
// tests can cut and corrupt them), and in-memory vocabularies of a few pieces.
#pragma once

#include <bit>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "tokenizer/vocab.h"

// Specials use type 3 for PAD, CLS and SEP and type 2 for UNK; ordinary pieces default to type 1.
struct PieceEntry {
  std::string piece;
  float score = 0;
  uint8_t type = 1;
};

// The four specials every loadable vocabulary starts with.
inline std::vector<PieceEntry> special_pieces(float unk_score = 0) {
  return {{"[PAD]", 0, 3}, {"[CLS]", 0, 3}, {"[SEP]", 0, 3}, {"[UNK]", unk_score, 2}};
}

// Serialises to 32 bytes: the magic, the version, the size, the four ids in UNK, CLS, SEP, PAD
// order, and a reserved word.
struct SpmuHeader {
  char magic[4] = {'S', 'P', 'M', 'U'};
  uint32_t version = 1;
  uint32_t vocab_size = 0;
  int32_t unk = 3, cls = 1, sep = 2, pad = 0;
};

inline void put_u32(std::string& out, uint32_t value) {
  // Writes the low byte first, so 0x01020304 comes out as 04 03 02 01.
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<char>(value >> (8 * k) & 0xFF));
}

inline std::string spmu_header(const SpmuHeader& h) {
  std::string out(h.magic, 4);
  put_u32(out, h.version);
  put_u32(out, h.vocab_size);
  for (int32_t id : {h.unk, h.cls, h.sep, h.pad}) put_u32(out, static_cast<uint32_t>(id));
  put_u32(out, 0xDEADBEEF);  // reserved, never examined
  return out;
}

// Each entry is a two-byte little-endian length, the piece bytes, the score's IEEE bits and one
// type byte, so it takes 2 + length + 5 bytes. The largest length the field holds is 65535.
inline std::string spmu_entry(const PieceEntry& p) {
  std::string out;
  out.push_back(static_cast<char>(p.piece.size() & 0xFF));
  out.push_back(static_cast<char>(p.piece.size() >> 8 & 0xFF));
  out += p.piece;
  put_u32(out, std::bit_cast<uint32_t>(p.score));
  out.push_back(static_cast<char>(p.type));
  return out;
}

inline std::string spmu_file(const std::vector<PieceEntry>& pieces) {
  SpmuHeader h;
  h.vocab_size = static_cast<uint32_t>(pieces.size());
  std::string out = spmu_header(h);
  for (const PieceEntry& p : pieces) out += spmu_entry(p);
  return out;
}

// One temporary directory per test, removed with the fixture.
struct TempDir {
  std::filesystem::path path;
  TempDir() {
    static int counter = 0;
    // The process id keeps parallel test processes apart, and the static counter keeps fixtures
    // apart within one process.
    path = std::filesystem::temp_directory_path() /
           ("quorvane-tok-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(path);
  }
  ~TempDir() { std::filesystem::remove_all(path); }
  // Returns the path even when the file could not be opened, so that failure shows up in the load
  // that follows.
  std::string write(const std::string& name, const std::string& bytes) const {
    const std::string full = (path / name).string();
    FILE* f = fopen(full.c_str(), "wb");
    if (f) {
      fwrite(bytes.data(), 1, bytes.size(), f);
      fclose(f);
    }
    return full;
  }
};

// Specials take ids 0 to 3, so the first extra piece gets id 4. The index is built only after
// every piece is in place.
inline Vocab make_vocab(const std::vector<PieceEntry>& extra, float unk_score = 0) {
  Vocab vocab;
  for (const PieceEntry& p : special_pieces(unk_score)) vocab.pieces.push_back({p.piece, p.score, p.type});
  for (const PieceEntry& p : extra) vocab.pieces.push_back({p.piece, p.score, p.type});
  vocab.pad_id = 0;
  vocab.cls_id = 1;
  vocab.sep_id = 2;
  vocab.unk_id = 3;
  build_vocab_index(vocab);
  return vocab;
}
