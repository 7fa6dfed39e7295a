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

std::string errno_text(const std::string& what, const fs::path& file) {
  return what + " " + file.string() + ": " + std::strerror(errno);
}

bool write_all(int fd, std::string_view data) {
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
  fs::path lock_path = file;
  lock_path += ".lock";
  int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0 && !exclusive && (errno == EROFS || errno == EACCES || errno == EPERM)) {
    // A root the reader may not write: a lock file that is there can still be shared; with
    // none, reading goes on unlocked, which is safe because writers replace the file whole.
    fd = ::open(lock_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return FileLock(-1);
  }
  if (fd < 0) {
    if (error) *error = errno_text("cannot open lock file", lock_path);
    return std::nullopt;
  }
  while (::flock(fd, exclusive ? LOCK_EX : LOCK_SH) != 0) {
    if (errno == EINTR) continue;
    if (error) *error = errno_text("cannot lock", lock_path);
    ::close(fd);
    return std::nullopt;
  }
  return FileLock(fd);
}

FileLock::FileLock(FileLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the last descriptor releases the flock
}

ReadStatus read_file(const fs::path& file, size_t limit, std::string& out, std::string* error) {
  out.clear();
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return ReadStatus::missing;
    if (error) *error = errno_text("cannot open", file);
    return ReadStatus::error;
  }
  struct stat st {};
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
      if (error) *error = errno_text("cannot read", file);
      ::close(fd);
      return ReadStatus::error;
    }
    if (n == 0) break;
    if (out.size() + static_cast<size_t>(n) > limit) {
      ::close(fd);
      if (error) *error = file.string() + " is larger than " + std::to_string(limit) + " bytes";
      return ReadStatus::too_large;
    }
    out.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return ReadStatus::ok;
}

bool replace_file(const fs::path& file, std::string_view content, std::string* error) {
  fs::path dir = file.parent_path();
  if (dir.empty()) dir = ".";
  // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict)
  // about "." + std::string inside the standard library.
  std::string name = ".";
  name += file.filename().string();
  name += ".XXXXXX";
  std::string pattern = (dir / name).string();
  int fd = ::mkstemp(pattern.data());
  if (fd < 0) {
    if (error) *error = errno_text("cannot create a temporary file for", file);
    return false;
  }
  ::fchmod(fd, 0644);
  bool ok = write_all(fd, content) && ::fsync(fd) == 0;
  if (!ok && error) *error = errno_text("cannot write", pattern);
  if (::close(fd) != 0 && ok) {
    ok = false;
    if (error) *error = errno_text("cannot write", pattern);
  }
  if (ok && ::rename(pattern.c_str(), file.c_str()) != 0) {
    ok = false;
    if (error) *error = errno_text("cannot replace", file);
  }
  if (!ok) {
    ::unlink(pattern.c_str());
    return false;
  }
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

}  // namespace platform
