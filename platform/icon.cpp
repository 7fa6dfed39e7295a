/*
 * Publishes the notification icon's state as a small key=value file in the root's run folder. The
 * file is rewritten whole through replaceFile on each add or modify and unlinked on remove.
 * readIconState parses it back and can check whether the owning process still exists.
 */
#include "platform/icon.h"

#include <unistd.h>
#include <cerrno>
#include <csignal>

#include "platform/file_store.h"
#include "platform/state_file.h"

namespace platform {

NotifyIcon::NotifyIcon(Root root, uint32_t idleIcon, uint32_t busyIcon)
    : root_(std::move(root)), idleIcon_(idleIcon), busyIcon_(busyIcon) {}

std::filesystem::path iconStateFile(const Root& root) { return runDir(root) / "qvox32.status"; }

bool NotifyIcon::write(uint32_t icon, std::string_view tip) {
  // The tip is cut to 63 characters, and line breaks become spaces, so each value stays on its own
  // line of the state file.
  std::string t(tip.substr(0, 63));
  for (char& c : t)
    if (c == '\n' || c == '\r') c = ' ';
  // The icon number is named "busy" or "idle" when it matches the configured icons; any other
  // number is written as "icon N".
  std::string state = icon == busyIcon_ ? "busy" : icon == idleIcon_ ? "idle" : "icon " + std::to_string(icon);
  std::string text =
      "state=" + state + "\nicon=" + std::to_string(icon) + "\ntip=" + t + "\npid=" + std::to_string(::getpid()) + "\n";
  if (!ensureRunDir(root_, nullptr)) return false;
  return replaceFile(iconStateFile(root_), text, nullptr);
}

bool NotifyIcon::add(uint32_t icon, std::string_view tip) {
  if (!write(icon, tip)) return false;
  shown_ = true;
  return true;
}

bool NotifyIcon::modify(uint32_t icon, std::string_view tip) {
  // modify writes only after a successful add.
  if (!shown_) return false;
  return write(icon, tip);
}

bool NotifyIcon::remove() {
  if (!shown_) return false;
  // The icon counts as removed even when the unlink fails.
  shown_ = false;
  return ::unlink(iconStateFile(root_).c_str()) == 0;
}

std::optional<IconState> readIconState(const Root& root, bool* alive) {
  std::string text;
  if (alive) *alive = false;
  if (readFile(iconStateFile(root), 4096, text, nullptr) != ReadStatus::ok) return std::nullopt;
  IconState s;
  forEachStateValue(text, [&](std::string_view key, std::string_view textValue) {
    const std::string value(textValue);
    if (key == "state")
      s.state = value;
    else if (key == "icon")
      s.icon = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
    else if (key == "tip")
      s.tip = value;
    else if (key == "pid")
      s.pid = std::strtol(value.c_str(), nullptr, 10);
  });
  // Signal 0 only tests whether the process exists; EPERM means it exists but belongs to another
  // user.
  if (alive && s.pid > 0) *alive = ::kill(static_cast<pid_t>(s.pid), 0) == 0 || errno == EPERM;
  return s;
}

}  // namespace platform
