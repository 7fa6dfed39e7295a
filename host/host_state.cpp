/*
 * Keeps two text files in the root's run folder: a state file of key=value lines, rewritten whole
 * at each write, and a job record file that gains one line of blank-separated key=value words per
 * served job. writeHostState and readHostState match each other key by key, as formatJobRecord and
 * parseJobRecord do for records. appendJobRecord and readJobRecords apply these line by line.
 * Readers skip what they cannot parse: a state without pid gives nullopt, and a record without its
 * outcome word, pid or job is left out.
 */
#include "host/host_state.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>

#include "platform/file_store.h"
#include "platform/state_file.h"

namespace host {

namespace fs = std::filesystem;

// Caps how much readFile takes of the state file; readHostState accepts only an ok status.
constexpr size_t kStateFileLimit = 64 * 1024;  // a state file is a few lines

fs::path hostStateFile(const platform::Root& root) { return platform::runDir(root) / "qvox32.host"; }
fs::path jobRecordFile(const platform::Root& root) { return platform::runDir(root) / "qvox32.jobs"; }

bool writeHostState(const platform::Root& root, const HostState& s) {
  std::string error;
  // The run folder may not exist before the first write; if it cannot be made, nothing is written
  // and false is returned.
  if (!platform::ensureRunDir(root, &error)) return false;
  std::ostringstream out;
  out << "pid=" << s.pid << "\nready=" << int(s.ready) << "\nbusy=" << int(s.busy) << "\nqueued=" << s.queued
      << "\njobs=" << s.jobs << "\nout=" << s.outputDir << "\nformat=" << s.format << "\nlengths=" << s.lengths
      << "\njobpages=" << s.jobPages << "\n";
  return platform::replaceFile(hostStateFile(root), out.str(), nullptr);
}

std::optional<HostState> readHostState(const platform::Root& root) {
  std::string text;
  if (platform::readFile(hostStateFile(root), kStateFileLimit, text, nullptr) != platform::ReadStatus::ok)
    return std::nullopt;
  HostState s;
  bool sawPid = false;
  platform::forEachStateValue(text, [&](std::string_view key, std::string_view value) {
    // Every value is also read as a number, unused for out and format; digits that do not parse
    // give 0, so "busy=x" reads as not busy.
    const unsigned long long n = std::strtoull(std::string(value).c_str(), nullptr, 10);
    // clang-format off
    if (key == "pid") s.pid = long(n), sawPid = true;
    else if (key == "ready") s.ready = n != 0;
    else if (key == "busy") s.busy = n != 0;
    else if (key == "queued") s.queued = uint32_t(n);
    else if (key == "jobs") s.jobs = n;
    else if (key == "out") s.outputDir = value;
    else if (key == "format") s.format = value;
    else if (key == "lengths") s.lengths = n;
    else if (key == "jobpages") s.jobPages = uint32_t(std::min<unsigned long long>(n, UINT32_MAX));
    // clang-format on
  });
  // Without a pid line the text is not taken as a host's state.
  if (!sawPid) return std::nullopt;
  return s;
}

void removeHostState(const platform::Root& root) {
  std::error_code ec;
  fs::remove(hostStateFile(root), ec);
}

namespace {

// A command as one word of a record line: printable, no blanks, at most 64 bytes.
std::string oneWord(const std::string& text) {
  std::string out;
  // Any byte outside '!'..'~' becomes '_', so "my cmd" gives "my_cmd" and stays one word when
  // parseJobRecord splits on blanks.
  for (char c : text.substr(0, 64)) out += (c > ' ' && c < 0x7f) ? c : '_';
  return out;
}

}  // namespace

std::string formatJobRecord(const JobRecord& r) {
  std::ostringstream out;
  // The outcome word is "dropped" when the job did not run, otherwise "ran" or "failed" depending
  // on whether error is empty.
  out << "pid=" << r.pid << " job=" << r.sequence << " type=" << r.type << " "
      << (!r.ran            ? "dropped"
          : r.error.empty() ? "ran"
                            : "failed");
  // Blanks in the error become '_' for the same reason, so "invalid access" is written as
  // "invalid_access".
  if (r.ran && !r.error.empty()) {
    std::string error = r.error;
    for (char& c : error)
      if (c == ' ' || c == '\n' || c == '\t') c = '_';
    out << " error=" << error;
    if (!r.command.empty()) out << " command=" << oneWord(r.command);
  }
  out << " bytes=" << r.bytes << " pages=";
  for (size_t i = 0; i < r.pages.size(); ++i) out << (i ? "," : "") << r.pages[i];
  return out.str();
}

std::optional<JobRecord> parseJobRecord(const std::string& line) {
  JobRecord r;
  std::istringstream in(line);
  std::string word;
  int seen = 0;
  while (in >> word) {
    const size_t eq = word.find('=');
    if (eq == std::string::npos) {
      // A bare word must be an outcome word. A "failed" seen before any error= gets the
      // placeholder "error" so the record still reads as failed; a later error= replaces it.
      if (word != "ran" && word != "failed" && word != "dropped") return std::nullopt;
      r.ran = word != "dropped";
      if (word == "failed" && r.error.empty()) r.error = "error";
      seen |= 1;
      continue;
    }
    const std::string key = word.substr(0, eq), value = word.substr(eq + 1);
    const unsigned long long n = std::strtoull(value.c_str(), nullptr, 10);
    // clang-format off
    if (key == "pid") r.pid = long(n), seen |= 2;
    else if (key == "job") r.sequence = n, seen |= 4;
    else if (key == "type") r.type = int(std::strtol(value.c_str(), nullptr, 10));
    else if (key == "bytes") r.bytes = n;
    else if (key == "error") r.error = value;
    else if (key == "command") r.command = value;
    // clang-format on
    else if (key == "pages") {
      std::istringstream names(value);
      for (std::string name; std::getline(names, name, ',');)
        if (!name.empty()) r.pages.push_back(name);
    }
  }
  // seen collects bit 1 for the outcome, 2 for pid and 4 for job; only all three, 7, make a
  // record.
  if (seen != 7) return std::nullopt;
  return r;
}

bool appendJobRecord(const platform::Root& root, const JobRecord& record) {
  std::string error;
  if (!platform::ensureRunDir(root, &error)) return false;
  // Opened for appending, so earlier records stay; runHost removes this file when it starts.
  std::ofstream out(jobRecordFile(root), std::ios::app);
  out << formatJobRecord(record) << "\n";
  return bool(out.flush());
}

std::vector<JobRecord> readJobRecords(const platform::Root& root) {
  std::vector<JobRecord> records;
  std::ifstream in(jobRecordFile(root));
  std::string line;
  // Lines that do not parse are skipped rather than ending the read.
  while (std::getline(in, line))
    if (auto r = parseJobRecord(line)) records.push_back(*r);
  return records;
}

}  // namespace host
