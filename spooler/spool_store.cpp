/*
 * Keeps the spool folder shared by the printing calls and the service. It turns a job id into
 * eight-digit names for the data, shadow and delete-mark files, and hands out job ids from a
 * counter file read and rewritten under a lock. It stores a job's record as key=value lines in its
 * shadow file. The printing calls create jobs with takeJobId and writeJob. The service finds jobs
 * with listJobs, reads them with readJob, and calls removeJobFiles when a job ends, keeping only
 * its record. Each writeJob replaces the whole shadow file through replaceFile.
 */
#include "spooler/spool_store.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <system_error>

#include "platform/file_store.h"
#include "platform/state_file.h"

namespace platform::spooler {

namespace fs = std::filesystem;

namespace {

// Limit readJob passes to readFile for a shadow file; any result other than ok makes the job
// unknown.
constexpr size_t kShadowLimit = 64 * 1024;

// Zero-pads to eight decimal digits, e.g. 42 becomes "00000042", so the names sort in id order and
// listJobs can recognise them.
std::string jobStem(uint32_t id) {
  char name[16];
  std::snprintf(name, sizeof name, "%08u", id);
  return name;
}

// A record value stays on its line: control characters become blanks.
std::string oneLine(std::string_view text) {
  std::string out(text);
  // The unsigned comparison leaves bytes 0x80 and above unchanged. Only bytes below 0x20, newline
  // and tab included, become spaces, so a document name like "a\nstate=printed" cannot add a key
  // to the record.
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  return out;
}

}  // namespace

// These are the names written on the state= line, and jobStateFromName maps them back, so a new
// state needs a case here to round-trip.
const char* toString(JobState state) {
  switch (state) {
    case JobState::spooling: return "spooling";
    case JobState::queued: return "queued";
    case JobState::printing: return "printing";
    case JobState::printed: return "printed";
    case JobState::failed: return "failed";
    case JobState::deleted: return "deleted";
  }
  // Reached only for a value outside the six enumerators; jobStateFromName never accepts "?".
  return "?";
}

// Inverts toString by trying each state in turn. The match is case-sensitive, so "Queued" gives
// nullopt and readJob then rejects the record.
std::optional<JobState> jobStateFromName(const std::string& name) {
  for (JobState s : {JobState::spooling, JobState::queued, JobState::printing, JobState::printed, JobState::failed,
                     JobState::deleted})
    if (name == toString(s)) return s;
  return std::nullopt;
}

fs::path spoolDir(const Root& root) { return root.dir / "spool"; }
// All per-job files share the stem; job 7 gives 00000007.SPL, 00000007.SHD and 00000007.DEL in
// ROOT/spool.
fs::path spoolDataFile(const Root& root, uint32_t id) { return spoolDir(root) / (jobStem(id) + ".SPL"); }
fs::path spoolShadowFile(const Root& root, uint32_t id) { return spoolDir(root) / (jobStem(id) + ".SHD"); }

fs::path spoolDeleteMark(const Root& root, uint32_t id) { return spoolDir(root) / (jobStem(id) + ".DEL"); }

bool ensureSpoolDir(const Root& root, std::string* error) {
  std::error_code ec;
  fs::create_directories(spoolDir(root), ec);
  if (ec) {
    if (error) *error = "cannot create " + spoolDir(root).string() + ": " + ec.message();
    return false;
  }
  ::chmod(spoolDir(root).c_str(), 0700);
  return true;
}

// Returns 0 on any failure, with the error filled in by the callee; real ids start at 1, so 0 is
// never a job.
uint32_t takeJobId(const Root& root, std::string* error) {
  if (!ensureSpoolDir(root, error)) return 0;
  const fs::path counter = spoolDir(root) / "next-job";
  // The lock object lives until the function returns, covering both the read and the rewrite of
  // the counter.
  auto lock = FileLock::acquire(counter, true, error);
  if (!lock) return 0;
  std::string text;
  uint32_t id = 1;
  // A missing, unreadable or unparsable counter leaves id at 1. So do the values 0 and 0xFFFFFFFF.
  if (readFile(counter, 64, text, nullptr) == ReadStatus::ok) {
    unsigned long v = std::strtoul(text.c_str(), nullptr, 10);
    if (v > 0 && v < 0xFFFFFFFFul) id = static_cast<uint32_t>(v);
  }
  // Skip ids whose records are still there (a counter file that was lost).
  for (int tries = 0; tries < 100000 && fs::exists(spoolShadowFile(root, id)); ++tries)
    id = id == 0xFFFFFFFEu ? 1 : id + 1;
  // Wraps from 0xFFFFFFFE back to 1, so 0 and 0xFFFFFFFF are never handed out. E.g. a counter of 5
  // with 00000005.SHD present skips to 6 and stores 7.
  const uint32_t next = id == 0xFFFFFFFEu ? 1 : id + 1;
  // The counter is advanced before the id is returned; if the rewrite fails, 0 is returned and the
  // id is not used.
  if (!replaceFile(counter, std::to_string(next) + "\n", error)) return 0;
  return id;
}

// Writes every field as one key=value line. Free text goes through oneLine, and fault is either
// "printer" or empty. readJob parses exactly these keys.
bool writeJob(const Root& root, const JobInfo& job, std::string* error) {
  std::ostringstream out;
  out << "id=" << job.id << "\n"
      << "state=" << toString(job.state) << "\n"
      << "printer=" << oneLine(job.printer) << "\n"
      << "port=" << oneLine(job.port) << "\n"
      << "document=" << oneLine(job.document) << "\n"
      << "bytes=" << job.bytes << "\n"
      << "sent=" << job.bytesSent << "\n"
      << "error=" << oneLine(job.error) << "\n"
      << "print_ms=" << job.printMs << "\n"
      << "pages=" << job.pages << "\n"
      << "service=" << job.servicePid << "\n"
      << "fault=" << (job.printerFault ? "printer" : "") << "\n";
  return replaceFile(spoolShadowFile(root, job.id), out.str(), error);
}

// Returns nullopt when the shadow file cannot be read, when its id= does not match, or when it has
// no recognised state=. Unknown keys are ignored, and absent fields keep JobInfo's defaults.
std::optional<JobInfo> readJob(const Root& root, uint32_t id) {
  std::string text;
  if (readFile(spoolShadowFile(root, id), kShadowLimit, text, nullptr) != ReadStatus::ok) return std::nullopt;
  JobInfo job;
  bool haveState = false;
  forEachStateValue(text, [&](std::string_view key, std::string_view textValue) {
    const std::string value(textValue);
    if (key == "id")
      job.id = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
    else if (key == "state") {
      auto s = jobStateFromName(value);
      if (s) job.state = *s, haveState = true;
    } else if (key == "printer")
      job.printer = value;
    else if (key == "port")
      job.port = value;
    else if (key == "document")
      job.document = value;
    else if (key == "bytes")
      job.bytes = std::strtoull(value.c_str(), nullptr, 10);
    else if (key == "sent")
      job.bytesSent = std::strtoull(value.c_str(), nullptr, 10);
    else if (key == "error")
      job.error = value;
    else if (key == "print_ms")
      job.printMs = std::strtoull(value.c_str(), nullptr, 10);
    else if (key == "pages")
      job.pages = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
    else if (key == "service")
      job.servicePid = std::strtol(value.c_str(), nullptr, 10);
    else if (key == "fault")
      job.printerFault = value == "printer";
  });
  // A record under another number is rejected; 00000009.SHD that says id=8 reads as no job 9.
  if (job.id != id || !haveState) return std::nullopt;
  return job;
}

std::vector<uint32_t> listJobs(const Root& root) {
  std::vector<uint32_t> ids;
  std::error_code ec;
  // A folder that cannot be opened, or an error while iterating, ends the scan with the ids found
  // so far.
  for (fs::directory_iterator it(spoolDir(root), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Accepts exactly eight digits followed by .SHD, e.g. 00000012.SHD. Data files, delete marks
    // and the next-job counter are skipped.
    if (name.size() != 12 || name.compare(8, 4, ".SHD") != 0) continue;
    if (name.find_first_not_of("0123456789") != 8) continue;
    const unsigned long v = std::strtoul(name.c_str(), nullptr, 10);
    // 00000000.SHD is skipped, since 0 means no job.
    if (v > 0 && v <= 0xFFFFFFFFul) ids.push_back(static_cast<uint32_t>(v));
  }
  // Ascending, so the service prints queued jobs lowest id first, and pruneRecords removes the
  // lowest finished ids first.
  std::sort(ids.begin(), ids.end());
  return ids;
}

// Errors are ignored, including files that are already gone. keepRecord leaves the shadow file, so
// getJob still reports the job's final state.
void removeJobFiles(const Root& root, uint32_t id, bool keepRecord) {
  std::error_code ec;
  fs::remove(spoolDataFile(root, id), ec);
  fs::remove(spoolDeleteMark(root, id), ec);
  if (!keepRecord) fs::remove(spoolShadowFile(root, id), ec);
}

}  // namespace platform::spooler
