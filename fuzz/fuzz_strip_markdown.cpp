// strip_markdown on arbitrary bytes: the same output as the plain
// rule-by-rule reference of markup_reference.h; besides, never grows the
// text, and a text with none of the bytes that can start Markdown syntax
// comes back unchanged.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "markup_reference.h"
#include "intake/markup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string out = strip_markdown(text);
  FUZZ_CHECK(out == fuzz::reference_strip_markdown(text));
  FUZZ_CHECK(out.size() <= text.size());
  if (text.find_first_of("`~![#*_+->") == std::string_view::npos) FUZZ_CHECK(out == text);
  return 0;
}
