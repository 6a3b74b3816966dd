// The vocabulary converter: protobuf decoding of hand-made model bytes, its
// refusals, the file it writes as load_vocab reads it, and, for the two
// trained fixtures, piece-for-piece agreement with what the reference
// SentencePiece library reports (fixtures/list_pieces.py).
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "model_proto.h"
#include "replace_file.h"
#include "tokenizer/vocab.h"
#include "vocab_builder.h"

namespace {

// ---- protobuf bytes by hand ----

std::string varint(uint64_t value) {
  std::string out;
  // A do-while so that zero still emits one byte; e.g. 300 becomes 0xAC 0x02, the low seven bits
  // 0x2C with the continuation bit set, then 2.
  do {
    const auto low = static_cast<char>(value & 0x7F);
    value >>= 7;
    // The high bit is set only while bits remain after this group, so the last byte of every
    // varint has it clear.
    out.push_back(static_cast<char>(low | (value ? 0x80 : 0)));
  } while (value);
  return out;
}

// The field number goes above the three wire-type bits, so field 1 with wire type 2 is the single
// byte 0x0A, while field 200 needs two bytes.
std::string key(uint32_t field, uint32_t wire) { return varint(uint64_t{field} << 3 | wire); }
// Length-delimited form (wire type 2): key, varint byte count, then the body; used both for
// strings and for nested messages.
std::string bytes_field(uint32_t field, const std::string& body) { return key(field, 2) + varint(body.size()) + body; }

// Wire type 5 is fixed32; put_u32 appends the float's bit pattern, so the parser sees the exact
// bits rather than a rounded value.
std::string float_field(uint32_t field, float value) {
  std::string out = key(field, 5);
  put_u32(out, std::bit_cast<uint32_t>(value));
  return out;
}

// Builds one model piece as field 1 of the outer message, with text in field 1, score in field 2
// and type in field 3; the default -1 leaves type out entirely.
std::string piece_message(const std::string& piece, float score, int type = -1) {
  std::string body = bytes_field(1, piece) + float_field(2, score);
  if (type >= 0) body += key(3, 0) + varint(static_cast<uint64_t>(type));
  return bytes_field(1, body);
}

// The four pieces check_model_pieces demands at ids 0 to 3, in this order; each is 16 bytes, so
// specials() is 64 bytes and a byte appended after it is reported at byte 65, counting from one.
std::string specials() {
  return piece_message("[PAD]", 0, 3) + piece_message("[CLS]", 0, 3) + piece_message("[SEP]", 0, 3) +
         piece_message("[UNK]", 0, 2);
}

// Pieces plus everything written to stderr, so refusals can be compared as exact text.
struct ParseOutcome {
  bool ok;
  std::vector<ModelPiece> pieces;
  std::string messages;
};

ParseOutcome parse(const std::string& bytes) {
  ParseOutcome out;
  testing::internal::CaptureStderr();
  // The && means the check runs only on pieces that parsed, and stderr is captured across both
  // steps.
  out.ok = parse_model_pieces(bytes, "m.model", out.pieces) && check_model_pieces(out.pieces, "m.model");
  out.messages = testing::internal::GetCapturedStderr();
  return out;
}

TEST(ModelProto, ReadsPiecesAndSkipsOtherFields) {
  // Unknown fields of every wire type, inside pieces and around them, as
  // the trainer and normaliser settings sit in a real model.
  const std::string extra_in_piece = key(7, 0) + varint(300) + key(8, 1) + std::string(8, '\x01') + key(9, 5) + "abcd" +
                                     bytes_field(10, "nested");
  // Outer stream: a non-piece field 2 holding a varint, the specials, a piece carrying unknown
  // fields, an unrelated field 3, then pieces "x" (type 4) and "" (type 6), ending with a two-byte
  // key for field 200.
  const std::string bytes = bytes_field(2, key(1, 0) + varint(5)) + specials() +
                            bytes_field(1, bytes_field(1, "\xE2\x96\x81the") + float_field(2, -3.5f) + extra_in_piece) +
                            bytes_field(3, "normaliser") + piece_message("x", 1.25f, 4) +
                            piece_message("", -2, 6) + key(200, 0) + varint(1);
  const ParseOutcome got = parse(bytes);
  ASSERT_TRUE(got.ok) << got.messages;
  // Four specials plus "▁the", "x" and the empty piece; the non-piece fields add none.
  ASSERT_EQ(got.pieces.size(), 7u);
  EXPECT_EQ(got.pieces[3].piece, "[UNK]");
  EXPECT_EQ(got.pieces[3].type, 2);
  EXPECT_EQ(got.pieces[4].piece, "\xE2\x96\x81the");
  EXPECT_EQ(got.pieces[4].score, -3.5f);
  EXPECT_EQ(got.pieces[4].type, 1) << "absent type is NORMAL";
  EXPECT_EQ(got.pieces[5].type, 4);
  EXPECT_EQ(got.pieces[6].piece, "");
}

// Byte positions in the messages count from one and point at the byte where reading failed, e.g.
// "Just some text." has key 'J' (field 9, wire 2) at byte 1 and a length of 117 at byte 2.
TEST(ModelProto, Refusals) {
  const struct {
    const char* name;
    std::string bytes;
    const char* message;
  } cases[] = {
      {"empty file", "", "quorvane-vocab: m.model is not a SentencePiece model (no pieces)\n"},
      {"only other fields", bytes_field(2, "x"), "quorvane-vocab: m.model is not a SentencePiece model (no pieces)\n"},
      {"text file", "Just some text.\n", "quorvane-vocab: m.model is not a SentencePiece model (field runs past the end at byte 2)\n"},
      {"truncated varint", specials() + "\x80", "quorvane-vocab: m.model is not a SentencePiece model (truncated varint at byte 65)\n"},
      {"length past the end", specials() + key(1, 2) + varint(1000) + "abc",
       "quorvane-vocab: m.model is not a SentencePiece model (field runs past the end at byte 67)\n"},
      {"field number 0", std::string("\x02\x00", 2), "quorvane-vocab: m.model is not a SentencePiece model (bad field key at byte 1)\n"},
      {"pieces as a varint", key(1, 0) + varint(1),
       "quorvane-vocab: m.model is not a SentencePiece model (pieces of the wrong wire type at byte 1)\n"},
      {"score as a varint", bytes_field(1, bytes_field(1, "a") + key(2, 0) + varint(1)),
       "quorvane-vocab: m.model is not a SentencePiece model (piece score of the wrong wire type at byte 6)\n"},
      {"type beyond a byte", bytes_field(1, key(3, 0) + varint(256)),
       "quorvane-vocab: m.model is not a SentencePiece model (piece type out of range at byte 5)\n"},
      {"cut inside a piece's score", bytes_field(1, key(2, 5) + "ab"),
       "quorvane-vocab: m.model is not a SentencePiece model (truncated fixed32 at byte 3)\n"},
      {"group wire type", key(5, 3), "quorvane-vocab: m.model is not a SentencePiece model (unknown wire type at byte 1)\n"},
      {"eleven-byte varint", key(5, 0) + std::string(10, '\xFF') + "\x01",
       "quorvane-vocab: m.model is not a SentencePiece model (varint longer than 10 bytes at byte 11)\n"},
      {"specials out of order", piece_message("[CLS]", 0) + piece_message("[PAD]", 0) + piece_message("[SEP]", 0) +
       piece_message("[UNK]", 0), "quorvane-vocab: m.model: piece 0 is \"[CLS]\", expected \"[PAD]\"\n"},
      {"unk elsewhere", piece_message("[PAD]", 0) + piece_message("[CLS]", 0) + piece_message("[SEP]", 0) +
       piece_message("<unk>", 0), "quorvane-vocab: m.model: piece 3 is \"<unk>\", expected \"[UNK]\"\n"},
      {"three pieces", piece_message("[PAD]", 0) + piece_message("[CLS]", 0) + piece_message("[SEP]", 0),
       "quorvane-vocab: m.model has 3 pieces; ids 0 to 3 must be [PAD], [CLS], [SEP], [UNK]\n"},
      {"piece of 65,536 bytes", specials() + piece_message(std::string(65536, 'a'), 0),
       "quorvane-vocab: m.model: piece 4 is 65536 bytes long (at most 65535 fit)\n"},
  };
  // Every case must fail and print exactly one line.
  for (const auto& c : cases) {
    const ParseOutcome got = parse(c.bytes);
    EXPECT_FALSE(got.ok) << c.name;
    EXPECT_EQ(got.messages, c.message) << c.name;
  }
}

TEST(ModelProto, RefusesMoreThanAMillionPieces) {
  std::string bytes;
  const std::string empty_piece = bytes_field(1, "");
  // Each empty piece is two bytes (0x0A 0x00), so the 1,000,001st ends at byte 2,000,002, where
  // the refusal is reported.
  bytes.reserve(empty_piece.size() * 1000001);
  for (int k = 0; k < 1000001; ++k) bytes += empty_piece;
  const ParseOutcome got = parse(bytes);
  EXPECT_FALSE(got.ok);
  EXPECT_EQ(got.messages,
            "quorvane-vocab: m.model is not a SentencePiece model (more than 1000000 pieces at byte 2000002)\n");
}

TEST(ModelProto, WrittenFileLoadsBack) {
  // Covers the edges: an empty piece, a piece of 65535 bytes (the largest the refusal table
  // allows), and a very small negative score.
  std::vector<ModelPiece> pieces = {{"[PAD]", 0, 3}, {"[CLS]", 0, 3}, {"[SEP]", 0, 3}, {"[UNK]", -0.5f, 2},
                                    {"", 1, 1},      {std::string(65535, 'z'), -2, 1}, {"\xE2\x96\x81" "a", -1e-30f, 6}};
  TempDir dir;
  const std::string path = (dir.path / "out.bin").string();
  // A file already sits at the target, so replace_file must overwrite it rather than create a
  // fresh one.
  dir.write("out.bin", "an older file that gets replaced");
  ASSERT_TRUE(replace_file(path.c_str(), spmu_bytes(pieces)));
  Vocab vocab;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(load_vocab(vocab, path.c_str()));
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(vocab.pieces.size(), pieces.size());
  for (size_t id = 0; id < pieces.size(); ++id) {
    EXPECT_EQ(vocab.pieces[id].piece, pieces[id].piece) << id;
    // Scores are compared bit for bit, so even a one-ulp change in the written float would fail.
    EXPECT_EQ(std::bit_cast<uint32_t>(vocab.pieces[id].score), std::bit_cast<uint32_t>(pieces[id].score)) << id;
    EXPECT_EQ(vocab.pieces[id].type, pieces[id].type) << id;
  }
  // Nothing but the target is left in the directory.
  size_t files = 0;
  // Exactly one entry means the temporary file written beside the target did not survive.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path)) ++files;
  EXPECT_EQ(files, 1u);
}

TEST(ModelProto, UnwritableTargetLeavesNothing) {
  TempDir dir;
  // The parent directory does not exist, so even the temporary file cannot be created.
  const std::string path = (dir.path / "missing-dir" / "out.bin").string();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(replace_file(path.c_str(), "bytes"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "quorvane-vocab: cannot create a temporary file beside " + path +
                                                        ": No such file or directory\n");
  // Reuses the path of a freshly written file: it is removed and made a directory, so the final
  // write targets a directory.
  const std::string directory_path = dir.write("x", "");
  std::filesystem::remove(directory_path);
  std::filesystem::create_directory(directory_path);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(replace_file(directory_path.c_str(), "bytes"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "quorvane-vocab: cannot write " + directory_path + ": Is a directory\n");
  size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path)) ++files;
  // The single entry is that directory; no temporary file from the failed write remains.
  EXPECT_EQ(files, 1u) << "only the directory itself";
}

// ---- the trained fixtures against the reference library ----

std::string run(const std::string& command) {
  std::string out;
  // Reads the command's standard output until end of file; an empty result means popen failed, and
  // the exit status is not returned.
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[65536];
  size_t got = 0;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
  pclose(pipe);
  return out;
}

// Two lowercase hex digits per byte; an empty piece becomes "-" because sscanf's %s cannot read an
// empty token.
std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    out.push_back(digits[static_cast<unsigned char>(c) >> 4]);
    out.push_back(digits[static_cast<unsigned char>(c) & 15]);
  }
  return out.empty() ? "-" : out;
}

TEST(ConverterParity, SameAsTheReferenceLibrary) {
  const std::string fixtures = QUORVANE_SOURCE_DIR "/tests/tokenizer/fixtures/";
  for (const char* name : {"small", "large"}) {
    TempDir dir;
    const std::string model = fixtures + name + ".model";
    const std::string bin = (dir.path / "v.bin").string();
    const std::string converted =
        run("'" QUORVANE_BINARY_DIR "/quorvane-vocab' '" + model + "' '" + bin + "' 2>&1; echo status $?");
    ASSERT_NE(converted.find("status 0"), std::string::npos) << converted;
    Vocab vocab;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(load_vocab(vocab, bin.c_str()));
    testing::internal::GetCapturedStderr();

    const std::string listing = run("/usr/bin/python3 '" + fixtures + "list_pieces.py' '" + model + "'");
    std::vector<std::string> lines;
    // A final line without a newline is still kept, and a trailing newline adds no empty line,
    // because at jumps to the end.
    for (size_t at = 0; at < listing.size();) {
      const size_t end = listing.find('\n', at);
      lines.push_back(listing.substr(at, end - at));
      at = end == std::string::npos ? listing.size() : end + 1;
    }
    // The reference must list as many pieces as load_vocab read back, one line each.
    ASSERT_EQ(lines.size(), vocab.pieces.size()) << name;
    for (size_t id = 0; id < lines.size(); ++id) {
      char piece_hex[1024];
      char score_text[64];
      unsigned index = 0, type = 0;
      // Each line holds the index, the piece in hex, the score text and the type; the field widths
      // keep sscanf within the two buffers.
      ASSERT_EQ(sscanf(lines[id].c_str(), "%u %1023s %63s %u", &index, piece_hex, score_text, &type), 4) << lines[id];
      ASSERT_EQ(index, id);
      EXPECT_EQ(hex(vocab.pieces[id].piece), piece_hex) << name << " piece " << id;
      // The reference prints the float32 widened to double; narrowing is exact.
      EXPECT_EQ(vocab.pieces[id].score, static_cast<float>(strtod(score_text, nullptr))) << name << " piece " << id;
      // Type is compared as an unsigned number, so the converter must keep the reference's type
      // codes unchanged.
      EXPECT_EQ(vocab.pieces[id].type, type) << name << " piece " << id;
    }
  }
}

}  // namespace
