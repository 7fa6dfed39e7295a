// Runs the real qvox32 program on a PostScript text and returns what it
// wrote to standard output.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qvtest {

struct RunResult {
  std::string out;  // standard output
  std::string err;  // standard error
  int status = -1;  // exit status, or -1 when it did not exit normally
};

// Runs `qvox32 args` in the folder dir (which stays) with input on
// standard input; no --root is added.
RunResult runQvoxIn(const std::string& dir, const std::vector<std::string>& args, std::string_view input = {});

// Runs `qvox32 [args] -` with input on standard input.
RunResult runQvox(std::string_view input, const std::vector<std::string>& args = {});
// Standard output of a run (the common case).
inline std::string ps(std::string_view input) { return runQvox(input).out; }

// One end-to-end case: PostScript in, exact standard output expected.
struct PsCase {
  std::string input;
  std::string expected;
};

// Runs body under stopped and reports the error name, or "no error".
std::string caught(const std::string& body);

// The report and flushing line that end a job after an error.
inline constexpr const char* kFlushLine = "!Flushing: rest of job (to end-of-file) will be ignored ]%%\n";

// Runs several jobs in one process: each text is written to a file of its
// own and the files are given in order, so that what one job leaves (after
// exitserver) is seen by the next. The text "-" stands for standard input,
// which holds input.
RunResult runQvoxJobs(const std::vector<std::string>& jobs, std::string_view input = {},
                      const std::vector<std::string>& args = {});

// As runQvoxJobs, with the system root given (kept afterwards): for tests
// that put files and settings into the root first.
RunResult runQvoxJobsIn(const std::string& root, const std::vector<std::string>& jobs, std::string_view input = {},
                        const std::vector<std::string>& args = {});

}  // namespace qvtest
