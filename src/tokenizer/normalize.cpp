// NFC normalisation through utf8proc (all or nothing: any invalid sequence
// leaves the whole text as loaded) and word-boundary marking, which drops
// exactly tab, LF, CR and space and puts U+2581 before each word.
#include "tokenizer/normalize.h"

#include <cstdlib>
#include <cstring>

#include <utf8proc.h>

std::string normalize_nfc(std::string_view text) {
  if (text.empty()) return {};
  // Pure ASCII is valid UTF-8 and already in NFC (no ASCII character composes
  // with another ASCII character), so the copy is what utf8proc would return.
  bool ascii = true;
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) return std::string(text);

  utf8proc_uint8_t* mapped = nullptr;
  // No UTF8PROC_NULLTERM: a NUL byte is a character like any other.
  const utf8proc_ssize_t length =
      utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                   static_cast<utf8proc_ssize_t>(text.size()), &mapped,
                   static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
  if (length < 0 || !mapped) {
    free(mapped);
    return std::string(text);
  }
  std::string result(reinterpret_cast<const char*>(mapped), static_cast<size_t>(length));
  free(mapped);
  return result;
}

std::string pretokenize(std::string_view text) {
  constexpr uint32_t WHITESPACE_MASK = 0x800013;  // bits for 0x09, 0x0A, 0x0D, 0x20 counted from 0x09
  const size_t boundary_length = strlen(WORD_BOUNDARY);
  std::string out;
  out.reserve(text.size() + 8);
  bool boundary_pending = true;
  for (const char c : text) {
    const uint32_t offset = static_cast<uint32_t>(static_cast<unsigned char>(c)) - 9u;
    if (offset < 24 && (WHITESPACE_MASK >> offset & 1u)) {
      boundary_pending = true;
      continue;
    }
    if (boundary_pending) {
      out.append(WORD_BOUNDARY, boundary_length);
      boundary_pending = false;
    }
    out.push_back(c);
  }
  return out;
}
