// The spooler itself: it loads the port monitor library, keeps the ports it opened open
// between documents, and hands each queued document to the monitor of its port in the order
// the print spooler does (OpenPort once, then StartDocPort, WritePort until every byte is
// taken, EndDocPort). The service runs one of these behind the window "QVSpooler" /
// "Print Spooler" and prints the jobs of the spool folder one after another.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/monitor_interface.h"
#include "platform/root.h"
#include "platform/window.h"
#include "spooler/spooler.h"

namespace platform::spooler {

struct PortEntry {
  std::string name;
  std::string monitor;
  std::string description;
  uint32_t type = 0;
};

struct PrintOutcome {
  bool ok = false;
  uint64_t sent = 0;        // bytes the port took
  std::string error;        // what failed, with the monitor's own message when it showed one
  bool portFailed = false;  // the port could not be opened or the document not started
};

class Spooler {
 public:
  // Loads the monitor: $QV_MONITOR, else libqvspool.so beside the running program. The
  // monitor works on the root given here (it reads QV_ROOT, which is set to it).
  static std::unique_ptr<Spooler> load(const Root& root, std::string* error);
  ~Spooler();  // closes the ports it opened
  Spooler(const Spooler&) = delete;
  Spooler& operator=(const Spooler&) = delete;

  // EnumPorts at level 2 (asks for the size first, as the spooler does).
  bool enumPorts(std::vector<PortEntry>& out, std::string* error);

  // Prints one document onto a port. `read` fills a buffer and returns the bytes read, 0 at
  // the end, -1 on a read error; `cancelled` is asked between writes (a deleted job stops
  // being written and is ended with what the port has taken).
  PrintOutcome print(const std::string& port, const std::string& printer, uint32_t jobId, const std::string& docName,
                     const std::function<long(uint8_t*, size_t)>& read, const std::function<bool()>& cancelled);

  // ConfigurePort with the answers of the parent.
  bool configure(const std::string& port, monitor_api::DialogParent& parent, std::string* error);

  void closePorts();

 private:
  Spooler(Root root, void* library, const monitor_api::MonitorTable& table)
      : root_(std::move(root)), library_(library), table_(table) {}
  std::string monitorMessage(long since) const;  // the monitor's last box since a time

  Root root_;
  void* library_ = nullptr;
  monitor_api::MonitorTable table_{};
  std::map<std::string, monitor_api::Handle> openPorts_;  // by the name as asked, upper case
};

// Prints the queued job `id` of the spool folder through the spooler and records the outcome
// in the job's record (the data file is removed afterwards).
void printSpooledJob(Spooler& spooler, const Root& root, uint32_t id);

// The service: takes queued jobs in order until it has been idle for idleMs (-1: until
// told to stop), pumping its window for wake-ups and WM_QUIT. `done` may end it early.
int serve(Spooler& spooler, const Root& root, Window& window, int idleMs, const std::function<bool()>& done);

}  // namespace platform::spooler
