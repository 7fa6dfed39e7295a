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
thread_local uint32_t t_last_error = 0;
}

void set_last_error(uint32_t code) { t_last_error = code; }
uint32_t get_last_error() { return t_last_error; }

void DocumentLock::lock() {
  std::unique_lock lock(mutex_);
  free_.wait(lock, [&] { return !held_; });
  held_ = true;
}

bool DocumentLock::try_lock() {
  std::lock_guard lock(mutex_);
  if (held_) return false;
  held_ = true;
  return true;
}

void DocumentLock::unlock() {
  {
    std::lock_guard lock(mutex_);
    held_ = false;
  }
  free_.notify_one();
}

Monitor& state() {
  // Reachable for the life of the process; never destroyed, so no thread outlives it.
  static Monitor* monitor = [] {
    auto* m = new Monitor;
    m->root = platform::choose_root(std::nullopt);
    const char* answers = std::getenv("QV_ANSWERS");
    m->boxes = std::make_unique<platform::MessageBoxes>(m->root, answers ? answers : "", "qvspool");
    return m;
  }();
  return *monitor;
}

void show_box(std::string_view text) {
  state().boxes->show(kCaption, text, platform::MB_OK | platform::MB_ICONINFORMATION | platform::MB_SETFOREGROUND);
}

void publish_state() {
  Monitor& m = state();
  MonitorStatus s;
  s.pid = static_cast<long>(::getpid());
  {
    std::lock_guard lock(m.list_lock);
    for (PortRecord* p = m.ports; p; p = p->next)
      s.ports.push_back(PortStatus{p->name, p->description, p->flags, m.port_open[p->index], p->job_id});
    s.host_pid = m.host_pid;
    s.pipe = m.pipe_write >= 0;
    if (m.buffer && m.document_port) {
      s.document = true;
      s.job_id = m.document_port->job_id;
      s.port = m.document_port->name;
      s.job_type = m.job_type;
      s.written = m.buffer->total_written;
      s.read = m.buffer->total_read;
    }
    s.last_result = m.last_result;
  }
  s.window = host_window_exists(m.root);
  write_monitor_status(m.root, s);
}

namespace {

bool enum_ports_entry(const char*, uint32_t level, uint8_t* ports, uint32_t size, uint32_t* needed,
                      uint32_t* returned) {
  return enum_ports(level, ports, size, needed, returned);
}

bool add_port_entry(const char*, void*, const char*) {
  show_box("The Dravik 2.0 Port Monitor can only support one Dravik port, DKP:.");
  set_last_error(api::ERROR_NOT_SUPPORTED);
  return false;
}

bool configure_port_entry(const char*, void* window, const char* port_name) {
  return configure_port(port_name, static_cast<api::DialogParent*>(window));
}

bool delete_port_entry(const char*, void*, const char*) {
  set_last_error(api::ERROR_NOT_SUPPORTED);
  return false;
}

bool get_printer_data_entry(api::Handle, uint32_t, const char*, const char*, uint32_t, char*, uint32_t,
                            uint32_t* returned) {
  if (returned) *returned = 0;
  set_last_error(api::ERROR_NOT_SUPPORTED);
  return false;
}

bool set_port_timeouts_entry(api::Handle, const void*, uint32_t) {
  set_last_error(api::ERROR_NOT_SUPPORTED);
  return false;
}

}  // namespace

}  // namespace monitor

extern "C" __attribute__((visibility("default"))) bool InitializeMonitorEx(const char* /*registry_root*/,
                                                                           platform::monitor_api::MonitorTable* table) {
  using namespace monitor;
  if (!table) {
    set_last_error(api::ERROR_INVALID_PARAMETER);
    return false;
  }
  Monitor& m = state();
  {
    std::lock_guard lock(m.list_lock);
    add_missing_ports(m);
    m.last_port_check = std::chrono::steady_clock::now();
  }
  *table = api::MonitorTable{};
  table->enum_ports = enum_ports_entry;
  table->open_port = open_port;
  table->open_port_ex = nullptr;
  table->start_doc_port = start_doc_port;
  table->write_port = write_port;
  table->read_port = read_port;
  table->end_doc_port = end_doc_port;
  table->close_port = close_port;
  table->add_port = add_port_entry;
  table->configure_port = configure_port_entry;
  table->delete_port = delete_port_entry;
  table->get_printer_data_from_port = get_printer_data_entry;
  table->set_port_timeouts = set_port_timeouts_entry;
  table->get_last_error = get_last_error;
  publish_state();
  return true;
}

// The spooler's job calls, kept for the documents' reports.
extern "C" __attribute__((visibility("default"))) void SetSpoolerCalls(
    const platform::monitor_api::SpoolerCalls* calls) {
  monitor::Monitor& m = monitor::state();
  std::lock_guard lock(m.list_lock);
  m.spooler = calls ? *calls : platform::monitor_api::SpoolerCalls{};
}
