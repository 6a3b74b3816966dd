// The file-name field of a CSV row: guard apostrophe, then quoting.
#include <gtest/gtest.h>

#include <string>

#include "analysis/csv.h"

namespace {

TEST(CsvEscapeFilename, Cases) {
  struct Case {
    std::string name;
    std::string field;
  };
  // A leading =, +, -, @, TAB or CR gets the guard apostrophe; a comma, quote, LF or CR forces
  // quoting with inner quotes doubled, and the guard goes inside the quotes, so "=a,b.md" becomes
  // "'=a,b.md" quoted.
  const Case cases[] = {
      {"plain.txt", "plain.txt"},
      {"", ""},
      {"=1+1.txt", "'=1+1.txt"},
      {"+a.md", "'+a.md"},
      {"-a.md", "'-a.md"},
      {"@a.md", "'@a.md"},
      {"\ta.md", "'\ta.md"},
      {"\ra.md", "\"'\ra.md\""},
      {"a=b.md", "a=b.md"},
      {"a,b.md", "\"a,b.md\""},
      {"a\"b\".md", "\"a\"\"b\"\".md\""},
      {"a\nb.md", "\"a\nb.md\""},
      {"=a,b.md", "\"'=a,b.md\""},
      {"'quoted'.md", "'quoted'.md"},
  };
  // The name streamed after the check labels which case failed.
  for (const Case& c : cases) EXPECT_EQ(c.field, csv_escape_filename(c.name)) << c.name;
}

}  // namespace
