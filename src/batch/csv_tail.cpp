// Repairing the end of a CSV results file that an interrupted run left inside
// a line. Rows are appended one at a time and flushed, so a kill can only cut
// the last line short: every byte up to the last line feed is whole, and what
// follows it is an unfinished row, or an unfinished header when the file holds
// no line feed at all.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "analysis/csv.h"
#include "batch/batch.h"
#include "core/output.h"
#include "intake/open_file.h"

namespace fs = std::filesystem;

namespace {

struct FileEnd {
  long long size = 0;
  long long complete_end = 0;  // just past the last line feed; 0 when there is none
  std::string head;            // the first bytes, as many as the header has
};

// One forward pass in large blocks: exact whatever the file holds (a row cut
// by a power loss may end in NUL bytes, which line reads would miscount), and
// cheap next to the line-by-line read that follows it.
bool measure(FILE* file, FileEnd& end) {
  const size_t header_length = strlen(CSV_HEADER);
  char block[65536];
  size_t count;
  while ((count = fread(block, 1, sizeof block, file)) > 0) {
    if (end.head.size() < header_length) end.head.append(block, std::min(count, header_length - end.head.size()));
    for (size_t i = count; i > 0; --i) {
      if (block[i - 1] == '\n') {
        end.complete_end = end.size + static_cast<long long>(i);
        break;
      }
    }
    end.size += static_cast<long long>(count);
  }
  return !ferror(file);
}

void cut_unfinished_row(const std::string& csv_path, const FileEnd& end) {
  std::error_code ec;
  fs::resize_file(fs_path_from_utf8(csv_path), static_cast<std::uintmax_t>(end.complete_end), ec);
  if (ec) {
    print_to(stderr, "[warn] Cannot remove the incomplete last row of %s: %s\n", csv_path.c_str(),
             ec.message().c_str());
    return;
  }
  print_to(stderr, "[warn] Removed the incomplete last row of %s (%lld bytes, cut off by an interrupted run)\n",
           csv_path.c_str(), end.size - end.complete_end);
}

// Appending the missing part rather than rewriting: a second interruption
// leaves a shorter prefix of the header again, never less than was there.
void complete_header(const std::string& csv_path, const FileEnd& end) {
  const size_t header_length = strlen(CSV_HEADER);
  FILE* file = open_utf8(csv_path.c_str(), "ab");
  bool written = file && print_to(file, "%s", CSV_HEADER + end.head.size()) >= 0 && fflush(file) == 0;
  const int error = errno;
  if (file) fclose(file);
  if (!written) {
    print_to(stderr, "[warn] Cannot complete the header line of %s: %s\n", csv_path.c_str(), strerror(error));
    return;
  }
  print_to(stderr, "[warn] Completed the header line of %s (%zu of %zu bytes were there)\n", csv_path.c_str(),
           end.head.size(), header_length);
}

}  // namespace

void mend_interrupted_tail(const std::string& csv_path) {
  // Devices and pipes have no end to mend, and a missing file nothing to keep.
  std::error_code ec;
  if (!fs::is_regular_file(fs_path_from_utf8(csv_path), ec)) return;
  FILE* file = open_utf8(csv_path.c_str(), "rb");
  if (!file) return;
  FileEnd end;
  const bool measured = measure(file, end);
  fclose(file);
  if (!measured || (end.size > 0 && end.complete_end == end.size)) return;

  if (end.complete_end > 0) {
    cut_unfinished_row(csv_path, end);
    return;
  }
  // No line feed at all. Only a beginning of our own header is completed: any
  // other text is not a file this program started, and is left as it is.
  if (static_cast<size_t>(end.size) != end.head.size() || end.head.size() >= strlen(CSV_HEADER) ||
      memcmp(end.head.data(), CSV_HEADER, end.head.size()) != 0)
    return;
  complete_header(csv_path, end);
}
