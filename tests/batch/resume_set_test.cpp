// read_resume_set on small hand-made CSV files: quoting, the guard apostrophe,
// line ends, the 8191-byte reads, the 4096-byte key cap and an unfinished last
// row; and the round trip from csv_escape_filename, which is what a resumed
// batch relies on.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "analysis/csv.h"
#include "batch/batch.h"
#include "csv_file_test.h"

namespace {

const std::string HEADER = "filename,verdict,final_score\n";

class ResumeSetTest : public CsvFileTest {
 protected:
  // Writes the bytes as the resume file and reads it back; err receives what
  // the reader printed.
  ResumeSet read_back(const std::string& bytes, std::string& err) {
    write_file(bytes);
    ResumeSet set;
    testing::internal::CaptureStderr();
    read_resume_set(path_, set);
    err = testing::internal::GetCapturedStderr();
    return set;
  }
};

struct ResumeCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> keys;  // in set order
};

const std::string LONG_Q(5000, 'q');

const ResumeCase RESUME_CASES[] = {
    {"header only", HEADER, {}},
    {"first read skipped whatever it holds", "a.txt,AI\nb.txt,AI\n", {"b.txt"}},
    {"plain rows", HEADER + "b.md,AI,0.9\na.txt,HUMAN,0.1\n", {"a.txt", "b.md"}},
    {"duplicates once", HEADER + "a.txt,AI\nb.txt,AI\na.txt,HUMAN\n", {"a.txt", "b.txt"}},
    {"header in the middle is a key", HEADER + "a.txt,AI\n" + HEADER, {"a.txt", "filename"}},
    {"line without comma", HEADER + "just text here\n", {"just text here"}},
    {"blank lines and empty fields", HEADER + "\n\r\n,AI\n\"\",AI\n", {}},
    {"CRLF line ends", "filename\r\na.txt,AI\r\nb.txt\r\n", {"a.txt", "b.txt"}},
    {"quoted with doubled quotes and commas", HEADER + "\"say \"\"hi\"\", bye.txt\",AI\n",
     {"say \"hi\", bye.txt"}},
    {"quoted ends at lone quote", HEADER + "\"a\"b,c\",AI\n", {"a"}},
    {"quoted without closing quote", HEADER + "\"open.txt\n", {"open.txt"}},
    {"unquoted keeps inner quotes", HEADER + "a\"b.txt,AI\n", {"a\"b.txt"}},
    {"guard before TAB", HEADER + "'\tx.txt,AI\n", {"\tx.txt"}},
    {"guard before +", HEADER + "'+x.txt,AI\n", {"+x.txt"}},
    {"guard before -", HEADER + "'-x.txt,AI\n", {"-x.txt"}},
    {"guard before =", HEADER + "'=x.txt,AI\n", {"=x.txt"}},
    {"guard before @", HEADER + "'@x.txt,AI\n", {"@x.txt"}},
    {"guard inside quotes", HEADER + "\"'=x,y.txt\",AI\n", {"=x,y.txt"}},
    // A CR ends the field in both forms, so only the apostrophe is left: a
    // name starting with CR is never recognised, and is analysed again.
    {"guard before CR, quoted", HEADER + "\"'\rx.txt\",AI\n", {"'"}},
    {"guard before CR, unquoted", HEADER + "'\rx.txt,AI\n", {"'"}},
    {"apostrophe before unguarded byte kept", HEADER + "'x.txt,AI\n", {"'x.txt"}},
    {"lone apostrophe kept", HEADER + "',AI\n", {"'"}},
    {"only one guard removed", HEADER + "''=x.txt,AI\n", {"''=x.txt"}},
    {"name with a line feed", HEADER + "\"a\nb.txt\",AI,0.5\n", {"a", "b.txt\""}},
    {"name of 4096 bytes kept whole", HEADER + std::string(4096, 'e') + ",AI\n", {std::string(4096, 'e')}},
    {"unquoted name cut at 4096 bytes", HEADER + std::string(5000, 'f') + ",AI\n", {std::string(4096, 'f')}},
    {"quoted name cut at 4096 bytes", HEADER + "\"" + LONG_Q + "\",AI\n", {LONG_Q.substr(0, 4096)}},
    {"doubled quote filling the cap", HEADER + "\"" + std::string(4095, 'q') + "\"\"zz\"\n",
     {std::string(4095, 'q') + "\""}},
    // 6 + 8185 bytes fill one read exactly; the rest of the line is a row of its own.
    {"line over 8191 bytes continues", HEADER + "k.txt," + std::string(8185, 'v') + "next.txt,AI\nm.txt\n",
     {"k.txt", "m.txt", "next.txt"}},
    {"line of 8191 bytes is one read", HEADER + "k.txt," + std::string(8184, 'v') + "\nm.txt\n",
     {"k.txt", "m.txt"}},
    {"long header spills into a row", std::string(8191, 'h') + "spill.txt,AI\n", {"spill.txt"}},
};

TEST_F(ResumeSetTest, ReadsFirstFieldOfEveryRowAfterTheFirstRead) {
  for (const ResumeCase& c : RESUME_CASES) {
    std::string err;
    ResumeSet set = read_back(c.bytes, err);
    std::vector<std::string> keys(set.begin(), set.end());
    EXPECT_EQ(keys, c.keys) << "case: " << c.name;
    EXPECT_EQ(err, "[resume] " + std::to_string(c.keys.size()) + " paths in resume set\n") << "case: " << c.name;
  }
}

// What an interrupted run leaves: the unfinished last line is cut off before
// reading, so its file is analysed again and the next row starts a line.
TEST_F(ResumeSetTest, UnfinishedLastLineIsNotADoneFile) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> keys;
    std::string after;  // the file once read
  };
  const std::string header = CSV_HEADER;
  const Case cases[] = {
      {"row cut after its name", header + "a.txt,AI,0.9\nb.txt,AI,0.", {"a.txt"}, header + "a.txt,AI,0.9\n"},
      {"row cut inside its name", header + "a.txt,AI,0.9\nb.t", {"a.txt"}, header + "a.txt,AI,0.9\n"},
      {"row cut inside a quoted name", header + "\"b,c", {}, header},
      {"unfinished line longer than one read", header + "a.txt,AI\n" + std::string(9000, 'w'), {"a.txt"},
       header + "a.txt,AI\n"},
  };
  for (const Case& c : cases) {
    std::string err;
    ResumeSet set = read_back(c.bytes, err);
    EXPECT_EQ(std::vector<std::string>(set.begin(), set.end()), c.keys) << "case: " << c.name;
    EXPECT_EQ(err.rfind("[warn] Removed the incomplete last row of " + path_, 0), 0u) << "case: " << c.name << err;
    EXPECT_NE(err.find("\n[resume] " + std::to_string(c.keys.size()) + " paths in resume set\n"), std::string::npos)
        << "case: " << c.name << err;
    EXPECT_EQ(read_file(), c.after) << "case: " << c.name;
  }
}

TEST_F(ResumeSetTest, MissingFileIsSilentAndEmpty) {
  ResumeSet set;
  testing::internal::CaptureStderr();
  read_resume_set(dir_ + "/no-such.csv", set);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(set.empty());
}

TEST_F(ResumeSetTest, KeysOrderedByUnsignedBytes) {
  std::string err;
  ResumeSet set = read_back(HEADER + "\xc3\xa9.txt,AI\nz.txt,AI\nZ.txt,AI\n", err);
  const std::vector<std::string> expected = {"Z.txt", "z.txt", "\xc3\xa9.txt"};
  EXPECT_EQ(std::vector<std::string>(set.begin(), set.end()), expected);
}

// Every name the writer escapes must come back as itself, or a resumed batch
// analyses (and writes) that file a second time.
TEST_F(ResumeSetTest, EscapedFileNamesRoundTrip) {
  const std::vector<std::string> names = {
      "docs/plain.txt",     "a,b.txt",         "say \"hi\".md",   "\"\"\"\".txt",   "=sum.md",
      "=x,y.txt",           "+plus.txt",       "-notes.txt",      "@home.html",     "\tTab.txt",
      " leading space.txt", "trailing .txt",   "'quoted'.txt",    "''.txt",
      "dir/=inner.txt",     "semi;colon.txt",  "\xc3\xa9t\xc3\xa9.md",              "back\\slash.txt",
      std::string(4096, 'n'),
  };
  std::string csv = HEADER;
  for (const std::string& name : names) csv += csv_escape_filename(name) + ",AI,0.9000\n";
  std::string err;
  ResumeSet set = read_back(csv, err);
  for (const std::string& name : names) {
    EXPECT_EQ(set.count(name), 1u) << "name not recognised on resume: \"" << name.substr(0, 40)
                                   << "\" escaped as " << csv_escape_filename(name).substr(0, 40);
  }
  EXPECT_EQ(set.size(), names.size());
}

// The one known loss: a name that itself starts with an apostrophe and a
// guarded byte reads back without the apostrophe, so it is analysed again.
TEST_F(ResumeSetTest, OwnApostropheBeforeGuardedByteIsLost) {
  std::string err;
  ResumeSet set = read_back(HEADER + csv_escape_filename("'=own.txt") + ",AI\n", err);
  EXPECT_EQ(std::vector<std::string>(set.begin(), set.end()), std::vector<std::string>{"=own.txt"});
}

}  // namespace
