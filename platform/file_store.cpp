/*
 * Provides the lock files, bounded whole-file reads and atomic file replacement used by the
 * stores. A FileLock holds an flock on a sibling ".lock" file for as long as it lives and releases
 * it by closing the descriptor. readFile reads a regular file up to a byte limit. replaceFile
 * writes a hidden temporary file in the same folder, syncs it, renames it over the target and then
 * syncs the folder.
 */
#include "platform/file_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace platform {

namespace fs = std::filesystem;

namespace {

std::string errnoText(const std::string& what, const fs::path& file) {
  // strerror reads errno, so this must be called right after the failing call, before anything
  // else can change errno.
  return what + " " + file.string() + ": " + std::strerror(errno);
}

// write may accept only part of the data, so the loop writes the rest and retries after EINTR.
bool writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

std::optional<FileLock> FileLock::acquire(const fs::path& file, bool exclusive, std::string* error) {
  fs::path lockPath = file;
  lockPath += ".lock";
  int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  // Only shared locks fall back to read-only opening; an exclusive lock on a root that cannot be
  // written fails below.
  if (fd < 0 && !exclusive && (errno == EROFS || errno == EACCES || errno == EPERM)) {
    // A root the reader may not write: a lock file that is there can still be shared; with
    // none, reading goes on unlocked, which is safe because writers replace the file whole.
    fd = ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC);
    // FileLock(-1) holds no lock, and its destructor closes nothing.
    if (fd < 0) return FileLock(-1);
  }
  if (fd < 0) {
    if (error) *error = errnoText("cannot open lock file", lockPath);
    return std::nullopt;
  }
  // flock blocks until the lock is granted; a signal interrupts it with EINTR, and the call is
  // then repeated.
  while (::flock(fd, exclusive ? LOCK_EX : LOCK_SH) != 0) {
    if (errno == EINTR) continue;
    if (error) *error = errnoText("cannot lock", lockPath);
    ::close(fd);
    return std::nullopt;
  }
  return FileLock(fd);
}

FileLock::FileLock(FileLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    // Assigning over a held lock releases it first, so the descriptor is not leaked.
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the last descriptor releases the flock
}

ReadStatus readFile(const fs::path& file, size_t limit, std::string& out, std::string* error) {
  out.clear();
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return ReadStatus::missing;
    if (error) *error = errnoText("cannot open", file);
    return ReadStatus::error;
  }
  struct stat st {};
  // A failing fstat lets the read go on; a directory, FIFO or device is refused.
  if (::fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) {
    ::close(fd);
    if (error) *error = file.string() + " is not a regular file";
    return ReadStatus::error;
  }
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (error) *error = errnoText("cannot read", file);
      ::close(fd);
      return ReadStatus::error;
    }
    if (n == 0) break;
    // For example, with limit 32 and a 40-byte file, the first read already gives 40 > 32 and the
    // result is tooLarge. out may still hold chunks read earlier.
    if (out.size() + static_cast<size_t>(n) > limit) {
      ::close(fd);
      if (error) *error = file.string() + " is larger than " + std::to_string(limit) + " bytes";
      return ReadStatus::tooLarge;
    }
    out.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return ReadStatus::ok;
}

bool replaceFile(const fs::path& file, std::string_view content, std::string* error) {
  fs::path dir = file.parent_path();
  if (dir.empty()) dir = ".";
  // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict)
  // about "." + std::string inside the standard library.
  std::string name = ".";
  name += file.filename().string();
  name += ".XXXXXX";
  std::string pattern = (dir / name).string();
  // mkstemp fills in the XXXXXX in place and creates the file exclusively, so "settings.ini" gets
  // a unique ".settings.ini.XXXXXX" beside it.
  int fd = ::mkstemp(pattern.data());
  if (fd < 0) {
    if (error) *error = errnoText("cannot create a temporary file for", file);
    return false;
  }
  ::fchmod(fd, 0644);
  bool ok = writeAll(fd, content) && ::fsync(fd) == 0;
  if (!ok && error) *error = errnoText("cannot write", pattern);
  // close can report a delayed write error, which also counts as a failure; if an error was
  // already recorded, its message is kept.
  if (::close(fd) != 0 && ok) {
    ok = false;
    if (error) *error = errnoText("cannot write", pattern);
  }
  // The rename replaces the target in one step because the temporary file is in the same folder;
  // readers see either the old file or the new one.
  if (ok && ::rename(pattern.c_str(), file.c_str()) != 0) {
    ok = false;
    if (error) *error = errnoText("cannot replace", file);
  }
  if (!ok) {
    ::unlink(pattern.c_str());
    return false;
  }
  // Syncing the folder makes the rename itself durable; failure here no longer changes the result.
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

}  // namespace platform
