// load_document on arbitrary file content with each kind: the first input
// byte picks the kind, the rest is the file. The result must be what the
// steps give when applied by hand: byte-order mark dropped, newlines
// normalised, then the markup passes of the kind.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "intake/document.h"
#include "intake/markup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const DocKind kind = static_cast<DocKind>(data[0] % 4);
  const std::string& path = fuzz::write_memory_file(data + 1, size - 1);
  const std::string loaded = load_document(path.c_str(), kind);

  std::string expected(reinterpret_cast<const char*>(data + 1), size - 1);
  if (expected.size() >= 3 && memcmp(expected.data(), "\xEF\xBB\xBF", 3) == 0) expected.erase(0, 3);
  normalize_newlines(expected);
  if (kind == DocKind::Html) expected = decode_html_entities(strip_html_tags(expected));
  if (kind == DocKind::Markdown) expected = strip_markdown(expected);
  FUZZ_CHECK(loaded == expected);
  FUZZ_CHECK(loaded.size() <= size - 1);
  if (kind != DocKind::Html) FUZZ_CHECK(loaded.find('\r') == std::string::npos);
  return 0;
}
