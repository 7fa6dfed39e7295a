// The port monitor's process-wide state: the port list, the job ring of the current document,
// the channel to the interpreter (pipe, process, window) and the two locks. The list lock
// guards the port list, the port flags and the ring counters and is never held across a wait
// or a pipe write; the document lock is held from the start of a document to its end.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/monitor_interface.h"
#include "platform/msgbox.h"
#include "platform/process.h"
#include "platform/root.h"

namespace monitor {

inline constexpr uint16_t kPortSignature = 0x4F50;

// Port flags.
inline constexpr uint32_t kDocInProgress = 1u << 0;
inline constexpr uint32_t kReadWrite = 1u << 1;
inline constexpr uint32_t kDocStarted = 1u << 4;
inline constexpr uint32_t kRedirected = 1u << 6;

inline constexpr uint32_t kRingSize = 65536;
inline constexpr const char* kCaption = "Dravik 2.0 Port Monitor";
inline constexpr const char* kLocalPort = "Local Port";

struct PortRecord {
  uint16_t signature = kPortSignature;
  uint32_t size = sizeof(PortRecord);
  PortRecord* next = nullptr;
  std::string name;
  std::string description;
  uint32_t flags = 0;
  uint32_t jobId = 0;
  int index = 0;  // 0 the PostScript port, 1 the PCL port: its open flag
};

// The ring of the current document. Positions wrap at 65536; the totals count from the start
// of the document.
struct JobBuffer {
  std::unique_ptr<uint8_t[]> ring;
  uint16_t writePos = 0;
  uint16_t readPos = 0;
  uint32_t totalWritten = 0;
  uint32_t totalRead = 0;
};

// Held from StartDocPort to EndDocPort, which the spooler may call on different threads.
class DocumentLock {
 public:
  void lock();
  bool tryLock();
  void unlock();

 private:
  std::mutex mutex_;
  std::condition_variable free_;
  bool held_ = false;
};

struct Monitor {
  platform::Root root;
  std::unique_ptr<platform::MessageBoxes> boxes;

  std::mutex listLock;
  std::condition_variable ringChanged;  // with listLock: bytes written or read, writer ended
  DocumentLock documentLock;

  PortRecord* ports = nullptr;  // in creation order
  std::chrono::steady_clock::time_point lastPortCheck{};

  // The channel.
  int pipeRead = -1;                             // the interpreter's standard input until it is handed over
  int pipeWrite = -1;                            // the monitor's end
  long hostPid = 0;                              // the interpreter the pipe feeds (0: none yet)
  std::optional<platform::Process> interpreter;  // the interpreter this monitor started
  bool portOpen[2] = {false, false};
  uint64_t hostJobsBase = 0;  // jobs the host had served when the monitor took it over
  uint64_t jobsPosted = 0;    // job starts posted to it since

  // The current document.
  JobBuffer* buffer = nullptr;  // guarded by listLock
  PortRecord* documentPort = nullptr;
  uint32_t jobType = 0;
  std::thread writer;
  std::atomic<bool> writerStop{false};
  bool writerRunning = false;  // guarded by listLock
  std::string writerError;     // why the writer ended early (listLock)

  // The spooler's calls for job reports (none when the spooler offers none).
  platform::monitor_api::SpoolerCalls spooler{};

  // The last document's outcome, for the state file.
  std::string lastResult;
};

// The monitor of this process (created at the first call, never destroyed: the spooler keeps
// the library loaded while it runs).
Monitor& state();

// A message box of the monitor (caption and style of every box it shows).
void showBox(std::string_view text);

// SetLastError / GetLastError of the entries.
void setLastError(uint32_t code);
uint32_t getLastError();

// Rewrites ROOT/run/qvspool.state from the current state (takes the list lock itself).
void publishState();

}  // namespace monitor
