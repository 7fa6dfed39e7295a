#include "core/file_policy.h"

#include <unistd.h>

#include <system_error>

#include "platform/paths.h"
#include "platform/root.h"

namespace core {

namespace fs = std::filesystem;

namespace {

fs::path resolved(const fs::path& p) {
  std::error_code ec;
  fs::path abs = fs::absolute(p, ec);
  if (ec) return {};
  fs::path canon = fs::weakly_canonical(abs, ec);
  return ec ? fs::path{} : canon.lexically_normal();
}

// Component by component: "/a/b" holds "/a/b/c" but not "/a/bc".
bool holds(const fs::path& folder, const fs::path& path) {
  if (folder.empty() || path.empty()) return false;
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f) {
    if (f->empty()) continue;  // a trailing separator
    if (p == path.end() || *f != *p) return false;
    ++p;
  }
  return true;
}

// Where the machine keeps its fonts: the links of the root's font folder
// may lead there, and nowhere else.
const char* const kMachineFontFolders[] = {"/usr/share/fonts", "/usr/local/share/fonts"};

}  // namespace

void FilePolicy::configure(const fs::path& systemRoot, const std::vector<std::string>& openFolders) {
  root = systemRoot.empty() ? fs::path{} : resolved(systemRoot);
  folders.clear();
  for (const std::string& f : openFolders) {
    fs::path r = resolved(f);
    if (!r.empty()) folders.push_back(r);
  }
  linkedFonts.clear();
  if (root.empty()) return;
  auto fontFolder = platform::mapPath(platform::Root{root}, platform::kFontsFolder);
  if (!fontFolder || !fontFolder->exists) return;
  std::error_code ec;
  for (fs::directory_iterator it(fontFolder->path, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code e2;
    if (!it->is_symlink(e2) || !it->is_regular_file(e2)) continue;
    const fs::path target = resolved(it->path());
    for (const char* machine : kMachineFontFolders)
      if (holds(resolved(machine), target)) linkedFonts.push_back(target);
  }
}

bool FilePolicy::admitsPath(const fs::path& path) const {
  if (path.empty()) return false;
  if (!root.empty() && holds(root, path)) {
    // Inside the root only the drive folders: the registry, the message
    // log and the printed pages of other jobs stay closed.
    fs::path rel = path.lexically_relative(root);
    const std::string first = rel.empty() ? std::string() : rel.begin()->string();
    if (first.size() == 7 && first.starts_with("drive_")) return true;
  }
  for (const fs::path& f : folders)
    if (holds(f, path)) return true;
  for (const fs::path& f : linkedFonts)
    if (f == path) return true;
  return false;
}

bool FilePolicy::admitsName(std::string_view name) const {
  if (!jobFile.empty() && name == jobFile) return true;
  fs::path host;
  if (platform::isWindowsPath(name)) {
    if (root.empty()) return false;
    auto mapped = platform::mapPath(platform::Root{root}, name);
    if (!mapped) return true;  // no file path at all: the open fails by itself
    host = mapped->path;
  } else {
    host = fs::path(std::string(name));
  }
  return admitsPath(resolved(host));
}

bool FilePolicy::admitsDescriptor(int fd) const {
  char link[4096];
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  ssize_t n = ::readlink(proc.c_str(), link, sizeof link - 1);
  if (n <= 0) return false;
  return admitsPath(fs::path(std::string(link, size_t(n))).lexically_normal());
}

}  // namespace core
