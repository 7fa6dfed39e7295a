/*
 * Keeps the recent-file list in the profile: loading reads keys File1 to File4 and skips empty
 * ones, and adding rebuilds the whole list and writes all four keys back.
 */
#include "fileprinter/recent_files.h"

#include <algorithm>

#include "platform/ini.h"

namespace fileprinter {

namespace {
constexpr std::string_view kProfileFile = "QVSEND.INI";
constexpr std::string_view section = "Recent File List";
// key(0) is "File1" and key(3) is "File4".
std::string key(size_t i) { return "File" + std::to_string(i + 1); }
}  // namespace

std::vector<std::string> loadRecentFiles(const platform::Root& root) {
  platform::Profile profile(root);
  std::vector<std::string> out;
  for (size_t i = 0; i < kRecentFileCount; ++i) {
    std::string v = profile.getString(kProfileFile, section, key(i));
    if (!v.empty()) out.push_back(v);
  }
  return out;
}

bool addRecentFile(const platform::Root& root, const std::string& path, std::string* error) {
  std::vector<std::string> list = loadRecentFiles(root);
  // Removing the path before putting it first moves a duplicate to the top: with a, b, c, d,
  // adding c gives c, a, b, d, and adding e gives e, a, b, c once d is cut off.
  list.erase(std::remove(list.begin(), list.end(), path), list.end());
  list.insert(list.begin(), path);
  if (list.size() > kRecentFileCount) list.resize(kRecentFileCount);
  platform::Profile profile(root);
  for (size_t i = 0; i < kRecentFileCount; ++i) {
    std::optional<std::string> v;
    if (i < list.size()) v = list[i];
    // Keys past the list's end get no value. A failed write stops at once with the profile's
    // error, leaving the keys before it already rewritten.
    if (!profile.writeString(kProfileFile, section, key(i), v)) {
      if (error) *error = profile.lastError();
      return false;
    }
  }
  return true;
}

}  // namespace fileprinter
