// The system root: the one folder under which every stand-in keeps its files.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct Root {
  std::filesystem::path dir;  // absolute; chosen once by chooseRoot
};

// Where the root lives when neither --root nor QV_ROOT says: $XDG_DATA_HOME/qvox, else
// $HOME/.local/share/qvox. Empty when neither variable is set.
std::filesystem::path defaultRootDir();

// The root named by the program's --root option when given, else QV_ROOT, else the default.
// The result is absolute so that child processes and later cwd changes agree on it.
Root chooseRoot(const std::optional<std::string>& rootOption);

// Removes "--root DIR" (or "--root=DIR") from an argument list and returns DIR.
// A "--root" without a value sets *error.
std::optional<std::string> takeRootOption(std::vector<std::string>& args, std::string* error);

// The Windows folders of the system, in the spelling the programs use.
inline constexpr std::string_view kWindowsFolder = "C:\\WINDOWS";
inline constexpr std::string_view kSystemFolder = "C:\\WINDOWS\\SYSTEM";
inline constexpr std::string_view kFontsFolder = "C:\\WINDOWS\\FONTS";
inline constexpr std::string_view kDefaultInstallFolder = "C:\\DRAVIK20\\";

// Host folders below the root.
std::filesystem::path driveDir(const Root& root, char driveLetter);  // ROOT/drive_c
std::filesystem::path runDir(const Root& root);                      // ROOT/run
std::filesystem::path registryFile(const Root& root);                // ROOT/system.reg
std::filesystem::path outputDir(const Root& root);                   // ROOT/output

// Creates ROOT/run (mode 0700: only the owner may post to the windows in it).
bool ensureRunDir(const Root& root, std::string* error);

}  // namespace platform
