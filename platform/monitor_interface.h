// The spooler's port-monitor interface: what a monitor library exports and the records the
// spooler and the monitor exchange. A monitor library exports InitializeMonitorEx, which fills
// a MonitorTable with its entry points (a null entry is one the monitor does not provide).
// Every entry returns true on success; on failure it leaves a Windows error number that the
// table's getLastError reads on the same thread (the stand-in's GetLastError: the monitor
// and the spooler do not share one process-wide error slot).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace platform::monitor_api {

using Handle = void*;

// Port types of PORT_INFO_2.
inline constexpr uint32_t PORT_TYPE_WRITE = 0x1;
inline constexpr uint32_t PORT_TYPE_READ = 0x2;
inline constexpr uint32_t PORT_TYPE_REDIRECTED = 0x4;

// Error numbers the monitor entries set.
inline constexpr uint32_t ERROR_INVALID_FUNCTION = 1;
inline constexpr uint32_t ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr uint32_t ERROR_INVALID_PARAMETER = 87;
inline constexpr uint32_t ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr uint32_t ERROR_INVALID_LEVEL = 124;
inline constexpr uint32_t ERROR_BUSY = 170;
inline constexpr uint32_t ERROR_NOT_SUPPORTED = 50;
inline constexpr uint32_t ERROR_CANCELLED = 1223;

struct PortInfo1 {
  char* name;
};

struct PortInfo2 {
  char* portName;
  char* monitorName;
  char* description;
  uint32_t portType;
  uint32_t reserved;
};

struct DocInfo1 {
  const char* docName;
  const char* outputFile;
  const char* datatype;
};

// The parent "window" of a monitor's configuration dialogs, which are terminal prompts here.
// Answers given beforehand (a front end's command line) are taken first, in order: a number is
// typed into the focused field; "ok" and "cancel" press those buttons; another word presses
// the button of that name (the monitor's dialogs say which). When the answers run out the
// terminal is asked if `interactive`; otherwise the dialog is cancelled.
struct DialogParent {
  std::vector<std::string> answers;
  std::FILE* in = stdin;
  std::FILE* out = stderr;
  bool interactive = false;
};

struct MonitorTable {
  bool (*enumPorts)(const char* server, uint32_t level, uint8_t* ports, uint32_t size, uint32_t* needed,
                    uint32_t* returned);
  bool (*openPort)(const char* name, Handle* port);
  bool (*openPortEx)(const char* name, Handle* port);  // not provided by every monitor
  bool (*startDocPort)(Handle port, const char* printerName, uint32_t jobId, uint32_t level, const uint8_t* docInfo);
  bool (*writePort)(Handle port, const uint8_t* buffer, uint32_t size, uint32_t* written);
  bool (*readPort)(Handle port, uint8_t* buffer, uint32_t size, uint32_t* read);
  bool (*endDocPort)(Handle port);
  bool (*closePort)(Handle port);
  bool (*addPort)(const char* server, void* window, const char* monitorName);
  bool (*configurePort)(const char* server, void* window, const char* portName);
  bool (*deletePort)(const char* server, void* window, const char* portName);
  bool (*getPrinterDataFromPort)(Handle port, uint32_t controlId, const char* valueName, const char* in,
                                 uint32_t inSize, char* out, uint32_t outSize, uint32_t* returned);
  bool (*setPortTimeouts)(Handle port, const void* timeouts, uint32_t reserved);
  uint32_t (*getLastError)();
};

// What the spooler offers a monitor that follows its printer (the spooler's SetJob): the
// monitor reports the pages a job has printed and, once the printer ended it in an error, that
// error; and it asks whether the job was deleted while being printed.
struct SpoolerCalls {
  bool (*reportJob)(uint32_t jobId, uint32_t pages, const char* error);
  bool (*jobDeleted)(uint32_t jobId);
};
// Exported by a monitor that takes them (optional); the spooler calls it after initialising it.
using SetSpoolerCallsFn = void (*)(const SpoolerCalls* calls);
inline constexpr const char* kSetSpoolerCallsName = "SetSpoolerCalls";

// The one entry a monitor library exports (extern "C", so dlsym finds it by this name).
using InitializeMonitorExFn = bool (*)(const char* registryRoot, MonitorTable* table);
inline constexpr const char* kInitializeMonitorExName = "InitializeMonitorEx";

}  // namespace platform::monitor_api
