#include "platform/icon.h"

#include <unistd.h>
#include <cerrno>
#include <csignal>

#include "platform/file_store.h"
#include "platform/state_file.h"

namespace platform {

NotifyIcon::NotifyIcon(Root root, uint32_t idle_icon, uint32_t busy_icon)
    : root_(std::move(root)), idle_icon_(idle_icon), busy_icon_(busy_icon) {}

std::filesystem::path icon_state_file(const Root& root) { return run_dir(root) / "qvox32.status"; }

bool NotifyIcon::write(uint32_t icon, std::string_view tip) {
  std::string t(tip.substr(0, 63));
  for (char& c : t)
    if (c == '\n' || c == '\r') c = ' ';
  std::string state = icon == busy_icon_ ? "busy" : icon == idle_icon_ ? "idle" : "icon " + std::to_string(icon);
  std::string text =
      "state=" + state + "\nicon=" + std::to_string(icon) + "\ntip=" + t + "\npid=" + std::to_string(::getpid()) + "\n";
  if (!ensure_run_dir(root_, nullptr)) return false;
  return replace_file(icon_state_file(root_), text, nullptr);
}

bool NotifyIcon::add(uint32_t icon, std::string_view tip) {
  if (!write(icon, tip)) return false;
  shown_ = true;
  return true;
}

bool NotifyIcon::modify(uint32_t icon, std::string_view tip) {
  if (!shown_) return false;
  return write(icon, tip);
}

bool NotifyIcon::remove() {
  if (!shown_) return false;
  shown_ = false;
  return ::unlink(icon_state_file(root_).c_str()) == 0;
}

std::optional<IconState> read_icon_state(const Root& root, bool* alive) {
  std::string text;
  if (alive) *alive = false;
  if (read_file(icon_state_file(root), 4096, text, nullptr) != ReadStatus::ok) return std::nullopt;
  IconState s;
  forEachStateValue(text, [&](std::string_view key, std::string_view text_value) {
    const std::string value(text_value);
    if (key == "state")
      s.state = value;
    else if (key == "icon")
      s.icon = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
    else if (key == "tip")
      s.tip = value;
    else if (key == "pid")
      s.pid = std::strtol(value.c_str(), nullptr, 10);
  });
  if (alive && s.pid > 0) *alive = ::kill(static_cast<pid_t>(s.pid), 0) == 0 || errno == EPERM;
  return s;
}

}  // namespace platform
