// The three markup passes: HTML tags, HTML entities, Markdown syntax. Each
// reads bytes, writes a fresh string reserved to the input length (no pass
// ever grows its text), and copies every byte it does not recognise.
#include "intake/markup.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

constexpr size_t NONE = std::string_view::npos;

bool is_ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

char fold_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_folded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k) {
    if (fold_ascii(a[k]) != fold_ascii(b[k])) return false;
  }
  return true;
}

// Runs of ordinary bytes are copied in one append: the output is the same as
// byte by byte, without a length check per byte on 100 MiB inputs.
size_t append_until(std::string& out, std::string_view text, size_t from, char stop) {
  const void* hit = memchr(text.data() + from, stop, text.size() - from);
  size_t end = hit ? static_cast<size_t>(static_cast<const char*>(hit) - text.data()) : text.size();
  out.append(text.data() + from, end - from);
  return end;
}

// First index >= from where closer starts, folding ASCII case.
size_t find_folded(std::string_view text, size_t from, std::string_view closer) {
  if (text.size() < closer.size()) return NONE;
  size_t last = text.size() - closer.size();
  for (size_t q = from; q <= last; ++q) {
    q = text.find(closer[0], q);  // closer starts with '<', which has no case
    if (q == NONE || q > last) return NONE;
    if (equals_folded(text.substr(q, closer.size()), closer)) return q;
  }
  return NONE;
}

}  // namespace

std::string strip_html_tags(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    if (text[i] != '<') {
      i = append_until(out, text, i, '<');
      continue;
    }
    if (i + 3 < n && text[i + 1] == '!' && text[i + 2] == '-' && text[i + 3] == '-') {
      size_t closer = text.find("-->", i + 4);
      if (closer == NONE) break;
      i = closer + 3;
      continue;
    }
    size_t name_start = (i + 1 < n && text[i + 1] == '/') ? i + 2 : i + 1;
    size_t name_end = name_start;
    while (name_end < n && (is_ascii_alnum(text[name_end]) || text[name_end] == '-' ||
                            text[name_end] == '_')) {
      ++name_end;
    }
    std::string_view name = text.substr(name_start, name_end - name_start);
    if (equals_folded(name, "script") || equals_folded(name, "style")) {
      // Matched as a prefix from the '<' itself: a stray closing tag closes at
      // once, and "</scripts>" ends the element too.
      std::string closer = "</";
      closer += name;
      size_t q = find_folded(text, i, closer);
      if (q == NONE) break;
      size_t end = text.find('>', q);
      out.push_back(' ');
      i = end == NONE ? n : end + 1;
      continue;
    }
    size_t end = text.find('>', i + 1);
    if (end == NONE) break;
    out.push_back(' ');
    i = end + 1;
  }
  return out;
}

namespace {

struct NamedEntity {
  const char* name;
  const char* bytes;
};

// "amp" first: it is by far the most frequent reference.
constexpr NamedEntity NAMED_ENTITIES[] = {
    {"amp", "&"},
    {"lt", "<"},
    {"gt", ">"},
    {"quot", "\""},
    {"apos", "'"},
    {"nbsp", "\xC2\xA0"},
    {"copy", "\xC2\xA9"},
    {"reg", "\xC2\xAE"},
    {"trade", "\xE2\x84\xA2"},
    {"ldquo", "\xE2\x80\x9C"},
    {"rdquo", "\xE2\x80\x9D"},
    {"lsquo", "\xE2\x80\x98"},
    {"rsquo", "\xE2\x80\x99"},
    {"ndash", "\xE2\x80\x93"},
    {"mdash", "\xE2\x80\x94"},
    {"hellip", "\xE2\x80\xA6"},
    {"middot", "\xC2\xB7"},
    {"deg", "\xC2\xB0"},
    {"laquo", "\xC2\xAB"},
    {"raquo", "\xC2\xBB"},
    {"para", "\xC2\xB6"},
    {"sect", "\xC2\xA7"},
    {"bull", "\xE2\x80\xA2"},
};

int digit_value(char c, bool hex) {
  if (c >= '0' && c <= '9') return c - '0';
  if (!hex) return -1;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code point of "#65" or "#x41", or 0 when the body is not a valid number.
// The body has at most 9 bytes, so 8 decimal or 7 hex digits cannot overflow.
uint32_t numeric_reference(std::string_view body) {
  bool hex = body.size() >= 2 && (body[1] == 'x' || body[1] == 'X');
  std::string_view digits = body.substr(hex ? 2 : 1);
  if (digits.empty()) return 0;
  uint32_t value = 0;
  for (char c : digits) {
    int digit = digit_value(c, hex);
    if (digit < 0) return 0;
    value = value * (hex ? 16u : 10u) + static_cast<uint32_t>(digit);
  }
  return value <= 0x10FFFF ? value : 0;
}

// Surrogates are written like any other value below 0x10000; rejecting them is
// left to the later normalisation, which sees the whole text.
void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Appends the reference's bytes and returns true, or returns false.
bool append_reference(std::string& out, std::string_view body) {
  if (!body.empty() && body[0] == '#') {
    uint32_t cp = numeric_reference(body);
    if (cp == 0) return false;
    append_utf8(out, cp);
    return true;
  }
  if (body.empty()) return false;
  for (const NamedEntity& entity : NAMED_ENTITIES) {
    if (body == entity.name) {
      out += entity.bytes;
      return true;
    }
  }
  return false;
}

}  // namespace

std::string decode_html_entities(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t m = text.size();
  size_t j = 0;
  while (j < m) {
    if (text[j] != '&') {
      j = append_until(out, text, j, '&');
      continue;
    }
    // Only a ';' within 10 bytes of the '&' can end a reference, so the search
    // stops there instead of running to the end of the text for every '&'.
    size_t window = std::min<size_t>(10, m - j - 1);
    const void* hit = memchr(text.data() + j + 1, ';', window);
    if (hit) {
      size_t w = static_cast<size_t>(static_cast<const char*>(hit) - text.data());
      if (append_reference(out, text.substr(j + 1, w - j - 1))) {
        j = w + 1;
        continue;
      }
    }
    out.push_back('&');
    ++j;
  }
  return out;
}

namespace {

// A forward search for one byte that remembers its last answer. Markdown
// searches for ']', '(' and ')' from nearly every '[' or '!' and a text with
// many of those and no closer would otherwise be scanned once per opener; the
// first occurrence at or after `from` is the same for every `from` between a
// previous start and the occurrence it found.
struct ByteFinder {
  std::string_view text;
  char byte;
  size_t from = NONE;
  size_t at = NONE;
};

size_t find_byte(ByteFinder& finder, size_t from) {
  if (finder.from != NONE && from >= finder.from && from <= finder.at) return finder.at;
  finder.from = from;
  finder.at = from < finder.text.size() ? finder.text.find(finder.byte, from) : NONE;
  return finder.at;
}

bool at_line_start(std::string_view text, size_t i) { return i == 0 || text[i - 1] == '\n'; }

bool is_fence(std::string_view text, size_t i) {
  if (text.size() - i < 3) return false;
  std::string_view three = text.substr(i, 3);
  return three == "```" || three == "~~~";
}

}  // namespace

std::string strip_markdown(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t n = text.size();
  ByteFinder close_bracket{text, ']'};
  ByteFinder open_paren{text, '('};
  ByteFinder close_paren{text, ')'};
  size_t i = 0;
  while (i < n) {
    char c = text[i];
    if (is_fence(text, i)) {
      // Found anywhere, not only at a line start; an unclosed fence drops the rest.
      size_t close = text.find(text.substr(i, 3), i + 3);
      out.push_back(' ');
      i = close == NONE ? n : close + 3;
      continue;
    }
    if (c == '`') {
      size_t close = text.find('`', i + 1);
      if (close != NONE) out.append(text.substr(i + 1, close - i - 1));
      i = close == NONE ? i + 1 : close + 1;
      continue;
    }
    if (c == '!' && i + 1 < n && text[i + 1] == '[') {
      // Unlike a link, an image needs no '(' right after its ']'.
      size_t p1 = find_byte(close_bracket, i + 2);
      size_t p2 = p1 == NONE ? NONE : find_byte(open_paren, p1);
      size_t p3 = p2 == NONE ? NONE : find_byte(close_paren, p2);
      if (p3 != NONE) {
        out.append(text.substr(i + 2, p1 - i - 2));
        i = p3 + 1;
        continue;
      }
    }
    if (c == '[') {
      size_t p1 = find_byte(close_bracket, i + 1);
      if (p1 != NONE && p1 + 1 < n && text[p1 + 1] == '(') {
        size_t p3 = find_byte(close_paren, p1 + 1);
        if (p3 != NONE) {
          out.append(text.substr(i + 1, p1 - i - 1));
          i = p3 + 1;
          continue;
        }
      }
    }
    if (c == '#' && at_line_start(text, i)) {
      while (i < n && text[i] == '#') ++i;
      while (i < n && text[i] == ' ') ++i;
      continue;
    }
    if (c == '*' || c == '_') {
      if (i + 1 < n && (text[i + 1] == '*' || text[i + 1] == '_')) {
        i += 2;
        continue;
      }
      if ((i > 0 && is_ascii_alnum(text[i - 1])) || (i + 1 < n && is_ascii_alnum(text[i + 1]))) {
        ++i;
        continue;
      }
    }
    if (at_line_start(text, i) && (c == '*' || c == '+' || c == '-' || c == '>')) {
      ++i;
      if (i < n && text[i] == ' ') ++i;
      continue;
    }
    out.push_back(c);
    ++i;
  }
  return out;
}
