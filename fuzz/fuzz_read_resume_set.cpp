// read_resume_set on arbitrary files. The file is first mended (an unfinished
// last line cut off, or an unfinished header completed); the keys must then
// be those of a plain reading of the mended bytes: reads of at most 8191
// bytes ending after a line feed, the first skipped, the first field of each
// taken with its quoting and guard apostrophe undone.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "analysis/csv.h"
#include "batch/batch.h"
#include "fuzz_support.h"

namespace {

constexpr size_t KEY_MAX = 4096;
constexpr size_t READ_MAX = 8191;

std::string mended(std::string bytes) {
  const size_t last_line_feed = bytes.rfind('\n');
  if (last_line_feed != std::string::npos) {
    bytes.resize(last_line_feed + 1);
    return bytes;
  }
  const std::string_view header = CSV_HEADER;
  if (bytes.size() < header.size() && header.substr(0, bytes.size()) == bytes) return std::string(header);
  return bytes;
}

bool guarded(char c) { return c == '\t' || c == '\r' || c == '+' || c == '-' || c == '=' || c == '@'; }

// A read ends at its first NUL for the parser, as C strings do: a file name
// never holds one, so such a line is no row the writer made.
std::string first_field(std::string_view read) {
  read = read.substr(0, std::min(read.size(), read.find('\0')));
  std::string field;
  if (!read.empty() && read[0] == '"') {
    for (size_t k = 1; k < read.size() && field.size() < KEY_MAX;) {
      if (read[k] == '"') {
        if (k + 1 >= read.size() || read[k + 1] != '"') break;
        field += '"';
        k += 2;
        continue;
      }
      if (read[k] == '\n' || read[k] == '\r') break;
      field += read[k++];
    }
  } else {
    for (size_t k = 0; k < read.size() && field.size() < KEY_MAX; ++k) {
      if (read[k] == '\n' || read[k] == '\r' || read[k] == ',') break;
      field += read[k];
    }
  }
  if (field.size() > 1 && field[0] == '\'' && guarded(field[1])) field.erase(0, 1);
  return field;
}

ResumeSet reference_keys(const std::string& bytes) {
  ResumeSet keys;
  bool header = true;
  for (size_t at = 0; at < bytes.size();) {
    size_t length = std::min(READ_MAX, bytes.size() - at);
    const size_t line_feed = bytes.find('\n', at);
    if (line_feed != std::string::npos && line_feed - at < length) length = line_feed - at + 1;
    const std::string_view read(bytes.data() + at, length);
    at += length;
    if (header) {
      header = false;
      continue;
    }
    std::string field = first_field(read);
    if (!field.empty()) keys.insert(std::move(field));
  }
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = fuzz::write_memory_file(data, size);
  ResumeSet keys;
  read_resume_set(path, keys);
  const std::string after = fuzz::read_memory_file();
  FUZZ_CHECK(after == mended(std::string(reinterpret_cast<const char*>(data), size)));
  for (const std::string& key : keys) FUZZ_CHECK(!key.empty() && key.size() <= KEY_MAX);
  FUZZ_CHECK(keys == reference_keys(after));
  return 0;
}
