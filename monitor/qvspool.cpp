// QVSPOOL, the port monitor library: InitializeMonitorEx fills the spooler's table with the
// entries of the two ports; the entries the monitor does not support fail.
#include <unistd.h>

#include <cstdlib>
#include <optional>

#include "monitor/configure.h"
#include "monitor/documents.h"
#include "monitor/host_link.h"
#include "monitor/monitor_state.h"
#include "monitor/monitor_status.h"
#include "monitor/ports.h"
#include "platform/monitor_interface.h"
#include "platform/window.h"

namespace monitor {

namespace api = platform::monitor_api;

namespace {
// Kept per thread, so one spooler thread's failure does not overwrite the code another thread is
// about to read.
thread_local uint32_t tLastError = 0;
}

void setLastError(uint32_t code) { tLastError = code; }
uint32_t getLastError() { return tLastError; }

void DocumentLock::lock() {
  std::unique_lock lock(mutex_);
  // A flag under a condition variable is used instead of holding a std::mutex, because EndDocPort
  // may unlock on a thread other than the one that locked.
  free_.wait(lock, [&] { return !held_; });
  held_ = true;
}

bool DocumentLock::tryLock() {
  std::lock_guard lock(mutex_);
  // Never waits; callers that only tidy up skip their work while a document holds the lock.
  if (held_) return false;
  held_ = true;
  return true;
}

void DocumentLock::unlock() {
  {
    std::lock_guard lock(mutex_);
    held_ = false;
  }
  // Notified after the mutex is released. Only one waiter can take the lock, so waking one is
  // enough.
  free_.notify_one();
}

Monitor& state() {
  // Reachable for the life of the process; never destroyed, so no thread outlives it.
  static Monitor* monitor = [] {
    auto* m = new Monitor;
    m->root = platform::chooseRoot(std::nullopt);
    // An unset variable is passed on as an empty string.
    const char* answers = std::getenv("QV_ANSWERS");
    m->boxes = std::make_unique<platform::MessageBoxes>(m->root, answers ? answers : "", "qvspool");
    return m;
  }();
  return *monitor;
}

void showBox(std::string_view text) {
  state().boxes->show(kCaption, text, platform::MB_OK | platform::MB_ICONINFORMATION | platform::MB_SETFOREGROUND);
}

void publishState() {
  Monitor& m = state();
  MonitorStatus s;
  s.pid = static_cast<long>(::getpid());
  {
    // Ports and counters are copied under the list lock. The window lookup and the file write come
    // after it is released, so they do not hold up other entries.
    std::lock_guard lock(m.listLock);
    for (PortRecord* p = m.ports; p; p = p->next)
      s.ports.push_back(PortStatus{p->name, p->description, p->flags, m.portOpen[p->index], p->jobId});
    s.hostPid = m.hostPid;
    s.pipe = m.pipeWrite >= 0;
    // A document is reported only while both its ring and its port are set.
    if (m.buffer && m.documentPort) {
      s.document = true;
      s.jobId = m.documentPort->jobId;
      s.port = m.documentPort->name;
      s.jobType = m.jobType;
      s.written = m.buffer->totalWritten;
      s.read = m.buffer->totalRead;
    }
    s.lastResult = m.lastResult;
  }
  s.window = hostWindowExists(m.root);
  writeMonitorStatus(m.root, s);
}

namespace {

bool enumPortsEntry(const char*, uint32_t level, uint8_t* ports, uint32_t size, uint32_t* needed, uint32_t* returned) {
  return enumPorts(level, ports, size, needed, returned);
}

bool addPortEntry(const char*, void*, const char*) {
  showBox("The Dravik 2.0 Port Monitor can only support one Dravik port, DKP:.");
  setLastError(api::ERROR_NOT_SUPPORTED);
  return false;
}

bool configurePortEntry(const char*, void* window, const char* portName) {
  return configurePort(portName, static_cast<api::DialogParent*>(window));
}

bool deletePortEntry(const char*, void*, const char*) {
  setLastError(api::ERROR_NOT_SUPPORTED);
  return false;
}

// The returned count is cleared even on this failure path.
bool getPrinterDataEntry(api::Handle, uint32_t, const char*, const char*, uint32_t, char*, uint32_t,
                         uint32_t* returned) {
  if (returned) *returned = 0;
  setLastError(api::ERROR_NOT_SUPPORTED);
  return false;
}

bool setPortTimeoutsEntry(api::Handle, const void*, uint32_t) {
  setLastError(api::ERROR_NOT_SUPPORTED);
  return false;
}

}  // namespace

}  // namespace monitor

extern "C" __attribute__((visibility("default"))) bool InitializeMonitorEx(const char* /*registryRoot*/,
                                                                           platform::monitor_api::MonitorTable* table) {
  using namespace monitor;
  if (!table) {
    setLastError(api::ERROR_INVALID_PARAMETER);
    return false;
  }
  Monitor& m = state();
  {
    // The ports are added here, and resetting lastPortCheck makes enumPorts wait a full interval
    // before it checks for missing ports again.
    std::lock_guard lock(m.listLock);
    addMissingPorts(m);
    m.lastPortCheck = std::chrono::steady_clock::now();
  }
  *table = api::MonitorTable{};
  table->enumPorts = enumPortsEntry;
  table->openPort = openPort;
  table->openPortEx = nullptr;
  table->startDocPort = startDocPort;
  table->writePort = writePort;
  table->readPort = readPort;
  table->endDocPort = endDocPort;
  table->closePort = closePort;
  table->addPort = addPortEntry;
  table->configurePort = configurePortEntry;
  table->deletePort = deletePortEntry;
  table->getPrinterDataFromPort = getPrinterDataEntry;
  table->setPortTimeouts = setPortTimeoutsEntry;
  table->getLastError = getLastError;
  // The state file exists from initialization, before any port is opened.
  publishState();
  return true;
}

// The spooler's job calls, kept for the documents' reports.
extern "C" __attribute__((visibility("default"))) void SetSpoolerCalls(
    const platform::monitor_api::SpoolerCalls* calls) {
  monitor::Monitor& m = monitor::state();
  std::lock_guard lock(m.listLock);
  // Null clears the calls. report then skips job reports, because it checks reportJob before
  // calling it.
  m.spooler = calls ? *calls : platform::monitor_api::SpoolerCalls{};
}
