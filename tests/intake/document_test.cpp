// Document kinds, newline normalisation and load_document against real files
// in a private temporary directory: the failure paths, the size limit at its
// exact boundary (sparse files), the byte-order mark and kind dispatch.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "intake/document.h"
#include "intake/open_file.h"

namespace {

// The rows show how the suffix is matched. Case is ignored. Only the text after the last dot of
// the final path component counts, so "archive.txt.bak" and "docs.old/readme" are Unknown. A name
// that is only ".txt" is still Text. Near misses such as "a.tx" or "page.html5" are Unknown.
TEST(DocKindFromPath, Table) {
  static const struct {
    const char* path;
    DocKind expected;
  } cases[] = {
      {"notes.TXT", DocKind::Text},
      {"a.Md", DocKind::Markdown},
      {"page.XHTML", DocKind::Html},
      {"x.markdown", DocKind::Markdown},
      {"x.htm", DocKind::Html},
      {"x.html", DocKind::Html},
      {".txt", DocKind::Text},
      {"dir/sub/.txt", DocKind::Text},
      {"ends.", DocKind::Unknown},
      {"README", DocKind::Unknown},
      {"", DocKind::Unknown},
      {"docs.old/readme", DocKind::Unknown},
      {"archive.txt.bak", DocKind::Unknown},
      {"report.markdownx", DocKind::Unknown},
      {"page.html5", DocKind::Unknown},
      {"a.tx", DocKind::Unknown},
      {"a.txtxxxxxxxxxxxxxxxxxxxxxxxx", DocKind::Unknown},
      {"caf\xC3\xA9.md", DocKind::Markdown},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(doc_kind_from_path(row.path), row.expected) << "path \"" << row.path << "\"";
  }
}

// A CR-LF pair becomes one LF and a lone CR becomes LF. LF-CR is not a pair, so "\n\r" gives two
// line breaks.
TEST(NormalizeNewlines, Table) {
  static const struct {
    std::string_view input;
    std::string_view expected;
  } cases[] = {
      {"a\r\nb\rc\n", "a\nb\nc\n"},
      {"\r\r\n", "\n\n"},
      {"\r", "\n"},
      {"x\r", "x\n"},
      {"\n\r", "\n\n"},
      {"\r\n\r\n", "\n\n"},
      {"\n\n", "\n\n"},
      {"no newline", "no newline"},
      {"", ""},
  };
  for (const auto& row : cases) {
    std::string text(row.input);
    normalize_newlines(text);
    EXPECT_EQ(text, row.expected) << "input \"" << row.input << "\"";
  }
}

class LoadDocument : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the XXXXXX in place, so pattern then holds the created directory; a failed
    // ASSERT in SetUp stops the test before it runs.
    char pattern[] = "/tmp/quorvane-intake-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override {
    // The whole tree goes, including the FIFO, capture and sparse files the tests leave behind.
    std::string command = "rm -rf '" + dir + "'";
    EXPECT_EQ(system(command.c_str()), 0);
  }

  std::string write(const char* name, std::string_view bytes) {
    std::string path = dir + "/" + name;
    FILE* file = fopen(path.c_str(), "wb");
    EXPECT_NE(file, nullptr) << path;
    if (file) {
      EXPECT_EQ(fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
      fclose(file);
    }
    return path;
  }

  // A file of `size` zero bytes that takes no disk space.
  std::string sparse(const char* name, off_t size) {
    std::string path = dir + "/" + name;
    // ftruncate extends the empty file without writing, so every byte reads back as zero and the
    // size can sit exactly on the limit.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_GE(fd, 0) << path;
    EXPECT_EQ(ftruncate(fd, size), 0);
    close(fd);
    return path;
  }

  // Runs load_document with standard error sent to a file, and returns what
  // was written there.
  std::string load_capturing(const std::string& path, DocKind kind, std::string& text) {
    std::string capture = dir + "/stderr.txt";
    // Flushing first keeps earlier buffered output out of the capture file.
    fflush(stderr);
    // The original descriptor 2 is kept so it can be put back after the load.
    int saved = dup(2);
    int fd = open(capture.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Descriptor 2 now refers to the capture file; closing fd leaves that single reference.
    dup2(fd, 2);
    close(fd);
    text = load_document(path.c_str(), kind);
    // Flushing before restoring sends anything load_document buffered on stderr to the file rather
    // than the terminal.
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::string written;
    FILE* file = fopen(capture.c_str(), "rb");
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, file)) > 0) written.append(buffer, got);
    fclose(file);
    return written;
  }

  std::string dir;
};

TEST_F(LoadDocument, ContentByKind) {
  static const struct {
    const char* name;
    std::string_view bytes;
    DocKind kind;
    std::string_view expected;
  } cases[] = {
      {"plain.txt", "a\r\nb\rc\n", DocKind::Text, "a\nb\nc\n"},
      {"bom.txt", "\xEF\xBB\xBFhi\r\n", DocKind::Text, "hi\n"},
      {"bom_only.txt", "\xEF\xBB\xBF", DocKind::Text, ""},
      {"two_boms.txt", "\xEF\xBB\xBF\xEF\xBB\xBFx", DocKind::Text, "\xEF\xBB\xBFx"},
      {"short.txt", "\xEF\xBB", DocKind::Text, "\xEF\xBB"},
      {"utf16.txt", std::string_view("\xFF\xFEh\0i\0\r\0", 8), DocKind::Text,
       std::string_view("\xFF\xFEh\0i\0\n\0", 8)},
      {"no_ext", "<b>x</b>\r", DocKind::Unknown, "<b>x</b>\n"},
      // Line endings are normalised before the markup passes; unknown entities stay.
      {"page.html", "\xEF\xBB\xBF<p>caf&eacute; &amp;\r\n<b>x</b></p>", DocKind::Html,
       " caf&eacute; &\n x  "},
      {"script.html", "a<script>\r\nx</script>&lt;", DocKind::Html, "a <"},
      {"notes.md", "# T\r\n**b** [l](u)\r\n", DocKind::Markdown, "T\nb l\n"},
  };
  // Every row must load without a message. The expectations show the byte-order mark is removed
  // only once and only when complete, and UTF-16 bytes are not decoded, though their CR still
  // becomes LF.
  for (const auto& row : cases) {
    std::string path = write(row.name, row.bytes);
    std::string text;
    EXPECT_EQ(load_capturing(path, row.kind, text), "") << row.name;
    EXPECT_EQ(text, row.expected) << row.name;
  }
}

TEST_F(LoadDocument, SilentEmptyResults) {
  std::string empty = write("empty.txt", "");
  std::string fifo = dir + "/pipe.txt";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A missing file, an empty file, a directory, a FIFO and /dev/null must each yield empty text
  // and no message; "sentinel" proves the result was overwritten.
  const std::string paths[] = {dir + "/missing.txt", empty, dir, fifo, "/dev/null"};
  // Opening a FIFO must not wait for a writer: fail fast instead of hanging.
  alarm(20);
  for (const std::string& path : paths) {
    std::string text = "sentinel";
    EXPECT_EQ(load_capturing(path, DocKind::Text, text), "") << path;
    EXPECT_EQ(text, "") << path;
  }
  alarm(0);
}

TEST_F(LoadDocument, SizeLimitIsInclusive) {
  // A file of exactly MAX_DOCUMENT_BYTES loads whole, as zeros, with no message.
  std::string at_limit = sparse("limit.txt", static_cast<off_t>(MAX_DOCUMENT_BYTES));
  std::string text;
  EXPECT_EQ(load_capturing(at_limit, DocKind::Text, text), "");
  EXPECT_EQ(text.size(), MAX_DOCUMENT_BYTES);
  EXPECT_EQ(text.find_first_not_of('\0'), std::string::npos);
  text = std::string();
  unlink(at_limit.c_str());

  std::string over = sparse("over.txt", static_cast<off_t>(MAX_DOCUMENT_BYTES) + 1);
  text = "sentinel";
  EXPECT_EQ(load_capturing(over, DocKind::Text, text),
            "[load] file too large (104857601 bytes > 104857600): " + over + "\n");
  EXPECT_EQ(text, "");
  unlink(over.c_str());
}

// The file name holds UTF-8 bytes. Reading a missing file gives nullptr. "wb" creates the file and
// "ab" then appends, so after "ab" and "c" the size is 3. seek_end_64 returns 0 on success, and
// tell_64 then reports that size.
TEST(OpenUtf8, ModesAndMissingFiles) {
  char pattern[] = "/tmp/quorvane-open-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  std::string path = std::string(pattern) + "/r\xC3\xA9sum\xC3\xA9.csv";
  EXPECT_EQ(open_utf8(path.c_str(), "rb"), nullptr);
  FILE* file = open_utf8(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  fputs("ab", file);
  fclose(file);
  file = open_utf8(path.c_str(), "ab");
  ASSERT_NE(file, nullptr);
  fputs("c", file);
  fclose(file);
  file = open_utf8(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(seek_end_64(file), 0);
  EXPECT_EQ(tell_64(file), 3);
  fclose(file);
  unlink(path.c_str());
  rmdir(pattern);
}

}  // namespace
