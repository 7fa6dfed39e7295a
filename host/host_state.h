// What the background host tells other programs about itself: a state file
// ROOT/run/qvox32.host (process, ready and busy, jobs waiting and done, the
// pages printed and where they go) rewritten at every change, and a job
// record file ROOT/run/qvox32.jobs with one line per job notification
// served. The control command reads both to follow the jobs it sends.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/root.h"

namespace host {

struct HostState {
  long pid = 0;
  bool ready = false;
  bool busy = false;
  uint32_t queued = 0;    // notifications waiting behind the running job
  uint64_t jobs = 0;      // notifications served (run or dropped)
  std::string outputDir;  // where the page images go; empty: nowhere
  std::string format;     // "png" or "pbm"
  uint64_t lengths = 0;   // end-of-job messages taken: a sender sees its end acknowledged
  uint32_t jobPages = 0;  // pages the running job has printed so far
};

// One served notification.
struct JobRecord {
  long pid = 0;                    // the host that served it
  uint64_t sequence = 0;           // 1 for the first job of the process
  int type = 0;                    // the job type of the notification
  bool ran = false;                // false: the type was refused and the job dropped
  std::string error;               // a job that ran and failed: why ("typecheck"); "" when it did not fail
  std::string command;             // the failed job's offending command ("<<"); "" when none
  uint64_t bytes = 0;              // job bytes read (dropped jobs: discarded)
  std::vector<std::string> pages;  // page images the job wrote, in the output folder
};

std::filesystem::path hostStateFile(const platform::Root& root);
std::filesystem::path jobRecordFile(const platform::Root& root);

// Writes the state file through a temporary file renamed into place.
bool writeHostState(const platform::Root& root, const HostState& state);
// nullopt when there is no readable state file.
std::optional<HostState> readHostState(const platform::Root& root);
void removeHostState(const platform::Root& root);

bool appendJobRecord(const platform::Root& root, const JobRecord& record);
// Every well-formed record, oldest first.
std::vector<JobRecord> readJobRecords(const platform::Root& root);

std::string formatJobRecord(const JobRecord& record);
std::optional<JobRecord> parseJobRecord(const std::string& line);

}  // namespace host
