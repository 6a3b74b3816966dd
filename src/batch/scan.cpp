// The directory scan behind a batch: which entries are candidates, how their
// path strings are formed (input_path as typed, joined by std::filesystem's
// rule, which adds the platform's preferred separator, a slash or on Windows a
// backslash, only after a part that does not already end in a separator) and
// their byte-wise order. A scan that fails keeps what it found and says so once.
#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "batch/batch.h"
#include "core/output.h"
#include "intake/document.h"
#include "intake/open_file.h"

namespace fs = std::filesystem;

namespace {

// What the entry is by its own status; a symbolic link is never followed,
// neither to a file nor into a directory.
struct EntryCheck {
  bool is_link = false;
  bool is_directory = false;  // a real directory, which recursion descends into
  bool unexamined = false;    // its status could not be read: never descended into
};

EntryCheck check_entry(const fs::directory_entry& entry, std::vector<std::string>& candidates) {
  EntryCheck check;
  std::error_code ec;
  const fs::file_status own = entry.symlink_status(ec);
  if (ec) {
    // An entry that vanished since it was listed is simply gone, and one
    // behind a directory without search permission is passed over like that
    // directory; any other failure (a path longer than the system takes, for
    // one) would drop a file from the batch without a word.
    if (ec != std::errc::no_such_file_or_directory && ec != std::errc::permission_denied) {
      print_to(stderr, "[warn] Cannot examine %s: %s; skipped\n", utf8_from_fs_path(entry.path()).c_str(),
               ec.message().c_str());
    }
    check.unexamined = true;
    return check;
  }
  if (fs::is_symlink(own)) {
    check.is_link = true;
    return check;
  }
  check.is_directory = fs::is_directory(own);
  const bool regular = entry.is_regular_file(ec);
  if (ec || !regular) return check;
  std::string path = utf8_from_fs_path(entry.path());
  if (doc_kind_from_path(path.c_str()) == DocKind::Unknown) return check;
  candidates.push_back(std::move(path));
  return check;
}

// Without this line a directory that cannot be read looked exactly like an
// empty one: "Found 0" and nothing else.
void warn_unreadable(const std::string& directory, const std::error_code& ec) {
  print_to(stderr, "[warn] Cannot read directory %s: %s\n", directory.c_str(), ec.message().c_str());
}

void warn_stopped(const std::string& directory, const std::error_code& ec) {
  print_to(stderr, "[warn] Directory scan stopped early in %s: %s; the batch is incomplete\n",
           directory.c_str(), ec.message().c_str());
}

void scan_plain(const std::string& input_path, std::vector<std::string>& candidates) {
  std::error_code ec;
  fs::directory_iterator it(fs_path_from_utf8(input_path), ec);
  if (ec) {
    warn_unreadable(input_path, ec);
    return;
  }
  const fs::directory_iterator end;
  while (it != end) {
    check_entry(*it, candidates);
    it.increment(ec);
    if (ec) {
      warn_stopped(input_path, ec);
      return;
    }
  }
}

void scan_recursive(const std::string& input_path, std::vector<std::string>& candidates) {
  std::error_code ec;
  // skip_permission_denied also covers the top directory, which would then
  // pass for an empty one; a plain open first tells the two apart.
  {
    fs::directory_iterator probe(fs_path_from_utf8(input_path), ec);
    if (ec) {
      warn_unreadable(input_path, ec);
      return;
    }
  }
  fs::recursive_directory_iterator it(fs_path_from_utf8(input_path), fs::directory_options::skip_permission_denied,
                                      ec);
  if (ec) {
    warn_unreadable(input_path, ec);
    return;
  }
  const fs::recursive_directory_iterator end;
  while (it != end) {
    const EntryCheck check = check_entry(*it, candidates);
    if (check.is_link || check.unexamined) it.disable_recursion_pending();
    // The advance opens the entry itself when it descends into it, otherwise
    // it reads on in the entry's own directory; a failure resets the iterator,
    // so the place is kept beforehand for the warning.
    const bool descending = check.is_directory && it.recursion_pending();
    const int depth = it.depth();
    const fs::path entry_path = it->path();
    it.increment(ec);
    if (ec) {
      std::string where = descending ? utf8_from_fs_path(entry_path)
                          : depth == 0 ? input_path
                                       : utf8_from_fs_path(entry_path.parent_path());
      warn_stopped(where, ec);
      return;
    }
  }
}

}  // namespace

std::vector<std::string> collect_candidates(const std::string& input_path, bool recursive) {
  std::vector<std::string> candidates;
  if (recursive) {
    scan_recursive(input_path, candidates);
  } else {
    scan_plain(input_path, candidates);
  }
  // std::string compares through char_traits<char>, which orders bytes as
  // unsigned values, a prefix first: the order the batch promises, whatever
  // order the file system returned.
  std::sort(candidates.begin(), candidates.end());
  return candidates;
}
