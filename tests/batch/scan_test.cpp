// collect_candidates on a real directory tree: which entries are candidates,
// how their paths are joined to the directory as typed, their byte-wise order,
// and the one warning line when a scan cannot start or stops part-way.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "batch/batch.h"

namespace fs = std::filesystem;

namespace {

void make_file(const fs::path& path) {
  FILE* file = fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr) << path;
  fputs("some text\n", file);
  fclose(file);
}

std::string join(const std::string& dir, const std::string& name) {
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

class ScanTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quorvane-scan-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // Returns the candidates; err receives everything the scan printed.
  std::vector<std::string> scan(const std::string& path, bool recursive, std::string& err) {
    testing::internal::CaptureStderr();
    std::vector<std::string> found = collect_candidates(path, recursive);
    err = testing::internal::GetCapturedStderr();
    return found;
  }

  std::string root_;
};

// Names that sort differently by bytes than by any locale, links of every
// kind, and directories that look like documents.
void make_tree(const fs::path& root) {
  for (const char* name : {"a.TXT", "b.md", "c.pdf", "d", "e.htm", "A.txt", "a.txt", "x y.txt", "x.txt",
                           "x0.txt", "\xc3\xa9.txt", "z.markdown", "empty.txt", "notes.txt.bak"}) {
    make_file(root / name);
  }
  fs::create_directories(root / "x");
  make_file(root / "x" / "a.txt");
  fs::create_directories(root / "sub" / "deeper");
  make_file(root / "sub" / "f.txt");
  make_file(root / "sub" / "deeper" / "g.html");
  fs::create_directories(root / "dir.md");
  make_file(root / "dir.md" / "h.xhtml");
  fs::create_symlink("a.txt", root / "link.txt");
  fs::create_directory_symlink("sub", root / "linkdir");
  fs::create_directory_symlink("..", root / "sub" / "up");
  fs::create_symlink("loop.txt", root / "loop.txt");
  fs::create_symlink("missing.md", root / "dangling.md");
  ASSERT_EQ(mkfifo((root / "pipe.txt").c_str(), 0600), 0);
}

const std::vector<std::string> PLAIN = {"A.txt", "a.TXT", "a.txt", "b.md", "e.htm", "empty.txt", "x y.txt",
                                        "x.txt", "x0.txt", "z.markdown", "\xc3\xa9.txt"};
const std::vector<std::string> RECURSIVE = {
    "A.txt", "a.TXT",   "a.txt",  "b.md",       "dir.md/h.xhtml", "e.htm",       "empty.txt", "sub/deeper/g.html",
    "sub/f.txt", "x y.txt", "x.txt", "x/a.txt", "x0.txt",         "z.markdown", "\xc3\xa9.txt"};

TEST_F(ScanTest, CandidatesJoinedAsTypedAndSortedByBytes) {
  make_tree(root_);
  struct Case {
    const char* suffix;  // how the directory is typed after root_
    bool recursive;
    const std::vector<std::string>& expected;
  };
  const Case cases[] = {
      {"", false, PLAIN}, {"/", false, PLAIN},     {"//", false, PLAIN},
      {"", true, RECURSIVE}, {"/", true, RECURSIVE}, {"/sub/..", false, PLAIN},
  };
  for (const Case& c : cases) {
    const std::string typed = root_ + c.suffix;
    std::vector<std::string> expected;
    for (const std::string& name : c.expected) expected.push_back(join(typed, name));
    std::string err;
    EXPECT_EQ(scan(typed, c.recursive, err), expected) << "typed " << typed << " recursive " << c.recursive;
    EXPECT_EQ(err, "") << "typed " << typed;
  }
}

TEST_F(ScanTest, EmptyDirectoryIsSilent) {
  for (bool recursive : {false, true}) {
    std::string err;
    EXPECT_TRUE(scan(root_, recursive, err).empty()) << "recursive " << recursive;
    EXPECT_EQ(err, "") << "recursive " << recursive;
  }
}

TEST_F(ScanTest, DirectoryThatCannotBeOpenedSaysWhy) {
  make_file(fs::path(root_) / "file.txt");
  struct Case {
    std::string path;
    const char* reason;
  };
  const Case cases[] = {{root_ + "/missing", "No such file or directory"},
                        {root_ + "/file.txt", "Not a directory"}};
  for (const Case& c : cases) {
    for (bool recursive : {false, true}) {
      std::string err;
      EXPECT_TRUE(scan(c.path, recursive, err).empty()) << c.path;
      EXPECT_EQ(err, "[warn] Cannot read directory " + c.path + ": " + c.reason + "\n")
          << c.path << " recursive " << recursive;
    }
  }
}

// Holds the soft limit on open descriptors low for one scope: the only way to
// make a scan fail part-way that works for every user, root included.
struct DescriptorLimit {
  rlimit saved{};
  explicit DescriptorLimit(rlim_t soft) {
    getrlimit(RLIMIT_NOFILE, &saved);
    rlimit lowered = saved;
    lowered.rlim_cur = soft;
    setrlimit(RLIMIT_NOFILE, &lowered);
  }
  ~DescriptorLimit() { setrlimit(RLIMIT_NOFILE, &saved); }
};

rlim_t lowest_free_descriptor() {
  int fd = dup(0);
  close(fd);
  return static_cast<rlim_t>(fd);
}

TEST_F(ScanTest, ScanStoppedPartWayKeepsWhatItFoundAndWarnsOnce) {
  // Every level of the chain keeps one directory open while the scan is in it.
  const int DEPTH = 40;
  fs::path dir = root_;
  std::vector<std::string> all;
  for (int level = 0; level < DEPTH; ++level) {
    // Appending in steps: GCC 12 reports a false -Wrestrict overlap for
    // "literal" + std::string at this inlining depth.
    std::string name = "f";
    name += std::to_string(level);
    name += ".txt";
    make_file(dir / name);
    all.push_back((dir / name).string());
    dir /= "n";
    fs::create_directory(dir);
  }
  std::sort(all.begin(), all.end());

  testing::internal::CaptureStderr();
  std::vector<std::string> found;
  {
    DescriptorLimit limit(lowest_free_descriptor() + 8);
    found = collect_candidates(root_, true);
  }
  const std::string err = testing::internal::GetCapturedStderr();

  const std::string prefix = "[warn] Directory scan stopped early in " + root_ + "/n";
  const std::string suffix = ": Too many open files; the batch is incomplete\n";
  ASSERT_EQ(err.rfind(prefix, 0), 0u) << err;
  ASSERT_GT(err.size(), prefix.size() + suffix.size()) << err;
  EXPECT_EQ(err.substr(err.size() - suffix.size()), suffix) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  const std::string where = err.substr(err.find(" in ") + 4, err.size() - suffix.size() - err.find(" in ") - 4);
  EXPECT_TRUE(fs::is_directory(where)) << where;

  EXPECT_FALSE(found.empty());
  EXPECT_LT(found.size(), all.size());
  EXPECT_TRUE(std::is_sorted(found.begin(), found.end()));
  for (const std::string& path : found) EXPECT_TRUE(std::binary_search(all.begin(), all.end(), path)) << path;
}

TEST_F(ScanTest, NoDescriptorLeftToOpenTheDirectory) {
  make_file(fs::path(root_) / "a.txt");
  for (bool recursive : {false, true}) {
    testing::internal::CaptureStderr();
    std::vector<std::string> found;
    {
      DescriptorLimit limit(lowest_free_descriptor());
      found = collect_candidates(root_, recursive);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[warn] Cannot read directory " + root_ + ": Too many open files\n")
        << "recursive " << recursive;
    EXPECT_TRUE(found.empty());
  }
}

}  // namespace
