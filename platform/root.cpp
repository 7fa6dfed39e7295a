/*
 * Picks the single root folder and builds the host paths below it. chooseRoot tries, in order, an
 * explicit option, QV_ROOT, XDG_DATA_HOME, HOME, and finally a folder in the working directory,
 * then makes the result absolute. takeRootOption is meant to run before chooseRoot: it strips the
 * option from the argument list. ensureRunDir creates the run folder, on which window endpoints
 * rely.
 */
#include "platform/root.h"

#include <sys/stat.h>
#include <cstdlib>
#include <system_error>

namespace platform {

namespace fs = std::filesystem;

fs::path defaultRootDir() {
  // A relative or empty XDG_DATA_HOME is ignored; only a value starting with '/' is used.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg == '/') return fs::path(xdg) / "qvox";
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
    return fs::path(home) / ".local" / "share" / "qvox";
  return {};
}

Root chooseRoot(const std::optional<std::string>& rootOption) {
  fs::path dir;
  if (rootOption && !rootOption->empty())
    dir = *rootOption;
  else if (const char* env = std::getenv("QV_ROOT"); env != nullptr && *env != '\0')
    dir = env;
  else
    dir = defaultRootDir();
  if (dir.empty()) dir = "qvox-root";  // no HOME at all: a folder in the working directory
  std::error_code ec;
  // If absolute() fails, the relative path is kept; either way lexically_normal folds "." and ".."
  // parts, so "/a/./b/../c" becomes "/a/c".
  fs::path abs = fs::absolute(dir, ec);
  return Root{ec ? dir.lexically_normal() : abs.lexically_normal()};
}

std::optional<std::string> takeRootOption(std::vector<std::string>& args, std::string* error) {
  std::optional<std::string> value;
  // i advances only past arguments that are kept, because erase shifts the next one into slot i.
  // Every occurrence is removed and the last one wins: {"--root","a","x","--root=b"} returns "b"
  // and leaves {"x"}.
  for (size_t i = 0; i < args.size();) {
    if (args[i] == "--root") {
      // A trailing "--root" is dropped, and any value taken from an earlier occurrence is still
      // returned.
      if (i + 1 >= args.size()) {
        if (error) *error = "--root needs a folder";
        args.erase(args.begin() + static_cast<std::ptrdiff_t>(i));
        return value;
      }
      value = args[i + 1];
      args.erase(args.begin() + static_cast<std::ptrdiff_t>(i), args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
    } else if (args[i].rfind("--root=", 0) == 0) {
      // 7 is the length of "--root=". A bare "--root=" gives an empty string, which chooseRoot
      // treats like no option.
      value = args[i].substr(7);
      args.erase(args.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
  return value;
}

fs::path driveDir(const Root& root, char driveLetter) {
  // Only ASCII A–Z are lowered, so 'C' and 'c' both give drive_c.
  char lower = (driveLetter >= 'A' && driveLetter <= 'Z') ? static_cast<char>(driveLetter - 'A' + 'a') : driveLetter;
  return root.dir / (std::string("drive_") + lower);
}

fs::path runDir(const Root& root) { return root.dir / "run"; }
fs::path registryFile(const Root& root) { return root.dir / "system.reg"; }
fs::path outputDir(const Root& root) { return root.dir / "output"; }

bool ensureRunDir(const Root& root, std::string* error) {
  std::error_code ec;
  fs::create_directories(runDir(root), ec);
  if (ec) {
    if (error) *error = "cannot create " + runDir(root).string() + ": " + ec.message();
    return false;
  }
  ::chmod(runDir(root).c_str(), 0700);
  return true;
}

}  // namespace platform
