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

constexpr size_t kShadowLimit = 64 * 1024;

std::string job_stem(uint32_t id) {
  char name[16];
  std::snprintf(name, sizeof name, "%08u", id);
  return name;
}

// A record value stays on its line: control characters become blanks.
std::string one_line(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  return out;
}

}  // namespace

const char* to_string(JobState state) {
  switch (state) {
    case JobState::spooling: return "spooling";
    case JobState::queued: return "queued";
    case JobState::printing: return "printing";
    case JobState::printed: return "printed";
    case JobState::failed: return "failed";
    case JobState::deleted: return "deleted";
  }
  return "?";
}

std::optional<JobState> job_state_from_name(const std::string& name) {
  for (JobState s : {JobState::spooling, JobState::queued, JobState::printing, JobState::printed, JobState::failed,
                     JobState::deleted})
    if (name == to_string(s)) return s;
  return std::nullopt;
}

fs::path spool_dir(const Root& root) { return root.dir / "spool"; }
fs::path spool_data_file(const Root& root, uint32_t id) { return spool_dir(root) / (job_stem(id) + ".SPL"); }
fs::path spool_shadow_file(const Root& root, uint32_t id) { return spool_dir(root) / (job_stem(id) + ".SHD"); }

fs::path spool_delete_mark(const Root& root, uint32_t id) { return spool_dir(root) / (job_stem(id) + ".DEL"); }

bool ensure_spool_dir(const Root& root, std::string* error) {
  std::error_code ec;
  fs::create_directories(spool_dir(root), ec);
  if (ec) {
    if (error) *error = "cannot create " + spool_dir(root).string() + ": " + ec.message();
    return false;
  }
  ::chmod(spool_dir(root).c_str(), 0700);
  return true;
}

uint32_t take_job_id(const Root& root, std::string* error) {
  if (!ensure_spool_dir(root, error)) return 0;
  const fs::path counter = spool_dir(root) / "next-job";
  auto lock = FileLock::acquire(counter, true, error);
  if (!lock) return 0;
  std::string text;
  uint32_t id = 1;
  if (read_file(counter, 64, text, nullptr) == ReadStatus::ok) {
    unsigned long v = std::strtoul(text.c_str(), nullptr, 10);
    if (v > 0 && v < 0xFFFFFFFFul) id = static_cast<uint32_t>(v);
  }
  // Skip ids whose records are still there (a counter file that was lost).
  for (int tries = 0; tries < 100000 && fs::exists(spool_shadow_file(root, id)); ++tries)
    id = id == 0xFFFFFFFEu ? 1 : id + 1;
  const uint32_t next = id == 0xFFFFFFFEu ? 1 : id + 1;
  if (!replace_file(counter, std::to_string(next) + "\n", error)) return 0;
  return id;
}

bool write_job(const Root& root, const JobInfo& job, std::string* error) {
  std::ostringstream out;
  out << "id=" << job.id << "\n"
      << "state=" << to_string(job.state) << "\n"
      << "printer=" << one_line(job.printer) << "\n"
      << "port=" << one_line(job.port) << "\n"
      << "document=" << one_line(job.document) << "\n"
      << "bytes=" << job.bytes << "\n"
      << "sent=" << job.bytes_sent << "\n"
      << "error=" << one_line(job.error) << "\n"
      << "print_ms=" << job.print_ms << "\n"
      << "pages=" << job.pages << "\n"
      << "service=" << job.service_pid << "\n"
      << "fault=" << (job.printer_fault ? "printer" : "") << "\n";
  return replace_file(spool_shadow_file(root, job.id), out.str(), error);
}

std::optional<JobInfo> read_job(const Root& root, uint32_t id) {
  std::string text;
  if (read_file(spool_shadow_file(root, id), kShadowLimit, text, nullptr) != ReadStatus::ok) return std::nullopt;
  JobInfo job;
  bool have_state = false;
  forEachStateValue(text, [&](std::string_view key, std::string_view text_value) {
    const std::string value(text_value);
    if (key == "id")
      job.id = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
    else if (key == "state") {
      auto s = job_state_from_name(value);
      if (s) job.state = *s, have_state = true;
    } else if (key == "printer")
      job.printer = value;
    else if (key == "port")
      job.port = value;
    else if (key == "document")
      job.document = value;
    else if (key == "bytes")
      job.bytes = std::strtoull(value.c_str(), nullptr, 10);
    else if (key == "sent")
      job.bytes_sent = std::strtoull(value.c_str(), nullptr, 10);
    else if (key == "error")
      job.error = value;
    else if (key == "print_ms")
      job.print_ms = std::strtoull(value.c_str(), nullptr, 10);
    else if (key == "pages")
      job.pages = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
    else if (key == "service")
      job.service_pid = std::strtol(value.c_str(), nullptr, 10);
    else if (key == "fault")
      job.printer_fault = value == "printer";
  });
  if (job.id != id || !have_state) return std::nullopt;
  return job;
}

std::vector<uint32_t> list_jobs(const Root& root) {
  std::vector<uint32_t> ids;
  std::error_code ec;
  for (fs::directory_iterator it(spool_dir(root), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() != 12 || name.compare(8, 4, ".SHD") != 0) continue;
    if (name.find_first_not_of("0123456789") != 8) continue;
    const unsigned long v = std::strtoul(name.c_str(), nullptr, 10);
    if (v > 0 && v <= 0xFFFFFFFFul) ids.push_back(static_cast<uint32_t>(v));
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

void remove_job_files(const Root& root, uint32_t id, bool keep_record) {
  std::error_code ec;
  fs::remove(spool_data_file(root, id), ec);
  fs::remove(spool_delete_mark(root, id), ec);
  if (!keep_record) fs::remove(spool_shadow_file(root, id), ec);
}

}  // namespace platform::spooler
