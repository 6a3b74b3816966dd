// Reading the resume set back from a CSV results file: the first field of
// every line after the header, with the CSV quoting and the spreadsheet guard
// apostrophe undone, so that each key equals the path analyze_file was given.
// Keys are at most RESUME_KEY_MAX bytes; the set holds each key once. Only
// whole lines are read: an unfinished last row is cut off beforehand.
#include <cstdio>
#include <string>

#include "batch/batch.h"
#include "core/output.h"
#include "intake/open_file.h"

namespace {

// Longer file names keep only this prefix, so they are never matched and are
// analysed again: a repeat, never a loss.
constexpr size_t RESUME_KEY_MAX = 4096;

// One fgets call returns at most 8191 bytes; the rest of a longer line comes
// with the next call and is read as a line of its own.
constexpr int RESUME_LINE_BUFFER = 8192;

// A quoted field ends at a lone double quote, a line end or the end of the
// read; a doubled double quote stands for one.
std::string quoted_field(const char* p) {
  std::string field;
  while (*p && field.size() < RESUME_KEY_MAX) {
    if (*p == '"') {
      if (p[1] != '"') break;
      field += '"';
      p += 2;
      continue;
    }
    if (*p == '\n' || *p == '\r') break;
    field += *p++;
  }
  return field;
}

std::string unquoted_field(const char* p) {
  std::string field;
  while (*p && *p != '\n' && *p != '\r' && *p != ',' && field.size() < RESUME_KEY_MAX) field += *p++;
  return field;
}

// The writer puts an apostrophe before a name that begins with one of these
// bytes so that a spreadsheet does not read the name as a formula.
bool is_guarded_byte(char c) {
  return c == '\t' || c == '\r' || c == '+' || c == '-' || c == '=' || c == '@';
}

}  // namespace

void read_resume_set(const std::string& resume_path, ResumeSet& set) {
  // Before the first read: the name of a row cut short would otherwise count
  // as done, and the next row appended would run on from the cut, its own name
  // lost to every later resume, so that file would get a row on every run.
  mend_interrupted_tail(resume_path);
  FILE* file = open_utf8(resume_path.c_str(), "rb");
  if (!file) return;  // a first run with --resume on a new file starts from nothing

  char line[RESUME_LINE_BUFFER];
  bool header = true;
  while (fgets(line, RESUME_LINE_BUFFER, file)) {
    if (header) {
      header = false;
      continue;
    }
    std::string field = line[0] == '"' ? quoted_field(line + 1) : unquoted_field(line);
    if (field.size() > 1 && field[0] == '\'' && is_guarded_byte(field[1])) field.erase(0, 1);
    if (!field.empty()) set.insert(std::move(field));
  }
  fclose(file);
  print_to(stderr, "[resume] %zu paths in resume set\n", set.size());
}
