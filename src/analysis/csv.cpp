// The CSV row and the file-name escaping. Rows are flushed one by one so that
// an interrupted batch keeps every row written before the interruption.
#include "analysis/csv.h"

#include <cerrno>
#include <cstring>

#include "core/output.h"

std::string csv_escape_filename(const std::string& name) {
  std::string field;
  field.reserve(name.size() + 3);
  if (!name.empty()) {
    char first = name[0];
    // A spreadsheet reads a cell that starts with one of these as a formula.
    if (first == '\t' || first == '\r' || first == '+' || first == '-' || first == '=' || first == '@')
      field.push_back('\'');
  }
  field += name;
  if (field.find_first_of("\n\r\",") == std::string::npos) return field;
  std::string quoted;
  quoted.reserve(field.size() + 8);
  quoted.push_back('"');
  for (char c : field) {
    if (c == '"') quoted.push_back('"');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  return quoted;
}

bool write_csv_row(FILE* stream, const FileResult& result, float threshold, const std::string& csv_path) {
  const std::string name = csv_escape_filename(result.filename);
  int written = print_to(stream, "%s,%s,%.4f,%d,%.4f,%.4f,%.4f,%.4f,%.4f,%d,%d,%zu\n", name.c_str(),
                         result.final_score >= threshold ? "AI" : "HUMAN",
                         static_cast<double>(result.final_score), result.onnx_used ? 1 : 0,
                         static_cast<double>(result.onnx_min), static_cast<double>(result.onnx_mean),
                         static_cast<double>(result.onnx_max), static_cast<double>(result.onnx_weighted),
                         static_cast<double>(result.stat_score), result.word_count, result.sentence_count,
                         result.chunks.size());
  int write_errno = errno;
  if (written >= 0 && fflush(stream) == 0) return true;
  if (written >= 0) write_errno = errno;
  // A row that never reaches the disk is lost data: say so, and let the run's
  // exit status show it.
  print_to(stderr, "[err ] CSV row lost for %s: cannot write %s: %s\n", result.filename.c_str(),
           csv_path.c_str(), strerror(write_errno));
  clearerr(stream);
  return false;
}
