/*
 * Decides the file of each printed page and keeps the job's records under one mutex. next counts
 * every page of the job against the page range. It then hands out standard output, the single
 * named file for the first page only, or the next numbered name, skipping existing files unless
 * overwrite is set. startJob clears the job's count and file list but not the last number, so
 * numbering runs on across the jobs of a run.
 */
#include "device/page_files.h"

#include <cstdio>

namespace device {

namespace {

// The conversion of a pattern: where it starts and its length (0: none).
struct Conversion {
  size_t at = std::string::npos, length = 0;
  int count = 0;
  bool bad = false;
};

// Skips %% and keeps the last conversion it finds: optional flags, at most two width digits, then
// d, i or u. For example, "doc-%03d.png" gives at 4, length 4 and count 1, while "%5.2d" or a
// trailing "%" is bad.
Conversion findConversion(const std::string& p) {
  Conversion c;
  for (size_t i = 0; i < p.size(); ++i) {
    if (p[i] != '%') continue;
    if (i + 1 < p.size() && p[i + 1] == '%') {
      ++i;
      continue;
    }
    size_t j = i + 1;
    while (j < p.size() && (p[j] == '-' || p[j] == '0' || p[j] == '+' || p[j] == ' ')) ++j;
    size_t digits = 0;
    while (j < p.size() && p[j] >= '0' && p[j] <= '9') ++j, ++digits;
    if (j >= p.size() || (p[j] != 'd' && p[j] != 'i' && p[j] != 'u') || digits > 2) {
      c.bad = true;
      return c;
    }
    ++c.count;
    c.at = i;
    c.length = j + 1 - i;
    i = j;
  }
  return c;
}

// Collapses each %% into one %, so "100%%" becomes "100%".
std::string unescapePercent(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    out += s[i];
    if (s[i] == '%' && i + 1 < s.size() && s[i + 1] == '%') ++i;
  }
  return out;
}

}  // namespace

bool checkPagePattern(const std::string& pattern, std::string* error) {
  if (pattern == "-") return true;
  const Conversion c = findConversion(pattern);
  if (c.bad || c.count > 1) {
    *error =
        "--output takes one file name, or names with one page number such as %d or %03d (and %% for a "
        "percent sign), not " +
        pattern;
    return false;
  }
  return true;
}

std::string formatPagePattern(const std::string& pattern, int n) {
  const Conversion c = findConversion(pattern);
  // Without exactly one good conversion, n is ignored. "out/doc-%03d.png" with 7 gives
  // "out/doc-007.png".
  if (c.bad || c.count != 1) return unescapePercent(pattern);
  // Only the checked conversion goes to snprintf, never the user's text.
  char number[48];
  std::snprintf(number, sizeof number, pattern.substr(c.at, c.length).c_str(), n);
  return unescapePercent(pattern.substr(0, c.at)) + number + unescapePercent(pattern.substr(c.at + c.length));
}

void PageFiles::startJob() {
  std::lock_guard lock(mutex_);
  inJob_ = 0;
  files_.clear();
}

std::filesystem::path PageFiles::nameFor(int n, bool pbm) const {
  // A pattern decides the whole name and pbm is ignored. Without one, 12 gives "page-0012.png" in
  // the folder.
  if (!options_.pattern.empty()) return formatPagePattern(options_.pattern, n);
  char name[32];
  std::snprintf(name, sizeof name, "page-%04d.%s", n, pbm ? "pbm" : "png");
  return std::filesystem::path(options_.folder) / name;
}

std::filesystem::path PageFiles::next(bool pbm) {
  std::lock_guard lock(mutex_);
  // The page is counted before the range check, so pages outside the range still show in jobPages.
  ++inJob_;
  if (inJob_ < options_.first || inJob_ > options_.last) return {};
  if (toStdout()) {
    files_.push_back("-");
    return "-";
  }
  if (singleFile()) {
    // One name holds one page: the first of the run.
    if (number_++ > 0) {
      ++unnamed_;
      return {};
    }
    files_.push_back(formatPagePattern(options_.pattern, 1));
    return files_.back();
  }
  std::filesystem::path path;
  // Bounded: a folder cannot hold more pages than numbers there are.
  for (int tries = 0; tries < 1000000 && number_ < INT_MAX; ++tries) {
    path = nameFor(++number_, pbm);
    std::error_code ec;
    // A failed existence check counts as no file. With overwrite the first try is taken, so
    // numbers follow on from number_ + 1.
    if (options_.overwrite || !std::filesystem::exists(path, ec)) break;
  }
  files_.push_back(path.string());
  return path;
}

bool PageFiles::singleFile() const {
  // Reads only the options and takes no lock of its own, so the locked methods can call it.
  return !options_.pattern.empty() && !toStdout() && findConversion(options_.pattern).count == 0;
}

int PageFiles::jobPages() const {
  std::lock_guard lock(mutex_);
  return inJob_;
}

int PageFiles::unnamedPages() const {
  std::lock_guard lock(mutex_);
  return unnamed_;
}

std::vector<std::string> PageFiles::removeLaterPages() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> removed;
  if (singleFile() || toStdout()) return removed;
  // The numbers after the last one used, as long as one of them is there.
  for (int n = number_ + 1; n < INT_MAX; ++n) {
    bool found = false;
    for (bool pbm : {false, true}) {
      const std::filesystem::path path = nameFor(n, pbm);
      std::error_code ec;
      if (std::filesystem::is_regular_file(path, ec) && std::filesystem::remove(path, ec)) {
        removed.push_back(path.string());
        found = true;
      }
    }
    // The first number with neither a png nor a pbm file ends the sweep. With number_ 2 and files
    // 3, 4 and 6 left, 3 and 4 are removed and 6 stays.
    if (!found) break;
  }
  return removed;
}

std::vector<std::string> PageFiles::jobFiles() const {
  std::lock_guard lock(mutex_);
  return files_;
}

}  // namespace device
