// A file name written by write_csv_row (through csv_escape_filename) and read
// back by read_resume_set must come back as exactly that key. Names a file
// system cannot hold (empty, or holding NUL) are not tried. Not recognised,
// by the reading rules: names holding a line feed or a carriage return (both
// end a quoted field), names beginning with an apostrophe and one of the six
// guarded bytes (the reader takes the apostrophe for the writer's guard),
// names longer than 4096 bytes (keys keep only that prefix) and 4096-byte
// names that get the guard apostrophe (the limit counts the field before the
// guard comes off), and names whose written field (its closing quote aside)
// does not fit in one 8191-byte read (only the first read of a long line
// belongs to its row; the rest is read as a line of its own and may give
// keys too).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "analysis/csv.h"
#include "batch/batch.h"
#include "core/file_result.h"
#include "fuzz_support.h"

namespace {

bool guarded(char c) { return c == '\t' || c == '\r' || c == '+' || c == '-' || c == '=' || c == '@'; }

bool recognisable(const std::string& name, const std::string& field) {
  if (name.find_first_of("\n\r") != std::string::npos) return false;
  if (name.size() > 1 && name[0] == '\'' && guarded(name[1])) return false;
  if (name.size() + (guarded(name[0]) ? 1 : 0) > 4096) return false;
  // The end of the read ends a quoted field too, so the closing quote may
  // be the first byte past it; the field's own bytes must all be inside.
  return field.size() <= 8191 + (field[0] == '"' ? 1 : 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string name(reinterpret_cast<const char*>(data), size);
  if (name.empty() || name.find('\0') != std::string::npos) return 0;

  char* buffer = nullptr;
  size_t length = 0;
  FILE* stream = open_memstream(&buffer, &length);
  if (!stream) abort();
  fputs(CSV_HEADER, stream);
  FileResult result;
  result.filename = name;
  result.final_score = 0.75f;
  FUZZ_CHECK(write_csv_row(stream, result, 0.5f, "fuzz.csv"));
  fclose(stream);
  const std::string& path = fuzz::write_memory_file(reinterpret_cast<const uint8_t*>(buffer), length);
  free(buffer);

  ResumeSet keys;
  read_resume_set(path, keys);
  const std::string field = csv_escape_filename(name);
  if (recognisable(name, field)) {
    FUZZ_CHECK(keys.count(name) == 1);
    if (length - strlen(CSV_HEADER) <= 8191) FUZZ_CHECK(keys.size() == 1);
  } else {
    FUZZ_CHECK(keys.count(name) == 0);
  }
  return 0;
}
