// mend_interrupted_tail on what an interrupted run can leave behind: rows and
// headers cut short, a file created but never written; and the files it must
// leave exactly as they are.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "analysis/csv.h"
#include "batch/batch.h"
#include "csv_file_test.h"

namespace fs = std::filesystem;

namespace {

const std::string HEADER = CSV_HEADER;
const std::string ROW = "docs/a.txt,AI,0.7500,0,0.0000,0.0000,0.0000,0.0000,0.7500,150,1,0\n";

class CsvTailTest : public CsvFileTest {
 protected:
  // Runs the mend on path_ and returns what it printed.
  std::string mend(const std::string& path) {
    testing::internal::CaptureStderr();
    mend_interrupted_tail(path);
    return testing::internal::GetCapturedStderr();
  }
};

std::string removed(const std::string& path, size_t bytes) {
  return "[warn] Removed the incomplete last row of " + path + " (" + std::to_string(bytes) +
         " bytes, cut off by an interrupted run)\n";
}

std::string completed(const std::string& path, size_t present) {
  return "[warn] Completed the header line of " + path + " (" + std::to_string(present) + " of " +
         std::to_string(HEADER.size()) + " bytes were there)\n";
}

TEST_F(CsvTailTest, CutsBackToTheLastLineFeedOrCompletesTheHeader) {
  // Rows enough to pass the 64 KiB read block, so that the last line feed
  // lies in an earlier block than the end of the file.
  std::string many = HEADER;
  while (many.size() < 70000) many += ROW;
  const std::string long_tail(70000, 'x');

  struct Case {
    const char* name;
    std::string before;
    std::string after;
    size_t removed_bytes;  // 0: no row removed
    bool header_completed;
  };
  const Case cases[] = {
      {"row cut inside its name", HEADER + ROW + "docs/b.t", HEADER + ROW, 8, false},
      {"row cut before its line feed", HEADER + ROW + ROW.substr(0, ROW.size() - 1), HEADER + ROW, ROW.size() - 1,
       false},
      {"only the header is whole", HEADER + "docs/", HEADER, 5, false},
      {"quoted name cut inside its quotes", HEADER + ROW + "\"a,b", HEADER + ROW, 4, false},
      // The last line feed of a quoted name that holds one is taken for a line
      // end: the part before it stays, as a line whose name matches no file.
      {"quoted name cut after its own line feed", HEADER + "\"line\nbre", HEADER + "\"line\n", 3, false},
      {"tail of NUL bytes", HEADER + ROW + std::string(16, '\0'), HEADER + ROW, 16, false},
      {"rows across read blocks", many + "docs/c", many, 6, false},
      {"unfinished line longer than a read block", HEADER + ROW + long_tail, HEADER + ROW, long_tail.size(), false},
      {"created, nothing written", "", HEADER, 0, true},
      {"header cut short", HEADER.substr(0, 13), HEADER, 0, true},
      {"header cut before its line feed", HEADER.substr(0, HEADER.size() - 1), HEADER, 0, true},
  };
  for (const Case& c : cases) {
    write_file(c.before);
    std::string expected_err;
    if (c.removed_bytes) expected_err = removed(path_, c.removed_bytes);
    if (c.header_completed) expected_err = completed(path_, c.before.size());
    EXPECT_EQ(mend(path_), expected_err) << "case: " << c.name;
    EXPECT_EQ(read_file(), c.after) << "case: " << c.name;
    // Mended once, whole for good: a second pass changes nothing.
    EXPECT_EQ(mend(path_), "") << "case: " << c.name;
    EXPECT_EQ(read_file(), c.after) << "case: " << c.name;
  }
}

TEST_F(CsvTailTest, LeavesWholeAndForeignFilesAlone) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"header only", HEADER},
      {"header and rows", HEADER + ROW + ROW},
      {"CRLF lines", "filename,verdict\r\na.txt,AI\r\n"},
      {"blank line", "\n"},
      {"text without a line feed", "notes about the batch"},
      {"longer than the header, no line feed", HEADER.substr(0, HEADER.size() - 1) + "x"},
      {"header with another ending", "filename,verdict;x"},
  };
  for (const Case& c : cases) {
    write_file(c.bytes);
    EXPECT_EQ(mend(path_), "") << "case: " << c.name;
    EXPECT_EQ(read_file(), c.bytes) << "case: " << c.name;
  }
}

TEST_F(CsvTailTest, SilentForWhatIsNotARegularFile) {
  fs::create_directory(dir_ + "/sub.csv");
  for (const std::string& path : {dir_ + "/missing.csv", dir_ + "/sub.csv", std::string("/dev/null")}) {
    EXPECT_EQ(mend(path), "") << path;
  }
  EXPECT_FALSE(fs::exists(dir_ + "/missing.csv"));
}

}  // namespace
