// The background host of qvox32: started without job files (by the port
// monitor, with a pipe as its standard input), it owns the hidden window
// "QVOX32" / "QVOX32 Application", the notification icon and the debug
// console, takes job notifications and runs each job from the job channel
// through the job server. Only one host runs per system root.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/interp.h"
#include "device/page_device.h"
#include "host/host_state.h"
#include "host/job_channel.h"
#include "platform/channel_numbers.h"
#include "platform/icon.h"
#include "platform/root.h"
#include "platform/window.h"

namespace env {
struct Environment;
}

namespace host {

// Messages and commands of the driver and the icon.
inline constexpr uint32_t kCmdAbout = 40011;
inline constexpr uint32_t kCmdExit = 40012;
inline constexpr uint32_t kMsgIcon = 0x8300;  // wParam icon id, lParam mouse message
inline constexpr uint32_t kRightButtonDown = 516;

inline constexpr uint32_t kIdleIcon = 103;
inline constexpr uint32_t kBusyIcon = 104;
inline constexpr const char* kIdleTip = "QVOX is idle.";
inline constexpr const char* kBusyTip = "QVOX is busy processing a job.";

// Caption of the start-up boxes and of the window's own boxes.
inline constexpr const char* kStartCaption = "Dravik 2.0";
inline constexpr const char* kMenuCaption = "Veltrane";

struct Host {
  platform::Root root;
  device::DeviceOptions deviceOptions;
  std::optional<platform::Window> window;
  std::unique_ptr<platform::NotifyIcon> icon;
  std::unique_ptr<core::Interp> ip;
  env::Environment* env = nullptr;  // owned by the interpreter
  JobChannel channel{0};

  bool consoleOn = false;
  bool ready = false;
  bool busy = false;
  bool stopAsked = false;  // the operator stopped the running job (qvctl cancel)
  bool fromPort = false;
  int currentJobType = 0;
  uint32_t frameBufferState = 8;     // idle until the driver says otherwise
  std::optional<uint32_t> quitCode;  // WM_QUIT taken (possibly inside a job's pump)
  uint64_t jobsServed = 0;
  uint64_t lengthsTaken = 0;  // end-of-job messages taken
  int jobPagesBase = 0;       // the device's page count when the running job began
  uint32_t jobPages = 0;      // pages of the running job, as last published
  platform::WindowProc proc;  // the window's tables, with this host as context
  // Job starts and lengths that came during start-up, posted again once ready.
  std::vector<platform::Message> jobMessagesBeforeReady;

  // Takes and dispatches every waiting message.
  void pump();
  // Console output: to the debug console when it is open; else dropped,
  // apart from the flushing notice, which becomes a box.
  void consoleWrite(const char* text);
  void setIcon(bool busyIcon);
  void publishState();
};

// Runs the host. Returns the program's exit status.
// languageLevel: --language-level, instead of the root's languagelevel.
int runHost(const platform::Root& root, const device::DeviceOptions& deviceOptions,
            std::optional<int> languageLevel = std::nullopt);

// The window procedure's tables (host_window.cpp), with host as context.
platform::WindowProc makeWindowProc(Host& host);
// DestroyWindow: handles WM_DESTROY at once and closes the endpoint.
void destroyWindow(Host& host);
// Runs the announced jobs in order (the job notification's work).
void serveJobs(Host& host);

}  // namespace host
