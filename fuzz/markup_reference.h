// The three markup passes written out plainly, rule by rule and byte by byte,
// with none of the production passes' shortcuts (bulk copies, remembered
// searches, bounded windows): the fuzz targets require equal output.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace fuzz {

constexpr size_t NOT_FOUND = std::string_view::npos;

// ASCII only: bytes of 0x80 and above are neither, so a UTF-8 sequence ends a tag name.
inline bool letter_or_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

inline char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

inline bool equal_folded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k) {
    if (lower(a[k]) != lower(b[k])) return false;
  }
  return true;
}

// Each removal except a comment's leaves one space, and anything left open drops the rest, so the
// output never grows and holds no '<'.
inline std::string reference_strip_html_tags(std::string_view text) {
  std::string out;
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    if (text[i] != '<') {
      out += text[i++];
      continue;
    }
    // The search starts after "<!--", so "<!-->" does not close itself; unclosed, the rest is
    // dropped.
    if (i + 3 < n && text[i + 1] == '!' && text[i + 2] == '-' && text[i + 3] == '-') {
      const size_t closer = text.find("-->", i + 4);
      if (closer == NOT_FOUND) break;
      i = closer + 3;
      continue;
    }
    // One '/' is skipped, so "</b>" and "<b>" name the same tag.
    const size_t start = i + 1 < n && text[i + 1] == '/' ? i + 2 : i + 1;
    size_t end = start;
    while (end < n && (letter_or_digit(text[end]) || text[end] == '-' || text[end] == '_')) ++end;
    const std::string_view name = text.substr(std::min(start, n), end - std::min(start, end));
    // An end tag such as "</style>" lands here too: its closer matches at i itself, so it goes
    // like a plain tag.
    if (equal_folded(name, "script") || equal_folded(name, "style")) {
      std::string closer = "</";
      closer += name;
      size_t q = NOT_FOUND;
      // The search folds case, so "<SCRIPT>x</script>" closes.
      for (size_t at = i; at + closer.size() <= n; ++at) {
        if (equal_folded(text.substr(at, closer.size()), closer)) {
          q = at;
          break;
        }
      }
      if (q == NOT_FOUND) break;
      // The whole element, through the '>' after its closer or to the end, becomes one space.
      const size_t gt = text.find('>', q);
      out += ' ';
      i = gt == NOT_FOUND ? n : gt + 1;
      continue;
    }
    // This takes the first '>' after the '<', even across newlines: "a<b c>d" gives "a d".
    const size_t gt = text.find('>', i + 1);
    if (gt == NOT_FOUND) break;
    out += ' ';
    i = gt + 1;
  }
  return out;
}

// 0xE9 is below 0x800, so it becomes 0xC0|3 then 0x80|0x29, which is C3 A9.
inline void append_code_point(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Appends only on success; on false, out is untouched. Names match exactly, so "AMP" fails.
inline bool decode_body(std::string& out, std::string_view body) {
  static const char* const table[][2] = {
      {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"},
      {"nbsp", "\xC2\xA0"}, {"copy", "\xC2\xA9"}, {"reg", "\xC2\xAE"}, {"trade", "\xE2\x84\xA2"},
      {"ldquo", "\xE2\x80\x9C"}, {"rdquo", "\xE2\x80\x9D"}, {"lsquo", "\xE2\x80\x98"},
      {"rsquo", "\xE2\x80\x99"}, {"ndash", "\xE2\x80\x93"}, {"mdash", "\xE2\x80\x94"},
      {"hellip", "\xE2\x80\xA6"}, {"middot", "\xC2\xB7"}, {"deg", "\xC2\xB0"}, {"laquo", "\xC2\xAB"},
      {"raquo", "\xC2\xBB"}, {"para", "\xC2\xB6"}, {"sect", "\xC2\xA7"}, {"bull", "\xE2\x80\xA2"}};
  if (!body.empty() && body[0] == '#') {
    const bool hex = body.size() >= 2 && (body[1] == 'x' || body[1] == 'X');
    // "&#;" and "&#x;" have no digits and stay literal.
    const std::string_view digits = body.substr(hex ? 2 : 1);
    if (digits.empty()) return false;
    uint64_t value = 0;
    for (char c : digits) {
      int digit = -1;
      if (c >= '0' && c <= '9') digit = c - '0';
      if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      if (digit < 0) return false;
      // The caller caps the body at nine bytes, so at most eight digits arrive and value cannot
      // overflow.
      value = value * (hex ? 16 : 10) + static_cast<uint64_t>(digit);
    }
    if (value < 1 || value > 0x10FFFF) return false;
    append_code_point(out, static_cast<uint32_t>(value));
    return true;
  }
  for (const auto& row : table) {
    if (body == row[0]) {
      out += row[1];
      return true;
    }
  }
  return false;
}

inline std::string reference_decode_html_entities(std::string_view text) {
  std::string out;
  const size_t m = text.size();
  size_t j = 0;
  while (j < m) {
    if (text[j] != '&') {
      out += text[j++];
      continue;
    }
    const size_t w = text.find(';', j + 1);
    // The ';' may sit at most ten bytes after the '&'. On failure only the '&' is copied and the
    // scan resumes at the next byte, so "&&amp;" gives "&&".
    if (w != NOT_FOUND && w - j <= 10 && decode_body(out, text.substr(j + 1, w - j - 1))) {
      j = w + 1;
      continue;
    }
    out += '&';
    ++j;
  }
  return out;
}

inline std::string reference_strip_markdown(std::string_view text) {
  std::string out;
  const size_t n = text.size();
  size_t i = 0;
  auto line_start = [&](size_t at) { return at == 0 || text[at - 1] == '\n'; };
  while (i < n) {
    const char c = text[i];
    // A fence need not start a line; it runs to the next fence of the same kind and becomes one
    // space: "a```x```b" gives "a b".
    if (n - i >= 3 && (text.substr(i, 3) == "```" || text.substr(i, 3) == "~~~")) {
      const size_t close = text.find(text.substr(i, 3), i + 3);
      out += ' ';
      i = close == NOT_FOUND ? n : close + 3;
      continue;
    }
    if (c == '`') {
      const size_t close = text.find('`', i + 1);
      if (close == NOT_FOUND) {
        ++i;
      } else {
        out += text.substr(i + 1, close - i - 1);
        i = close + 1;
      }
      continue;
    }
    // The ']', '(' and ')' need only follow in order; if one is missing, the '!' is copied.
    if (c == '!' && i + 1 < n && text[i + 1] == '[') {
      const size_t p1 = text.find(']', i + 2);
      const size_t p2 = p1 == NOT_FOUND ? NOT_FOUND : text.find('(', p1);
      const size_t p3 = p2 == NOT_FOUND ? NOT_FOUND : text.find(')', p2);
      if (p3 != NOT_FOUND) {
        out += text.substr(i + 2, p1 - i - 2);
        i = p3 + 1;
        continue;
      }
    } else if (c == '[') {
      const size_t p1 = text.find(']', i + 1);
      // A link needs '(' right after ']': "[a](b)" gives "a", while "[a] (b)" is copied.
      if (p1 != NOT_FOUND && p1 + 1 < n && text[p1 + 1] == '(') {
        const size_t p3 = text.find(')', p1 + 1);
        if (p3 != NOT_FOUND) {
          out += text.substr(i + 1, p1 - i - 1);
          i = p3 + 1;
          continue;
        }
      }
    } else if (c == '#' && line_start(i)) {
      while (i < n && text[i] == '#') ++i;
      while (i < n && text[i] == ' ') ++i;
      continue;
    } else if (c == '*' || c == '_') {
      // Any pair of '*' and '_' is dropped, so "**b**" gives "b".
      if (i + 1 < n && (text[i + 1] == '*' || text[i + 1] == '_')) {
        i += 2;
        continue;
      }
      // A single mark is dropped only beside a letter or digit: "snake_case" gives "snakecase",
      // while "a * b" keeps it.
      if ((i > 0 && letter_or_digit(text[i - 1])) || (i + 1 < n && letter_or_digit(text[i + 1]))) {
        ++i;
        continue;
      }
    }
    // A '*' kept by the rules above also reaches here: at a line start it and one following space
    // are dropped, as are '+', '-' and '>'.
    if (line_start(i) && (c == '*' || c == '+' || c == '-' || c == '>')) {
      ++i;
      if (i < n && text[i] == ' ') ++i;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

}  // namespace fuzz
