// The notification icon: a state file ROOT/run/qvox32.status holding the icon shown (idle
// or busy), its tip text and the owner's process id. Its menu commands are reached by
// posting WM_COMMAND to the owner's window.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/root.h"

namespace platform {

struct IconState {
  uint32_t icon = 0;  // the icon resource shown (103 idle, 104 busy)
  std::string state;  // "idle" or "busy", from the icon
  std::string tip;    // the tip text, at most 63 characters
  long pid = 0;       // the program that shows it
};

class NotifyIcon {
 public:
  NotifyIcon(Root root, uint32_t idleIcon = 103, uint32_t busyIcon = 104);

  // Shell_NotifyIcon NIM_ADD / NIM_MODIFY / NIM_DELETE. modify fails when no icon was added.
  bool add(uint32_t icon, std::string_view tip);
  bool modify(uint32_t icon, std::string_view tip);
  bool remove();
  bool shown() const { return shown_; }

 private:
  bool write(uint32_t icon, std::string_view tip);

  Root root_;
  uint32_t idleIcon_, busyIcon_;
  bool shown_ = false;  // added and not yet removed
};

std::filesystem::path iconStateFile(const Root& root);

// The icon's state, or nullopt when no icon is shown. `alive` tells whether its owner still runs.
std::optional<IconState> readIconState(const Root& root, bool* alive = nullptr);

}  // namespace platform
