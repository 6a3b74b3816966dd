// Protobuf wire-format decoding for the pieces of a SentencePiece model, and
// the "SPMU" writer. Every read is bounds-checked against the message it lies
// in, so a corrupt or foreign file ends in a message, never past the buffer.
#include "model_proto.h"

#include <bit>
#include <cstdio>
#include <cstring>

namespace {

// Checked before each piece is added, so a parsed model never holds more than this many pieces,
// and the count always fits the u32 in the file header.
constexpr uint32_t MAX_PIECES = 1000000;
// The output stores each piece's length in two bytes, so 65,535 is the largest that can be
// written; check_model_pieces rejects anything longer.
constexpr size_t MAX_PIECE_BYTES = 65535;
// The index of each name is the id it must have; check_model_pieces compares pieces 0 to 3 against
// these in order.
const char* const SPECIAL_PIECES[] = {"[PAD]", "[CLS]", "[SEP]", "[UNK]"};

// These are the low three bits of a protobuf field key; any other value fails in skip.
enum WireType : uint32_t { VARINT = 0, FIXED64 = 1, LENGTH_DELIMITED = 2, FIXED32 = 5 };

// A cursor over one message; `base` is the message's offset in the file so
// that messages can name the byte where trouble was found.
struct Reader {
  std::string_view bytes;
  size_t base = 0;
  size_t at = 0;
  // Null until fail is first called; the offset beside it is absolute in the file because base is
  // added.
  const char* trouble = nullptr;
  size_t trouble_at = 0;

  bool done() const { return at >= bytes.size(); }

  bool fail(const char* what) {
    trouble = what;
    trouble_at = base + at;
    return false;
  }

  // Little-endian 7-bit groups with the high bit meaning "more follows": bytes 0x96 0x01 give 0x16
  // | (1 << 7) = 150. Ten bytes cover 64 bits.
  bool varint(uint64_t& value) {
    value = 0;
    for (int shift = 0; shift < 70; shift += 7) {
      if (at >= bytes.size()) return fail("truncated varint");
      const auto byte = static_cast<unsigned char>(bytes[at++]);
      value |= static_cast<uint64_t>(byte & 0x7F) << shift;
      if (!(byte & 0x80)) return true;
    }
    return fail("varint longer than 10 bytes");
  }

  bool tag(uint32_t& field, uint32_t& wire) {
    uint64_t key = 0;
    if (!varint(key)) return false;
    // Field number 0 is invalid in protobuf, and a key above 32 bits cannot be a real one. Key
    // 0x0A splits into field 1, wire type 2.
    if (key >> 32 || key >> 3 == 0) return fail("bad field key");
    field = static_cast<uint32_t>(key >> 3);
    wire = static_cast<uint32_t>(key & 7);
    return true;
  }

  bool sub(Reader& inner) {
    uint64_t length = 0;
    if (!varint(length)) return false;
    // Comparing against the bytes left, not at + length, cannot overflow even when a corrupt
    // length is near 2^64.
    if (length > bytes.size() - at) return fail("field runs past the end");
    // The inner reader's base is the payload's file offset, so its errors name absolute bytes.
    inner = Reader{bytes.substr(at, static_cast<size_t>(length)), base + at};
    at += static_cast<size_t>(length);
    return true;
  }

  bool fixed32(uint32_t& value) {
    if (bytes.size() - at < 4) return fail("truncated fixed32");
    value = 0;
    // Assembled byte by byte as little-endian, so the result does not depend on the host's byte
    // order.
    for (int k = 0; k < 4; ++k) value |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + k])) << (8 * k);
    at += 4;
    return true;
  }

  // Skips a field this reader has no use for. Groups (wire types 3 and 4)
  // never occur in a SentencePiece model, so meeting one means a foreign file.
  bool skip(uint32_t wire) {
    uint64_t ignored = 0;
    uint32_t ignored32 = 0;
    Reader ignored_message;
    switch (wire) {
      case VARINT: return varint(ignored);
      case FIXED64:
        if (bytes.size() - at < 8) return fail("truncated fixed64");
        at += 8;
        return true;
      case LENGTH_DELIMITED: return sub(ignored_message);
      case FIXED32: return fixed32(ignored32);
      default: return fail("unknown wire type");
    }
  }
};

// Fields 1, 2 and 3 fill text, score and type; a repeated field overwrites the earlier value, and
// an absent one keeps the ModelPiece default.
bool parse_piece(Reader& message, ModelPiece& piece, Reader& outer) {
  while (!message.done()) {
    uint32_t field = 0, wire = 0;
    bool ok = message.tag(field, wire);
    if (ok && field == 1) {
      Reader text;
      ok = wire == LENGTH_DELIMITED ? message.sub(text) : message.fail("piece text of the wrong wire type");
      if (ok) piece.piece.assign(text.bytes);
    } else if (ok && field == 2) {
      uint32_t bits = 0;
      ok = wire == FIXED32 ? message.fixed32(bits) : message.fail("piece score of the wrong wire type");
      if (ok) piece.score = std::bit_cast<float>(bits);
    } else if (ok && field == 3) {
      uint64_t type = 0;
      ok = wire == VARINT ? message.varint(type) : message.fail("piece type of the wrong wire type");
      // The type is written as a single byte in the output, so larger values cannot be kept.
      if (ok && type > 255) ok = message.fail("piece type out of range");
      if (ok) piece.type = static_cast<uint8_t>(type);
    } else if (ok) {
      ok = message.skip(wire);
    }
    if (!ok) {
      // The caller prints only its own reader's trouble, so the inner error and its offset are
      // handed up.
      outer.trouble = message.trouble;
      outer.trouble_at = message.trouble_at;
      return false;
    }
  }
  return true;
}

void put_u32(std::string& out, uint32_t value) {
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<char>(value >> (8 * k) & 0xFF));
}

}  // namespace

bool parse_model_pieces(std::string_view bytes, const char* name, std::vector<ModelPiece>& pieces) {
  pieces.clear();
  // Base 0, so every reported offset is a position in the file.
  Reader model{bytes};
  while (!model.done()) {
    uint32_t field = 0, wire = 0;
    bool ok = model.tag(field, wire);
    // Field 1 of the model is the repeated piece message; every other field is skipped.
    if (ok && field == 1) {
      Reader message;
      ok = wire == LENGTH_DELIMITED ? model.sub(message) : model.fail("pieces of the wrong wire type");
      // Checked per piece so that a file of garbage stops early, long before
      // its "pieces" could fill memory.
      if (ok && pieces.size() == MAX_PIECES) ok = model.fail("more than 1000000 pieces");
      // Ids are implicit: a piece's id is its position in this vector.
      if (ok) ok = parse_piece(message, pieces.emplace_back(), model);
    } else if (ok) {
      ok = model.skip(wire);
    }
    if (!ok) {
      fprintf(stderr, "quorvane-vocab: %s is not a SentencePiece model (%s at byte %zu)\n", name,
              model.trouble, model.trouble_at);
      return false;
    }
  }
  if (pieces.empty()) {
    fprintf(stderr, "quorvane-vocab: %s is not a SentencePiece model (no pieces)\n", name);
    return false;
  }
  return true;
}

bool check_model_pieces(const std::vector<ModelPiece>& pieces, const char* name) {
  // The special ids are fixed, so the model must put these four names first, in this order.
  for (uint32_t id = 0; id < 4; ++id) {
    if (id >= pieces.size()) {
      fprintf(stderr, "quorvane-vocab: %s has %zu pieces; ids 0 to 3 must be [PAD], [CLS], [SEP], [UNK]\n",
              name, pieces.size());
      return false;
    }
    if (pieces[id].piece != SPECIAL_PIECES[id]) {
      // At most 64 bytes of the offending piece are shown, so a long piece cannot flood the
      // message.
      fprintf(stderr, "quorvane-vocab: %s: piece %u is \"%.*s\", expected \"%s\"\n", name, id,
              static_cast<int>(std::min<size_t>(pieces[id].piece.size(), 64)), pieces[id].piece.data(),
              SPECIAL_PIECES[id]);
      return false;
    }
  }
  for (size_t id = 0; id < pieces.size(); ++id) {
    if (pieces[id].piece.size() > MAX_PIECE_BYTES) {
      fprintf(stderr, "quorvane-vocab: %s: piece %zu is %zu bytes long (at most %zu fit)\n", name, id,
              pieces[id].piece.size(), MAX_PIECE_BYTES);
      return false;
    }
  }
  return true;
}

// A 24-byte header ("SPMU", version, count, the UNK/CLS/SEP/PAD ids, a reserved word), then one
// entry per piece: u16 length, bytes, u32 score bits, u8 type. A 5-byte piece takes 2 + 5 + 4 + 1
// = 12 bytes.
std::string spmu_bytes(const std::vector<ModelPiece>& pieces) {
  std::string out = "SPMU";
  put_u32(out, 1);  // version
  put_u32(out, static_cast<uint32_t>(pieces.size()));
  for (const uint32_t id : {3u, 1u, 2u, 0u}) put_u32(out, id);  // UNK, CLS, SEP, PAD
  put_u32(out, 0);                                              // reserved
  for (const ModelPiece& p : pieces) {
    // Only the low two bytes of the length are written, which is why main runs check_model_pieces
    // before this.
    out.push_back(static_cast<char>(p.piece.size() & 0xFF));
    out.push_back(static_cast<char>(p.piece.size() >> 8 & 0xFF));
    out += p.piece;
    put_u32(out, std::bit_cast<uint32_t>(p.score));
    out.push_back(static_cast<char>(p.type));
  }
  return out;
}
