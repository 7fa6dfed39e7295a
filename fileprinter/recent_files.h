// The recent-file list of 4 entries, kept in the program's profile (QVSEND.INI of the Windows
// folder, section "Recent File List", keys File1 to File4).
#pragma once

#include <string>
#include <vector>

#include "platform/root.h"

namespace fileprinter {

inline constexpr size_t kRecentFileCount = 4;

std::vector<std::string> loadRecentFiles(const platform::Root& root);
// Puts the path first (an entry already in the list moves up) and keeps 4.
bool addRecentFile(const platform::Root& root, const std::string& path, std::string* error);

}  // namespace fileprinter
