// The qvox32 program with job files: runs each file as one job, in order,
// in one interpreter; `-` is standard input read to its end as one job. Job
// output goes to standard output, the debug console to standard error when
// "Debug Output" is on, and a line per job on standard error tells what the
// job printed or why it failed.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "device/page_device.h"
#include "device/page_files.h"

namespace host {

// The language of the job files: told by their first byte (ESC: PCL), or
// forced by --pcl or --ps.
enum class Language { detect, pcl, postscript };

struct ProgramOptions {
  std::optional<std::string> root;       // --root
  device::DeviceOptions device;          // --out, --format, --resolution
  device::PageFileOptions pages;         // --output, --overwrite, --pages
  bool quiet = false;                    // -q: no summary lines
  Language language = Language::detect;  // --pcl, --ps
  std::optional<int> languageLevel;      // --language-level: instead of the root's languagelevel
  std::vector<std::string> jobs;         // the job files; "-" standard input
};

// Exit status: 0 when every job ran without error; 1 when a job file could
// not be read, a job ended in a PostScript error or its pages could not be
// written, or the program could not start.
int runProgram(const ProgramOptions& options);

}  // namespace host
