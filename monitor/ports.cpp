#include "monitor/ports.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "monitor/channel.h"
#include "platform/ascii.h"
#include "platform/monitor_interface.h"

namespace monitor {

namespace {

namespace api = platform::monitor_api;

struct PortRow {
  const char* name;
  const char* description;
};
constexpr PortRow kPorts[] = {{kPostScriptPort, "Dravik PostScript Port"}, {kPclPort, "Dravik PCL Port"}};

constexpr auto kPortCheckInterval = std::chrono::milliseconds(10000);

PortRecord* findExact(Monitor& m, std::string_view name) {
  for (PortRecord* p = m.ports; p; p = p->next)
    if (platform::equalsIgnoringCase(p->name, name)) return p;
  return nullptr;
}

// The port type of PORT_INFO_2 from the record's flags.
uint32_t portType(const PortRecord& p) {
  if (p.flags & kRedirected) return api::PORT_TYPE_WRITE | api::PORT_TYPE_REDIRECTED;
  if (p.flags & kReadWrite) return api::PORT_TYPE_WRITE | api::PORT_TYPE_READ;
  return api::PORT_TYPE_WRITE;
}

}  // namespace

void addMissingPorts(Monitor& m) {
  for (size_t i = 0; i < std::size(kPorts); ++i) {
    if (findExact(m, kPorts[i].name)) continue;
    auto* record = new PortRecord{};
    record->name = kPorts[i].name;
    record->description = kPorts[i].description;
    record->flags = kReadWrite;
    record->index = static_cast<int>(i);
    PortRecord** tail = &m.ports;
    while (*tail) tail = &(*tail)->next;
    *tail = record;
  }
}

PortRecord* findPort(Monitor& m, std::string_view name) {
  if (PortRecord* p = findExact(m, name)) return p;
  if (!name.empty() && name.back() == ':') return findExact(m, name.substr(0, name.size() - 1));
  return findExact(m, std::string(name) + ":");
}

bool isPort(Monitor& m, const void* handle) {
  for (PortRecord* p = m.ports; p; p = p->next)
    if (p == handle) return p->signature == kPortSignature;
  return false;
}

namespace {

// An interpreter that ended between documents (told to stop from outside) is collected
// here, where the spooler looks at its ports now and then: no zombie stays behind, and the
// state no longer names it.
void forgetEndedInterpreter(Monitor& m) {
  if (!m.documentLock.tryLock()) return;
  if (m.interpreter && !m.interpreter->running()) {
    closeChannel(m);
    m.interpreter.reset();
    m.hostPid = 0;
    m.documentLock.unlock();
    publishState();
    return;
  }
  m.documentLock.unlock();
}

}  // namespace

bool enumPorts(uint32_t level, uint8_t* buffer, uint32_t size, uint32_t* needed, uint32_t* returned) {
  if (needed) *needed = 0;
  if (returned) *returned = 0;
  if (level != 1 && level != 2) {
    setLastError(api::ERROR_INVALID_LEVEL);
    return false;
  }
  Monitor& m = state();
  std::vector<PortRecord> ports;
  {
    std::lock_guard lock(m.listLock);
    const auto now = std::chrono::steady_clock::now();
    if (now - m.lastPortCheck > kPortCheckInterval) {
      addMissingPorts(m);
      m.lastPortCheck = now;
    }
    for (PortRecord* p = m.ports; p; p = p->next) ports.push_back(*p);
  }
  forgetEndedInterpreter(m);
  // The sizes the records and their strings take (the strings with their NULs, rounded up
  // as the spooler's own monitors count them).
  const uint32_t localLen = static_cast<uint32_t>(std::strlen(kLocalPort));
  uint64_t need = 0;
  for (const PortRecord& p : ports) {
    if (level == 1)
      need += p.name.size() + 5;
    else
      need += p.name.size() + p.description.size() + localLen + 23;
  }
  const uint64_t records = ports.size() * (level == 1 ? sizeof(api::PortInfo1) : sizeof(api::PortInfo2));
  // The formula of the sizes counts one pointer of 4 bytes per string; records here hold
  // 8-byte pointers, so the record part is added in full on top of the string bytes.
  uint64_t strings = 0;
  for (const PortRecord& p : ports)
    strings += p.name.size() + 1 + (level == 2 ? p.description.size() + 1 + localLen + 1 : 0);
  need = std::max(need, records + strings);
  if (need > 0xFFFFFFFFu) need = 0xFFFFFFFFu;
  if (needed) *needed = static_cast<uint32_t>(need);
  if (!buffer || size < need) {
    setLastError(api::ERROR_INSUFFICIENT_BUFFER);
    return false;
  }
  // Records from the start, strings from the end of the buffer backwards.
  uint8_t* end = buffer + size;
  auto place = [&](const std::string& text) {
    end -= text.size() + 1;
    std::memcpy(end, text.c_str(), text.size() + 1);
    return reinterpret_cast<char*>(end);
  };
  for (size_t i = 0; i < ports.size(); ++i) {
    const PortRecord& p = ports[i];
    if (level == 1) {
      api::PortInfo1 info{};
      info.name = place(p.name);
      std::memcpy(buffer + i * sizeof info, &info, sizeof info);
    } else {
      api::PortInfo2 info{};
      info.portName = place(p.name);
      info.monitorName = place(kLocalPort);
      info.description = place(p.description);
      info.portType = portType(p);
      info.reserved = 0;
      std::memcpy(buffer + i * sizeof info, &info, sizeof info);
    }
  }
  if (returned) *returned = static_cast<uint32_t>(ports.size());
  return true;
}

}  // namespace monitor
