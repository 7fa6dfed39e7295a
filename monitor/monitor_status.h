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
  uint32_t jobId = 0;
};

struct MonitorStatus {
  long pid = 0;  // the spooler process that loaded the monitor
  std::vector<PortStatus> ports;
  long hostPid = 0;       // the interpreter fed through the pipe (0: none)
  bool window = false;    // its window exists
  bool pipe = false;      // the monitor holds a pipe to it
  bool document = false;  // a document is being fed
  uint32_t jobId = 0;
  std::string port;
  uint32_t jobType = 0;
  uint32_t written = 0;    // bytes the spooler wrote into the ring
  uint32_t read = 0;       // bytes the writer moved into the pipe
  std::string lastResult;  // "job 7 on DKS: 1234 bytes delivered" or what failed
};

std::filesystem::path monitorStateFile(const platform::Root& root);
bool writeMonitorStatus(const platform::Root& root, const MonitorStatus& status);
std::optional<MonitorStatus> readMonitorStatus(const platform::Root& root);

std::string formatMonitorStatus(const MonitorStatus& status);
std::optional<MonitorStatus> parseMonitorStatus(const std::string& text);

}  // namespace monitor
