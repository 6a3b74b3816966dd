// strip_html_tags on arbitrary bytes: the same output as the plain
// rule-by-rule reference of markup_reference.h; besides, never grows the
// text, and no '<' gets through (every one opens something removed or ends
// the text).
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "markup_reference.h"
#include "intake/markup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string out = strip_html_tags(text);
  FUZZ_CHECK(out == fuzz::reference_strip_html_tags(text));
  FUZZ_CHECK(out.size() <= text.size());
  FUZZ_CHECK(out.find('<') == std::string::npos);
  if (text.find('<') == std::string_view::npos) FUZZ_CHECK(out == text);
  return 0;
}
