// decode_html_entities on arbitrary bytes: the same output as the plain
// rule-by-rule reference of markup_reference.h; besides, never grows the text
// (the longest expansion, four bytes, comes from a reference of at least
// eight), and a text without '&' comes back unchanged.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "markup_reference.h"
#include "intake/markup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string out = decode_html_entities(text);
  FUZZ_CHECK(out == fuzz::reference_decode_html_entities(text));
  FUZZ_CHECK(out.size() <= text.size());
  if (text.find('&') == std::string_view::npos) FUZZ_CHECK(out == text);
  return 0;
}
