// Where the printed pages of a run go: the folder and the names of the
// page images, which pages of each job are written, and what each job
// wrote. The simulated engine asks for the next name as it prints a page.
#pragma once

#include <climits>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace device {

struct PageFileOptions {
  std::string folder;             // the folder of "page-NNNN.png" names (when no pattern is given)
  std::string pattern;            // a name with one printf-style number ("out/doc-%03d.png"), a name without
                                  // one (one page only), or "-": standard output
  bool overwrite = false;         // number from 1 and replace files; else never replace one
  int first = 1, last = INT_MAX;  // the pages of each job that are written, counted from 1
};

// A pattern takes at most one integer conversion (%d, %i or %u with flags
// and a width, e.g. %03d) and %% for a percent sign. False with the reason.
bool checkPagePattern(const std::string& pattern, std::string* error);
// The pattern with n in place of its number.
std::string formatPagePattern(const std::string& pattern, int n);

class PageFiles {
 public:
  explicit PageFiles(PageFileOptions options) : options_(std::move(options)) {}

  const PageFileOptions& options() const { return options_; }
  bool toStdout() const { return options_.pattern == "-"; }
  // A new job: its pages are counted from 1 for the page range.
  void startJob();
  // The file of the next printed page; empty when the page is outside the
  // range. Without overwrite, numbers whose file exists are passed over,
  // so a run continues after the pages of an earlier one.
  std::filesystem::path next(bool pbm);
  // The files handed out since the job started, in order ("-" for pages
  // sent to standard output).
  std::vector<std::string> jobFiles() const;
  // The pages the job printed, written or not.
  int jobPages() const;
  // A name without a number holds one page: the pages after it that had no
  // place, over the run.
  int unnamedPages() const;
  // After a run with overwrite: removes the pages an earlier run left with
  // numbers after this run's last (page-0003.png when this run wrote two),
  // and returns their names.
  std::vector<std::string> removeLaterPages();

 private:
  std::filesystem::path nameFor(int n, bool pbm) const;
  bool singleFile() const;

  mutable std::mutex mutex_;
  PageFileOptions options_;
  int number_ = 0;   // the last number used
  int inJob_ = 0;    // pages printed in this job
  int unnamed_ = 0;  // pages a single-file name had no room for
  std::vector<std::string> files_;
};

}  // namespace device
