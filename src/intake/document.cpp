// The document kind from a path, and loading: size limit, one read, the UTF-8
// byte-order mark, newline normalisation, then markup removal by kind. A plain
// text document is held in exactly one buffer from the read to the return.
#include "intake/document.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "core/output.h"
#include "intake/markup.h"
#include "intake/open_file.h"
#include "intake/page_advice.h"

DocKind doc_kind_from_path(const char* path) {
  const char* dot = strrchr(path, '.');
  if (!dot) return DocKind::Unknown;
  // 14 bytes is more than any known extension; longer ones cannot match anyway.
  char extension[16] = {};
  const char* from = dot + 1;
  for (size_t k = 0; k < 14 && from[k] != '\0'; ++k) {
    char c = from[k];
    extension[k] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  if (strcmp(extension, "txt") == 0) return DocKind::Text;
  if (strcmp(extension, "md") == 0 || strcmp(extension, "markdown") == 0) return DocKind::Markdown;
  if (strcmp(extension, "html") == 0 || strcmp(extension, "htm") == 0 ||
      strcmp(extension, "xhtml") == 0) {
    return DocKind::Html;
  }
  return DocKind::Unknown;
}

namespace {

// Normalises text[start..] into text[0..]. The write position never passes the
// read position (each input byte yields at most one output byte), so one
// buffer serves as both; starting past a byte-order mark drops it in the same
// pass instead of shifting 100 MiB by three bytes first.
void compact_newlines(std::string& text, size_t start) {
  char* data = text.data();
  size_t n = text.size();
  size_t out = 0;
  for (size_t i = start; i < n; ++i) {
    char c = data[i];
    if (c == '\r') {
      if (i + 1 < n && data[i + 1] == '\n') continue;
      c = '\n';
    }
    data[out++] = c;
  }
  text.resize(out);
}

// Each pass builds its own output; the input goes as soon as the next pass
// no longer reads it, so at most two versions of the document coexist.
std::string extract_by_kind(std::string text, DocKind kind) {
  if (kind == DocKind::Html) {
    std::string stripped = strip_html_tags(text);
    std::string().swap(text);
    return decode_html_entities(stripped);
  }
  if (kind == DocKind::Markdown) return strip_markdown(text);
  return text;
}

}  // namespace

void normalize_newlines(std::string& text) { compact_newlines(text, 0); }

std::string load_document(const char* path, DocKind kind) {
  FILE* file = open_utf8(path, "rb");
  if (!file) return {};
  if (seek_end_64(file) != 0) {
    fclose(file);
    return {};
  }
  long long size = tell_64(file);
  if (static_cast<unsigned long long>(size) > MAX_DOCUMENT_BYTES) {
    fclose(file);
    if (size < 0) {
      print_to(stderr, "[load] ftelli64 failed: %s\n", path);
    } else {
      print_to(stderr, "[load] file too large (%lld bytes > %zu): %s\n", size, MAX_DOCUMENT_BYTES,
               path);
    }
    return {};
  }
  rewind(file);
  std::string text;
  text.reserve(static_cast<size_t>(size));
  advise_huge_pages(text.data(), static_cast<size_t>(size));
  text.resize(static_cast<size_t>(size));
  size_t read = fread(text.data(), 1, text.size(), file);
  fclose(file);
  if (size != 0 && read < text.size()) return {};
  if (text.empty()) return {};

  size_t start = 0;
  if (text.size() >= 3 && memcmp(text.data(), "\xEF\xBB\xBF", 3) == 0) start = 3;
  compact_newlines(text, start);
  return extract_by_kind(std::move(text), kind);
}
