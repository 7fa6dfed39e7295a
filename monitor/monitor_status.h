// What the port monitor tells other programs about itself: a state file ROOT/run/qvspool.state
// (the ports with their flags, the interpreter it feeds, the document being fed with its byte
// counts, the last document's outcome), rewritten at every change and while a document runs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/root.h"

namespace monitor {

struct PortStatus {
  std::string name;
  std::string description;
  uint32_t flags = 0;
  bool open = false;
  uint32_t job_id = 0;
};

struct MonitorStatus {
  long pid = 0;  // the spooler process that loaded the monitor
  std::vector<PortStatus> ports;
  long host_pid = 0;      // the interpreter fed through the pipe (0: none)
  bool window = false;    // its window exists
  bool pipe = false;      // the monitor holds a pipe to it
  bool document = false;  // a document is being fed
  uint32_t job_id = 0;
  std::string port;
  uint32_t job_type = 0;
  uint32_t written = 0;     // bytes the spooler wrote into the ring
  uint32_t read = 0;        // bytes the writer moved into the pipe
  std::string last_result;  // "job 7 on DKS: 1234 bytes delivered" or what failed
};

std::filesystem::path monitor_state_file(const platform::Root& root);
bool write_monitor_status(const platform::Root& root, const MonitorStatus& status);
std::optional<MonitorStatus> read_monitor_status(const platform::Root& root);

std::string format_monitor_status(const MonitorStatus& status);
std::optional<MonitorStatus> parse_monitor_status(const std::string& text);

}  // namespace monitor
