#include "monitor/monitor_status.h"

#include <cstdlib>
#include <sstream>

#include "platform/file_store.h"
#include "platform/state_file.h"

namespace monitor {

namespace {

std::string one_line(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == '|') c = ' ';
  return out;
}

std::vector<std::string> split_bars(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t bar; (bar = text.find('|', start)) != std::string::npos; start = bar + 1)
    parts.push_back(text.substr(start, bar - start));
  parts.push_back(text.substr(start));
  return parts;
}

uint32_t to_u32(const std::string& s) { return static_cast<uint32_t>(std::strtoul(s.c_str(), nullptr, 10)); }

}  // namespace

std::filesystem::path monitor_state_file(const platform::Root& root) {
  return platform::run_dir(root) / "qvspool.state";
}

std::string format_monitor_status(const MonitorStatus& s) {
  std::ostringstream out;
  out << "pid=" << s.pid << "\n";
  for (const PortStatus& p : s.ports)
    out << "port=" << one_line(p.name) << "|" << p.flags << "|" << (p.open ? 1 : 0) << "|" << p.job_id << "|"
        << one_line(p.description) << "\n";
  out << "host=" << s.host_pid << "\n"
      << "window=" << (s.window ? 1 : 0) << "\n"
      << "pipe=" << (s.pipe ? 1 : 0) << "\n"
      << "document=" << (s.document ? 1 : 0) << "\n"
      << "job=" << s.job_id << "\n"
      << "docport=" << one_line(s.port) << "\n"
      << "type=" << s.job_type << "\n"
      << "written=" << s.written << "\n"
      << "read=" << s.read << "\n"
      << "last=" << one_line(s.last_result) << "\n";
  return out.str();
}

std::optional<MonitorStatus> parse_monitor_status(const std::string& text) {
  MonitorStatus s;
  bool have_pid = false;
  platform::forEachStateValue(text, [&](std::string_view key, std::string_view value) {
    const std::string v(value);
    if (key == "pid")
      s.pid = std::strtol(v.c_str(), nullptr, 10), have_pid = true;
    else if (key == "port") {
      auto parts = split_bars(v);
      if (parts.size() == 5)
        s.ports.push_back(PortStatus{parts[0], parts[4], to_u32(parts[1]), parts[2] == "1", to_u32(parts[3])});
    } else if (key == "host")
      s.host_pid = std::strtol(v.c_str(), nullptr, 10);
    else if (key == "window")
      s.window = v == "1";
    else if (key == "pipe")
      s.pipe = v == "1";
    else if (key == "document")
      s.document = v == "1";
    else if (key == "job")
      s.job_id = to_u32(v);
    else if (key == "docport")
      s.port = v;
    else if (key == "type")
      s.job_type = to_u32(v);
    else if (key == "written")
      s.written = to_u32(v);
    else if (key == "read")
      s.read = to_u32(v);
    else if (key == "last")
      s.last_result = v;
  });
  if (!have_pid) return std::nullopt;
  return s;
}

bool write_monitor_status(const platform::Root& root, const MonitorStatus& status) {
  if (!platform::ensure_run_dir(root, nullptr)) return false;
  return platform::replace_file(monitor_state_file(root), format_monitor_status(status), nullptr);
}

std::optional<MonitorStatus> read_monitor_status(const platform::Root& root) {
  std::string text;
  if (platform::read_file(monitor_state_file(root), 64 * 1024, text, nullptr) != platform::ReadStatus::ok)
    return std::nullopt;
  return parse_monitor_status(text);
}

}  // namespace monitor
