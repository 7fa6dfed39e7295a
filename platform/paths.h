// Windows paths on the host: drive letters are folders of the root (C:\ is ROOT/drive_c/), and
// every component is matched without regard to case, so "c:\windows\qvdrv.ini" finds
// ROOT/drive_c/WINDOWS/QVDrv.ini.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/root.h"

namespace platform {

struct MappedPath {
  std::filesystem::path path;  // host path: the existing components as found, the rest as given
  bool exists = false;         // every component was found
};

// Maps a Windows path ("C:\DRAVIK20\error.msg", "\WINDOWS\x", any case, / or \) or a plain
// Linux path (anything else, taken as it stands) to a host path. ".." never climbs above the
// drive folder. Returns nullopt for what is no file path (device names such as "\\.\qvh.vxd",
// UNC names, a drive letter that is not A-Z) and sets *error.
std::optional<MappedPath> mapPath(const Root& root, std::string_view path, std::string* error = nullptr);

// True when the text is a Windows path (a drive letter or a leading backslash).
bool isWindowsPath(std::string_view path);

// The Windows spelling of a host path inside a drive folder of the root
// (ROOT/drive_c/DRAVIK20/QVOX32.EXE -> "C:\DRAVIK20\QVOX32.EXE"); other paths unchanged.
std::string toWindowsPath(const Root& root, const std::filesystem::path& host);

// Joins a Windows folder and a name with exactly one backslash between them.
std::string windowsJoin(std::string_view folder, std::string_view name);

// True when `path`, with symbolic links of its existing part resolved, lies inside `folder`.
// Used before writing so that a link planted in the root cannot send a write elsewhere.
bool liesInside(const std::filesystem::path& folder, const std::filesystem::path& path);

}  // namespace platform
