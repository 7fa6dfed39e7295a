/*
 * Writes the monitor's state file as key=value lines and reads it back. Port lines carry five
 * bar-separated fields. Free text is flattened to one line without bars before it is written, so
 * parsing can split on newlines and bars. Reading is capped at 64 KiB and yields nothing unless a
 * pid line is present.
 */
#include "monitor/monitor_status.h"

#include <cstdlib>
#include <sstream>

#include "platform/file_store.h"
#include "platform/state_file.h"

namespace monitor {

namespace {

std::string oneLine(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == '|') c = ' ';
  return out;
}

std::vector<std::string> splitBars(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  // "DKS:|3|1|7|PostScript Port" splits into five parts; a trailing bar yields a final empty part.
  for (size_t bar; (bar = text.find('|', start)) != std::string::npos; start = bar + 1)
    parts.push_back(text.substr(start, bar - start));
  parts.push_back(text.substr(start));
  return parts;
}

// Text that is not a number gives 0; values above 32 bits are truncated.
uint32_t toU32(const std::string& s) { return static_cast<uint32_t>(std::strtoul(s.c_str(), nullptr, 10)); }

}  // namespace

std::filesystem::path monitorStateFile(const platform::Root& root) { return platform::runDir(root) / "qvspool.state"; }

std::string formatMonitorStatus(const MonitorStatus& s) {
  std::ostringstream out;
  out << "pid=" << s.pid << "\n";
  for (const PortStatus& p : s.ports)
    out << "port=" << oneLine(p.name) << "|" << p.flags << "|" << (p.open ? 1 : 0) << "|" << p.jobId << "|"
        << oneLine(p.description) << "\n";
  out << "host=" << s.hostPid << "\n"
      << "window=" << (s.window ? 1 : 0) << "\n"
      << "pipe=" << (s.pipe ? 1 : 0) << "\n"
      << "document=" << (s.document ? 1 : 0) << "\n"
      << "job=" << s.jobId << "\n"
      << "docport=" << oneLine(s.port) << "\n"
      << "type=" << s.jobType << "\n"
      << "written=" << s.written << "\n"
      << "read=" << s.read << "\n"
      << "last=" << oneLine(s.lastResult) << "\n";
  return out.str();
}

std::optional<MonitorStatus> parseMonitorStatus(const std::string& text) {
  MonitorStatus s;
  bool havePid = false;
  // Unknown keys are ignored, and a repeated key overwrites the earlier value. Port lines are the
  // exception: each one is appended.
  platform::forEachStateValue(text, [&](std::string_view key, std::string_view value) {
    const std::string v(value);
    if (key == "pid")
      s.pid = std::strtol(v.c_str(), nullptr, 10), havePid = true;
    else if (key == "port") {
      auto parts = splitBars(v);
      // A port line without exactly five fields is dropped rather than rejecting the whole file.
      if (parts.size() == 5)
        s.ports.push_back(PortStatus{parts[0], parts[4], toU32(parts[1]), parts[2] == "1", toU32(parts[3])});
    } else if (key == "host")
      s.hostPid = std::strtol(v.c_str(), nullptr, 10);
    else if (key == "window")
      s.window = v == "1";
    else if (key == "pipe")
      s.pipe = v == "1";
    else if (key == "document")
      s.document = v == "1";
    else if (key == "job")
      s.jobId = toU32(v);
    else if (key == "docport")
      s.port = v;
    else if (key == "type")
      s.jobType = toU32(v);
    else if (key == "written")
      s.written = toU32(v);
    else if (key == "read")
      s.read = toU32(v);
    else if (key == "last")
      s.lastResult = v;
  });
  // Without a pid the text is not taken as a monitor state, even if other keys parsed.
  if (!havePid) return std::nullopt;
  return s;
}

bool writeMonitorStatus(const platform::Root& root, const MonitorStatus& status) {
  if (!platform::ensureRunDir(root, nullptr)) return false;
  return platform::replaceFile(monitorStateFile(root), formatMonitorStatus(status), nullptr);
}

std::optional<MonitorStatus> readMonitorStatus(const platform::Root& root) {
  std::string text;
  // Any result other than ok, including a file over the cap, reads as no state.
  if (platform::readFile(monitorStateFile(root), 64 * 1024, text, nullptr) != platform::ReadStatus::ok)
    return std::nullopt;
  return parseMonitorStatus(text);
}

}  // namespace monitor
