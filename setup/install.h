// The install step of the setup program: the copy list, the registry and INI writes and the
// program group, all inside the system root.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/provision.h"
#include "platform/root.h"

namespace setup {

inline constexpr std::string_view kProgramGroup = "Dravik 2.0";

struct InstallChoices {
  std::string productName = "Unknown";  // the device description
  uint32_t irq = 10;
  uint32_t ioBase = 0x140;
  std::string destination = "C:\\DRAVIK20\\";  // with its trailing backslash
  // What the installation script provides besides the copy list on a fresh root: the
  // interpreter's registry values (VM, FBSize, PCMajor, PCMinor, Debug Output), the fonts
  // and the configuration file's other keys.
  platform::ProvisionOptions script;
  std::filesystem::path sourceDir;  // where the programs are taken from
};

// One file of the installation script.
struct ScriptFile {
  std::string_view section;  // "QVOX Section", "Windows Section", "System Section"
  std::string_view target;   // the installed name
  std::string_view source;   // the file in the source folder; empty: made by the setup
  bool optional;             // a missing source is skipped without a note
};
const std::vector<ScriptFile>& installationScript();

struct InstallReport {
  bool freshRoot = false;           // the root had no registry before
  std::vector<std::string> copied;  // Windows paths of the files placed
  std::vector<std::string> notes;   // what was missing or kept
};

using Progress = std::function<void(std::string_view what, int percent)>;

// Copies the files (link to the programs of the source folder), writes the registry values,
// the INI keys and the program group. Returns false with *error on the first failure.
bool install(const platform::Root& root, const InstallChoices& choices, InstallReport& report, std::string* error,
             const Progress& progress = {});

// The destination without its trailing backslash ("C:\" keeps its own).
std::string folderWithoutBackslash(std::string_view folder);

}  // namespace setup
