// The three markup passes, one table each: the documented examples plus the
// cases where a lexical scan most easily goes wrong (unclosed constructs,
// closers matched by prefix or case, limits of entity bodies, rule order).
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "intake/markup.h"

namespace {

struct Case {
  std::string_view input;
  std::string_view expected;
};

using Pass = std::string (*)(std::string_view);

void expect_cases(Pass pass, const Case* cases, size_t count) {
  for (size_t k = 0; k < count; ++k) {
    EXPECT_EQ(pass(cases[k].input), cases[k].expected)
        << "row " << k << ": input \"" << cases[k].input << "\"";
  }
}

TEST(StripHtmlTags, Table) {
  static const Case cases[] = {
      {"a<br/>b", "a b"},
      {"<p>Hi</p>", " Hi "},
      {"x<!-- note -->y", "xy"},
      {"<SCRIPT>var a = 1 < 2;</Script> after", "  after"},
      {"a < b and c > d", "a   d"},
      {"text <unclosed", "text "},
      {"text <!-- open", "text "},
      {"<script>never closed", ""},
      {"<style>p > a {}</STYLE>x", " x"},
      // The closer is a prefix match, so "</scripts>" ends a script element.
      {"<script>a</scripts>b", " b"},
      // A stray closing tag finds its own closer at once and is one tag.
      {"a</script>b", "a b"},
      // "scripts" and "scr" are ordinary tags: their content stays.
      {"<scripts>a</scripts>b", " a b"},
      {"<scr>a</scr>", " a "},
      // Script closer found but no '>' after it: the rest goes with the element.
      {"<script>x</script", " "},
      {"<!DOCTYPE html><html>t", "  t"},
      {"< b>x</ p>", " x "},
      {"<a title=\"x>y\">z", " y\">z"},
      {"<", ""},
      {"a<!-", "a"},
      {"<!---->z", "z"},
      {"caf\xC3\xA9<i>!</i>", "caf\xC3\xA9 ! "},
      {"", ""},
  };
  expect_cases(strip_html_tags, cases, std::size(cases));
}

TEST(DecodeHtmlEntities, Table) {
  static const Case cases[] = {
      {"&amp;lt;", "&lt;"},
      {"&#65;&#x42;&#X43;", "ABC"},
      {"&#0;", "&#0;"},
      {"&#x110000;", "&#x110000;"},
      {"&#x10FFFF;", "\xF4\x8F\xBF\xBF"},
      {"&#1114111;", "\xF4\x8F\xBF\xBF"},
      {"&#1114112;", "&#1114112;"},
      {"&#;", "&#;"},
      {"&#x;", "&#x;"},
      {"&#xG1;", "&#xG1;"},
      {"&#1a;", "&#1a;"},
      {"&AMP;", "&AMP;"},
      {"&nosuchname;", "&nosuchname;"},
      {"&copy", "&copy"},
      {"&;", "&;"},
      {"&#xD800;", "\xED\xA0\x80"},
      {"&#x7F;&#x80;&#x7FF;&#x800;&#xFFFF;&#x10000;",
       "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80"},
      // Body of 9 bytes is the longest accepted; 10 is not a reference.
      {"&#00000065;", "A"},
      {"&#000000065;", "&#000000065;"},
      {"&#x000041;", "A"},
      {"&#x0000041;", "A"},
      {"&#x00000041;", "&#x00000041;"},
      {"&thisistoolong;", "&thisistoolong;"},
      // A rejected '&' leaves a later reference in its body to be decoded.
      {"&&amp;", "&&"},
      {"&x&lt;", "&x<"},
      {"&nbsp;&copy;&reg;&trade;&hellip;&bull;",
       "\xC2\xA0\xC2\xA9\xC2\xAE\xE2\x84\xA2\xE2\x80\xA6\xE2\x80\xA2"},
      {"&lt;&gt;&quot;&apos;&ldquo;&rdquo;&lsquo;&rsquo;",
       "<>\"'\xE2\x80\x9C\xE2\x80\x9D\xE2\x80\x98\xE2\x80\x99"},
      {"&ndash;&mdash;&middot;&deg;&laquo;&raquo;&para;&sect;",
       "\xE2\x80\x93\xE2\x80\x94\xC2\xB7\xC2\xB0\xC2\xAB\xC2\xBB\xC2\xB6\xC2\xA7"},
      {"a & b; c", "a & b; c"},
      {"&", "&"},
  };
  expect_cases(decode_html_entities, cases, std::size(cases));
}

TEST(StripMarkdown, Table) {
  static const Case cases[] = {
      {"# Title\n", "Title\n"},
      {"#tag", "tag"},
      {"a #b", "a #b"},
      {"x\n### Three\n", "x\nThree\n"},
      {"**bold** and *it*", "bold and it"},
      {"snake_case_name", "snakecasename"},
      {"2*3", "23"},
      {"a * b", "a * b"},
      {"***", "*"},
      {"- one\n+ two\n* three\n> quote", "one\ntwo\nthree\nquote"},
      {"---", "--"},
      {">> nested", "> nested"},
      {"  - x", "  - x"},
      {"see [docs](guide.html) now", "see docs now"},
      {"[a] (b)", "[a] (b)"},
      {"![logo](img.png)", "logo"},
      {"![a] (b)", "a"},
      {"![a]", "![a]"},
      {"[a](b", "[a](b"},
      {"`x = 1`", "x = 1"},
      {"a ` b", "a  b"},
      {"```c\nint x;\n```\nafter", " \nafter"},
      {"~~~\ncode\n~~~", " "},
      {"text ```unclosed\nmore", "text  "},
      // A "~~~" fence is not closed by backticks.
      {"~~~a```b~~~c", " c"},
      // Text taken from code, links and images is not scanned again.
      {"`**x**`", "**x**"},
      {"[*a*](u)", "*a*"},
      // The fence wins over inline code, the image over the link.
      {"``` `a` ```", " "},
      {"![[x](y)](z)", "[x](z)"},
      {"#", ""},
      {"*", ""},
      {"_", "_"},
      {"caf\xC3\xA9_x", "caf\xC3\xA9x"},
      {"\xC3\xA9_ _", "\xC3\xA9_ _"},
      {"", ""},
  };
  expect_cases(strip_markdown, cases, std::size(cases));
}

// Many openers and no closer: every search would run to the end of the text.
TEST(StripMarkdown, UnclosedOpenersStayLinear) {
  std::string brackets(2'000'000, '[');
  EXPECT_EQ(strip_markdown(brackets), brackets);
  std::string images;
  for (int k = 0; k < 500'000; ++k) images += "![a]";
  EXPECT_EQ(strip_markdown(images), images);
}

}  // namespace
