// Program groups: the start menu's groups and their items, kept in PROGMAN.INI of the
// Windows folder. [Groups] names every group (value 1 when it was shown); each group has a
// section of its own with one key per item: the item's title = its command line.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/root.h"

namespace platform {

inline constexpr std::string_view kProgmanFileName = "PROGMAN.INI";

struct ProgramGroup {
  std::string name;
  bool shown = false;
  std::vector<std::pair<std::string, std::string>> items;  // title, command line
};

// Creates the group (kept when it exists).
bool createProgramGroup(const Root& root, std::string_view name, std::string* error);
bool showProgramGroup(const Root& root, std::string_view name, std::string* error);
// Adds an item, replacing one of the same title.
bool createProgramItem(const Root& root, std::string_view group, std::string_view title, std::string_view command,
                       std::string* error);
// Every group with its items; a missing file is no group.
std::vector<ProgramGroup> listProgramGroups(const Root& root, std::string* error);

}  // namespace platform
