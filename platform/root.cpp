#include "platform/root.h"

#include <sys/stat.h>
#include <cstdlib>
#include <system_error>

namespace platform {

namespace fs = std::filesystem;

fs::path default_root_dir() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg == '/') return fs::path(xdg) / "qvox";
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
    return fs::path(home) / ".local" / "share" / "qvox";
  return {};
}

Root choose_root(const std::optional<std::string>& root_option) {
  fs::path dir;
  if (root_option && !root_option->empty())
    dir = *root_option;
  else if (const char* env = std::getenv("QV_ROOT"); env != nullptr && *env != '\0')
    dir = env;
  else
    dir = default_root_dir();
  if (dir.empty()) dir = "qvox-root";  // no HOME at all: a folder in the working directory
  std::error_code ec;
  fs::path abs = fs::absolute(dir, ec);
  return Root{ec ? dir.lexically_normal() : abs.lexically_normal()};
}

std::optional<std::string> take_root_option(std::vector<std::string>& args, std::string* error) {
  std::optional<std::string> value;
  for (size_t i = 0; i < args.size();) {
    if (args[i] == "--root") {
      if (i + 1 >= args.size()) {
        if (error) *error = "--root needs a folder";
        args.erase(args.begin() + static_cast<std::ptrdiff_t>(i));
        return value;
      }
      value = args[i + 1];
      args.erase(args.begin() + static_cast<std::ptrdiff_t>(i), args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
    } else if (args[i].rfind("--root=", 0) == 0) {
      value = args[i].substr(7);
      args.erase(args.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
  return value;
}

fs::path drive_dir(const Root& root, char drive_letter) {
  char lower =
      (drive_letter >= 'A' && drive_letter <= 'Z') ? static_cast<char>(drive_letter - 'A' + 'a') : drive_letter;
  return root.dir / (std::string("drive_") + lower);
}

fs::path run_dir(const Root& root) { return root.dir / "run"; }
fs::path registry_file(const Root& root) { return root.dir / "system.reg"; }
fs::path output_dir(const Root& root) { return root.dir / "output"; }

bool ensure_run_dir(const Root& root, std::string* error) {
  std::error_code ec;
  fs::create_directories(run_dir(root), ec);
  if (ec) {
    if (error) *error = "cannot create " + run_dir(root).string() + ": " + ec.message();
    return false;
  }
  ::chmod(run_dir(root).c_str(), 0700);
  return true;
}

}  // namespace platform
