// The spool folder shared by the raw-document calls and the spooler service: for each job a
// data file ROOT/spool/NNNNNNNN.SPL with the document's bytes and a shadow file NNNNNNNN.SHD
// with its record (printer, port, name, state, counts, error), replaced whole at every change.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/root.h"
#include "spooler/spooler.h"

namespace platform::spooler {

// The spooler service's window: posting kWakeMessage to it says that a job was queued.
inline constexpr std::string_view kServiceClass = "QVSpooler";
inline constexpr std::string_view kServiceTitle = "Print Spooler";
inline constexpr uint32_t kWakeMessage = 0x0400 + 1;  // WM_USER + 1

std::filesystem::path spoolDir(const Root& root);
std::filesystem::path spoolDataFile(const Root& root, uint32_t id);
std::filesystem::path spoolShadowFile(const Root& root, uint32_t id);

// Creates ROOT/spool (mode 0700).
bool ensureSpoolDir(const Root& root, std::string* error);
// The next job id (1, 2, ...; kept in ROOT/spool/next-job under a lock; never 0).
uint32_t takeJobId(const Root& root, std::string* error);

bool writeJob(const Root& root, const JobInfo& job, std::string* error);
std::optional<JobInfo> readJob(const Root& root, uint32_t id);
// The ids of every job with a shadow file, lowest first.
std::vector<uint32_t> listJobs(const Root& root);
// Removes the job's data file (the shadow file stays as the job's record when keepRecord).
void removeJobFiles(const Root& root, uint32_t id, bool keepRecord);

// The delete mark of a job being printed: ROOT/spool/NNNNNNNN.DEL.
std::filesystem::path spoolDeleteMark(const Root& root, uint32_t id);

std::optional<JobState> jobStateFromName(const std::string& name);

}  // namespace platform::spooler
