// NFC normalisation through utf8proc (all or nothing: any invalid sequence
// leaves the whole text as loaded) and word-boundary marking, which drops
// exactly tab, LF, CR and space and puts U+2581 before each word.
#include "tokenizer/normalize.h"

#include <cstdlib>
#include <cstring>

#include <utf8proc.h>

namespace {

bool is_ascii(char c) { return static_cast<unsigned char>(c) < 0x80; }

// NFC of one span through utf8proc; false when utf8proc refuses it.
bool append_nfc(std::string& out, std::string_view span) {
  utf8proc_uint8_t* mapped = nullptr;
  // No UTF8PROC_NULLTERM: a NUL byte is a character like any other.
  const utf8proc_ssize_t length =
      utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(span.data()),
                   static_cast<utf8proc_ssize_t>(span.size()), &mapped,
                   static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
  if (length < 0 || !mapped) {
    free(mapped);
    return false;
  }
  out.append(reinterpret_cast<const char*>(mapped), static_cast<size_t>(length));
  free(mapped);
  return true;
}

}  // namespace

// Only the stretches around non-ASCII characters go through utf8proc. An ASCII
// character has combining class 0, is its own NFC and is never the second
// half of a composition, so no normalisation step reaches across one from the
// right: NFC of the text equals NFC of its pieces cut before ASCII characters.
// Each non-ASCII run is normalised together with the ASCII character before
// it (that one may compose with a following mark: e + U+0301). ASCII bytes are
// always valid, so the text is invalid exactly when some run is, and then the
// whole text comes back unchanged as before.
std::string normalize_nfc(std::string_view text) {
  const size_t n = text.size();
  size_t i = 0;
  while (i < n && is_ascii(text[i])) ++i;
  if (i == n) return std::string(text);

  std::string out;
  out.reserve(n + n / 8);
  size_t copied = 0;
  while (i < n) {
    if (is_ascii(text[i])) {
      ++i;
      continue;
    }
    const size_t span_start = i > 0 ? i - 1 : 0;
    size_t span_end = i;
    while (span_end < n && !is_ascii(text[span_end])) ++span_end;
    out.append(text.substr(copied, span_start - copied));
    if (!append_nfc(out, text.substr(span_start, span_end - span_start))) return std::string(text);
    copied = span_end;
    i = span_end;
  }
  out.append(text.substr(copied));
  return out;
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
