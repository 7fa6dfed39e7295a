/*
 * Maps Windows-style paths onto the host tree of a root, and back again. mapPath splits a path
 * into components and resolves "." and "..". It then walks down from the drive folder, matching
 * each component without regard to case through findEntryNocase; from the first component that is
 * missing, the rest are appended as written. toWindowsPath goes the other way by finding the drive
 * folder that a host path lies under. windowsJoin builds Windows paths as plain text, and
 * liesInside compares resolved paths component by component.
 */
#include "platform/paths.h"

#include <algorithm>
#include <system_error>
#include <vector>

namespace platform {

namespace fs = std::filesystem;

namespace {

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalNocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  return true;
}

// The entry of `dir` whose name equals `name` without regard to case. An exact match wins;
// among several case variants the first in byte order is taken, so the choice is stable.
std::optional<std::string> findEntryNocase(const fs::path& dir, const std::string& name) {
  std::error_code ec;
  // An entry spelled exactly as asked, even a dangling symbolic link, is returned without listing
  // the directory.
  if (fs::symlink_status(dir / name, ec).type() != fs::file_type::not_found && !ec) return name;
  std::optional<std::string> best;
  fs::directory_iterator it(dir, ec);
  // An unreadable directory gives no match. An error part way through the listing keeps what was
  // found so far.
  if (ec) return std::nullopt;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string entry = it->path().filename().string();
    if (equalNocase(entry, name) && (!best || entry < *best)) best = entry;
  }
  return best;
}

}  // namespace

bool isWindowsPath(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':' && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')))
    return true;
  // A leading backslash with no drive, as in "\WINDOWS", counts as a Windows path too.
  return !path.empty() && path[0] == '\\';
}

std::optional<MappedPath> mapPath(const Root& root, std::string_view path, std::string* error) {
  if (!isWindowsPath(path)) {
    if (path.empty()) {
      if (error) *error = "empty path";
      return std::nullopt;
    }
    fs::path host(path);
    std::error_code ec;
    // A host path is used as given. exists is false on any error from fs::exists.
    return MappedPath{host, fs::exists(host, ec)};
  }
  // A path that starts with a single backslash names no drive, so it lands on drive C.
  char drive = 'c';
  std::string_view rest = path;
  if (path.size() >= 2 && path[1] == ':') {
    drive = lowerAscii(path[0]);
    rest = path.substr(2);
  } else if (path.size() >= 2 && path[1] == '\\') {
    if (error) *error = "not a file path: " + std::string(path);
    return std::nullopt;
  }

  // Split into components; "." is dropped and ".." stops at the drive folder.
  std::vector<std::string> parts;
  size_t i = 0;
  while (i < rest.size()) {
    size_t j = rest.find_first_of("\\/", i);
    if (j == std::string_view::npos) j = rest.size();
    std::string part(rest.substr(i, j - i));
    // A ".." at the top is dropped, so "C:\..\..\x" and "C:\x" both give the parts ["x"].
    // "c:\Windows\..\TEMP\x.txt" gives ["TEMP", "x.txt"].
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      if (part.find('\0') != std::string::npos) {
        if (error) *error = "path contains a NUL character";
        return std::nullopt;
      }
      parts.push_back(std::move(part));
    }
    // Stepping past the separator means runs of separators yield empty parts, which the test above
    // drops.
    i = j + 1;
  }

  fs::path current = driveDir(root, drive);
  std::error_code ec;
  // When the drive folder is missing, every part is appended as written and the result reports
  // that the path does not exist.
  bool found = fs::is_directory(current, ec);
  for (const std::string& part : parts) {
    if (found) {
      if (auto entry = findEntryNocase(current, part)) {
        current /= *entry;
        continue;
      }
      // After the first missing component no later one can exist, so the directory listings stop
      // and the remaining parts keep their spelling.
      found = false;
    }
    current /= part;
  }
  return MappedPath{current, found && fs::exists(current, ec)};
}

std::string toWindowsPath(const Root& root, const fs::path& host) {
  fs::path norm = host.lexically_normal();
  // Drive letters are tried from a to z, and the first drive folder that the path lies within
  // decides the letter.
  for (char letter = 'a'; letter <= 'z'; ++letter) {
    fs::path rel = norm.lexically_relative(driveDir(root, letter));
    // lexically_relative gives an empty path when the paths cannot be related, "." when they are
    // equal, and a path starting with ".." when the host path lies outside. So ROOT/drive_c alone
    // becomes "C:\".
    if (rel.empty()) continue;
    std::string text = rel.generic_string();
    if (text == ".") text.clear();
    if (text.rfind("..", 0) == 0) continue;
    std::replace(text.begin(), text.end(), '/', '\\');
    std::string out;
    out += static_cast<char>(letter - 'a' + 'A');
    out += ":\\";
    out += text;
    return out;
  }
  // A path outside every drive folder keeps its host spelling.
  return host.string();
}

std::string windowsJoin(std::string_view folder, std::string_view name) {
  std::string out(folder);
  while (!out.empty() && (out.back() == '\\' || out.back() == '/')) out.pop_back();
  while (!name.empty() && (name.front() == '\\' || name.front() == '/')) name.remove_prefix(1);
  // Separators on both sides are trimmed first, so "C:\DIR\" and "\x" give "C:\DIR\x". An empty
  // folder gives "\x".
  out += '\\';
  out += name;
  return out;
}

bool liesInside(const fs::path& folder, const fs::path& path) {
  std::error_code ec;
  // weakly_canonical resolves symbolic links in the part that exists, so a link inside the folder
  // that points elsewhere moves the target outside. Any error counts as outside.
  fs::path base = fs::weakly_canonical(folder, ec);
  if (ec) return false;
  fs::path target = fs::weakly_canonical(path, ec);
  if (ec) return false;
  auto b = base.begin();
  auto t = target.begin();
  // Every component of the folder must match the target's, in order. Equal paths count as inside.
  for (; b != base.end(); ++b, ++t) {
    if (t == target.end() || *b != *t) return false;
  }
  return true;
}

}  // namespace platform
