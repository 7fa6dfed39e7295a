// Safe file updates shared by the registry and the INI stand-ins: a lock file serialises
// writers (also threads of one process: each lock opens its own descriptor), and a file is
// replaced by writing a temporary file beside it and renaming it, so a crash never leaves
// half a file behind.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class FileLock {
 public:
  // Locks `file` + ".lock" (created when missing); blocks until the lock is had. A shared
  // lock where the caller may not write and no lock file is there is no lock: writers replace
  // the file whole, so a reader never sees half of one.
  static std::optional<FileLock> acquire(const std::filesystem::path& file, bool exclusive, std::string* error);
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

enum class ReadStatus { ok, missing, tooLarge, error };

// Reads a whole file of at most `limit` bytes.
ReadStatus readFile(const std::filesystem::path& file, size_t limit, std::string& out, std::string* error);

// Replaces `file` with `content`: temporary file in the same folder, fsync, rename, fsync of the folder.
bool replaceFile(const std::filesystem::path& file, std::string_view content, std::string* error);

}  // namespace platform
