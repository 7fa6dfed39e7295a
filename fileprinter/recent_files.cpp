#include "fileprinter/recent_files.h"

#include <algorithm>

#include "platform/ini.h"

namespace fileprinter {

namespace {
constexpr std::string_view profile_file = "QVSEND.INI";
constexpr std::string_view section = "Recent File List";
std::string key(size_t i) { return "File" + std::to_string(i + 1); }
}  // namespace

std::vector<std::string> load_recent_files(const platform::Root& root) {
  platform::Profile profile(root);
  std::vector<std::string> out;
  for (size_t i = 0; i < recent_file_count; ++i) {
    std::string v = profile.get_string(profile_file, section, key(i));
    if (!v.empty()) out.push_back(v);
  }
  return out;
}

bool add_recent_file(const platform::Root& root, const std::string& path, std::string* error) {
  std::vector<std::string> list = load_recent_files(root);
  list.erase(std::remove(list.begin(), list.end(), path), list.end());
  list.insert(list.begin(), path);
  if (list.size() > recent_file_count) list.resize(recent_file_count);
  platform::Profile profile(root);
  for (size_t i = 0; i < recent_file_count; ++i) {
    std::optional<std::string> v;
    if (i < list.size()) v = list[i];
    if (!profile.write_string(profile_file, section, key(i), v)) {
      if (error) *error = profile.last_error();
      return false;
    }
  }
  return true;
}

}  // namespace fileprinter
