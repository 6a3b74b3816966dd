// strip_ansi and the two print functions on redirected streams.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/output.h"

namespace {

std::string stripped(std::string text) {
  strip_ansi(text.data());
  return text.c_str();
}

TEST(StripAnsi, Cases) {
  struct Case {
    const char* input;
    const char* output;
  };
  const Case cases[] = {
      {"\x1b[1;31mword\x1b[0m", "word"},
      {"plain text\r\n", "plain text\r\n"},
      // The progress line keeps its carriage returns; only the erase goes.
      {"\x1b[2K\r[3/9] a.txt\r", "\r[3/9] a.txt\r"},
      // No final byte: the ESC and everything after it are dropped.
      {"keep\x1b[12;", "keep"},
      {"keep\x1b[", "keep"},
      // A lone ESC, or one not followed by '[', is text.
      {"end\x1b", "end\x1b"},
      {"\x1b]title", "\x1b]title"},
      // Bytes of 0x80 and up inside a sequence go with it; '@' ends one.
      {"a\x1b[\xc3\xa9@b", "ab"},
      {"a\x1b[ ~b", "ab"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.output, stripped(c.input)) << c.input;
}

// Standard output is redirected by the capture; stdout_is_tty stays false.
std::string printed_to_stdout(const std::string& message) {
  testing::internal::CaptureStdout();
  int written = print_out("%s", message.c_str());
  fflush(stdout);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(static_cast<int>(out.size()), written);
  return out;
}

TEST(PrintOut, MessagesAroundTheStackBufferSizeArriveWholeAndStripped) {
  for (size_t length : {4095u, 4096u, 10000u}) {
    std::string body(length - 8, 'x');
    std::string message = "\x1b[1m" + body + "\x1b[0m";
    ASSERT_EQ(length, message.size());
    EXPECT_EQ(body, printed_to_stdout(message)) << length;
  }
}

TEST(PrintTo, OtherStreamsKeepEscapes) {
  FILE* file = tmpfile();
  ASSERT_NE(nullptr, file);
  int written = print_to(file, "%s,%zu,%lld\n", "\x1b[32mok\x1b[0m", size_t{7}, -5LL);
  rewind(file);
  char buffer[64] = {};
  size_t n = fread(buffer, 1, sizeof buffer - 1, file);
  fclose(file);
  EXPECT_EQ(std::string("\x1b[32mok\x1b[0m,7,-5\n"), std::string(buffer, n));
  EXPECT_EQ(static_cast<int>(n), written);
}

}  // namespace
