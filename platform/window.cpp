/*
 * Implements named windows as Unix datagram sockets in ROOT/run/win. An endpoint's file name comes
 * from the class and title, escaped, or hashed when long. Another process finds a window by
 * connecting to that name and posts by sending a 16-byte datagram: a magic word followed by
 * message, wParam and lParam. Window::create binds the endpoint while holding a folder lock. The
 * owner drains the socket into queue_ under mutex_ from peek, wait and post, and pumpMessages
 * repeatedly peeks and dispatches through the handler tables until the queue empties or WM_QUIT
 * arrives.
 */
#include "platform/window.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/file_store.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

// Each datagram holds four little-endian 32-bit words: the magic, then message, wParam and lParam.
constexpr uint32_t kDatagramMagic = 0x4D575651;  // "QVWM"
constexpr size_t kDatagramSize = 16;

// The hash XORs in each byte and then multiplies. It depends only on the bytes, so every process
// derives the same name.
uint64_t fnv1a(std::string_view s) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

// File name of an endpoint: "<class>@<title>" with "/" and control characters escaped as %XX.
std::string endpointName(std::string_view className, std::string_view title) {
  std::string raw(className);
  raw += '@';
  raw += title;
  std::string out;
  for (unsigned char c : raw) {
    // '%' is escaped as well, so every '%' in a file name starts an escape. For example, class "A"
    // with title "x/y" becomes "A@x%2Fy".
    if (c == '/' || c == '%' || c < 0x20 || c == 0x7f) {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  if (out == "." || out == "..") out = "%2E" + out.substr(1);
  return out;
}

fs::path windowDir(const Root& root) { return runDir(root) / "win"; }

// The socket address of an endpoint file. A path too long for sun_path is reached through
// /proc/self/fd of its folder, which keeps the file where it belongs.
struct Address {
  sockaddr_un addr{};
  socklen_t len = 0;
  int dirFd = -1;
  ~Address() {
    if (dirFd >= 0) ::close(dirFd);
  }
};

bool makeAddress(const fs::path& path, Address& a, std::string* error) {
  a.addr.sun_family = AF_UNIX;
  std::string p = path.string();
  // The comparison uses >= because sun_path also needs room for the terminating NUL.
  if (p.size() >= sizeof(a.addr.sun_path)) {
    // O_PATH opens the folder without needing read permission. The descriptor lives in Address
    // until it is destroyed, so the /proc path stays valid through connect, bind or sendto.
    a.dirFd = ::open(path.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (a.dirFd < 0) {
      if (error) *error = "cannot open " + path.parent_path().string() + ": " + std::strerror(errno);
      return false;
    }
    p = "/proc/self/fd/" + std::to_string(a.dirFd) + "/" + path.filename().string();
    if (p.size() >= sizeof(a.addr.sun_path)) {
      if (error) *error = "window endpoint name too long: " + path.string();
      return false;
    }
  }
  std::memcpy(a.addr.sun_path, p.c_str(), p.size() + 1);
  // The length counts the NUL copied on the line above.
  a.len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + p.size() + 1);
  return true;
}

enum class Probe { live, stale, absent, error };

Probe probeEndpoint(const fs::path& path) {
  struct stat st {};
  // lstat does not follow symlinks, so a link, or anything else that is not a socket, counts as
  // error.
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? Probe::absent : Probe::error;
  if (!S_ISSOCK(st.st_mode)) return Probe::error;
  Address a;
  if (!makeAddress(path, a, nullptr)) return Probe::error;
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Probe::error;
  int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&a.addr), a.len);
  int err = errno;
  ::close(fd);
  // On a datagram socket, connect succeeds only while some process has the path bound.
  // ECONNREFUSED means the file was left by an owner that is gone, so the endpoint is stale.
  // ENOENT means it vanished after the lstat.
  if (rc == 0) return Probe::live;
  return err == ECONNREFUSED ? Probe::stale : (err == ENOENT ? Probe::absent : Probe::error);
}

// Bytes are written low first whatever the host's byte order, so decode reads them back the same
// way on any host.
void encode(const Message& m, uint8_t* out) {
  const uint32_t words[4] = {kDatagramMagic, m.message, m.wparam, m.lparam};
  for (int i = 0; i < 4; ++i)
    for (int b = 0; b < 4; ++b) out[i * 4 + b] = static_cast<uint8_t>(words[i] >> (8 * b));
}

bool decode(const uint8_t* in, size_t n, Message& m) {
  // Any datagram that is not exactly 16 bytes is rejected. drainSocket reads into 64 bytes, so a
  // longer datagram arrives as 64 bytes and also fails this check.
  if (n != kDatagramSize) return false;
  uint32_t words[4];
  for (int i = 0; i < 4; ++i)
    words[i] = static_cast<uint32_t>(in[i * 4]) | static_cast<uint32_t>(in[i * 4 + 1]) << 8 |
               static_cast<uint32_t>(in[i * 4 + 2]) << 16 | static_cast<uint32_t>(in[i * 4 + 3]) << 24;
  if (words[0] != kDatagramMagic) return false;
  m = Message{words[1], words[2], words[3]};
  return true;
}

}  // namespace

fs::path windowEndpoint(const Root& root, std::string_view className, std::string_view title) {
  std::string name = endpointName(className, title);
  // Keep names well inside NAME_MAX and the socket address; long ones get a stable hash.
  if (name.size() > 80) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "#%016llx", static_cast<unsigned long long>(fnv1a(name)));
    name = buf;
  }
  return windowDir(root) / name;
}

bool findWindow(const Root& root, std::string_view className, std::string_view title) {
  return probeEndpoint(windowEndpoint(root, className, title)) == Probe::live;
}

std::vector<std::string> findWindowsOfClass(const Root& root, std::string_view className) {
  std::vector<std::string> titles;
  // The prefix is "<escaped class>@"; whatever follows it in a file name is the escaped title.
  std::string prefix = endpointName(className, "");
  std::error_code ec;
  for (fs::directory_iterator it(windowDir(root), ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.rfind(prefix, 0) != 0) continue;
    // Undo the %XX escapes of the title.
    std::string title;
    for (size_t i = prefix.size(); i < name.size(); ++i) {
      // A '%' is decoded only when two hex digits follow; the i + 2 < size test makes sure both
      // exist.
      if (name[i] == '%' && i + 2 < name.size() && std::isxdigit(static_cast<unsigned char>(name[i + 1])) &&
          std::isxdigit(static_cast<unsigned char>(name[i + 2]))) {
        title += static_cast<char>(std::strtol(name.substr(i + 1, 2).c_str(), nullptr, 16));
        i += 2;
      } else {
        title += name[i];
      }
    }
    // Stale endpoints are skipped but left in place.
    if (probeEndpoint(it->path()) == Probe::live) titles.push_back(title);
  }
  // Directory order is unspecified, so the titles are sorted to give a stable result.
  std::sort(titles.begin(), titles.end());
  return titles;
}

PostResult postMessage(const Root& root, std::string_view className, std::string_view title, const Message& msg,
                       int waitMs) {
  Address a;
  if (!makeAddress(windowEndpoint(root, className, title), a, nullptr)) return PostResult::error;
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return PostResult::error;
  // A negative waitMs sets no timeout, so sendto blocks until there is room. Zero uses
  // MSG_DONTWAIT. For example, 1500 gives a timeval of {1, 500000}.
  if (waitMs >= 0) {
    timeval tv{waitMs / 1000, (waitMs % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  }
  uint8_t buf[kDatagramSize];
  encode(msg, buf);
  ssize_t n;
  do {
    n = ::sendto(fd, buf, sizeof buf, waitMs == 0 ? MSG_DONTWAIT : 0, reinterpret_cast<sockaddr*>(&a.addr), a.len);
  } while (n < 0 && errno == EINTR);
  int err = errno;
  ::close(fd);
  if (n == static_cast<ssize_t>(sizeof buf)) return PostResult::ok;
  // ENOENT means no file, ECONNREFUSED means nothing is bound there, and ENOTDIR means some path
  // component is not a folder.
  if (err == ENOENT || err == ECONNREFUSED || err == ENOTDIR) return PostResult::noWindow;
  // EAGAIN comes from MSG_DONTWAIT, or from the send timeout expiring.
  if (err == EAGAIN || err == EWOULDBLOCK) return PostResult::queueFull;
  return PostResult::error;
}

std::optional<Window> Window::create(const Root& root, std::string_view className, std::string_view title,
                                     std::string* error) {
  // The run folder is created and set to mode 0700 before the win folder inside it is made.
  if (!ensureRunDir(root, error)) return std::nullopt;
  std::error_code ec;
  fs::create_directories(windowDir(root), ec);
  if (ec) {
    if (error) *error = "cannot create " + windowDir(root).string() + ": " + ec.message();
    return std::nullopt;
  }
  fs::path path = windowEndpoint(root, className, title);
  // The lock keeps two starters from both judging an endpoint stale and both binding.
  auto lock = FileLock::acquire(windowDir(root) / ".endpoints", true, error);
  if (!lock) return std::nullopt;
  switch (probeEndpoint(path)) {
    case Probe::live:
      if (error) *error = "a window " + std::string(className) + " / " + std::string(title) + " exists already";
      return std::nullopt;
    // The stale file must be removed first, because bind fails on a path that already exists.
    case Probe::stale: ::unlink(path.c_str()); break;
    case Probe::absent: break;
    case Probe::error:
      if (error) *error = path.string() + " exists and is not a window endpoint";
      return std::nullopt;
  }
  Address a;
  if (!makeAddress(path, a, error)) return std::nullopt;
  // SOCK_NONBLOCK ensures recv in drainSocket never blocks.
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a.addr), a.len) != 0) {
    if (error) *error = "cannot bind " + path.string() + ": " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return std::nullopt;
  }
  // The device and inode of the newly bound file are recorded so that destroy can tell this file
  // from one bound later at the same path.
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return Window(fd, path, std::string(className), std::string(title), st.st_dev, st.st_ino);
}

Window::Window(int fd, fs::path path, std::string className, std::string title, uint64_t dev, uint64_t ino)
    : fd_(fd),
      path_(std::move(path)),
      className_(std::move(className)),
      title_(std::move(title)),
      dev_(dev),
      ino_(ino) {}

Window::Window(Window&& other) noexcept
    : fd_(other.fd_),
      path_(std::move(other.path_)),
      className_(std::move(other.className_)),
      title_(std::move(other.title_)),
      dev_(other.dev_),
      ino_(other.ino_),
      queue_(std::move(other.queue_)) {
  // Marking the moved-from window with -1 makes its destructor's destroy return at once, without
  // unlinking the endpoint. The mutex is not moved; the new object gets a fresh one.
  other.fd_ = -1;
}

Window::~Window() { destroy(); }

// Calling destroy twice is harmless: the second call sees fd_ < 0.
void Window::destroy() {
  if (fd_ < 0) return;
  // Remove the endpoint only while it is still ours (a later window may have replaced it).
  struct stat st {};
  if (::lstat(path_.c_str(), &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_) ::unlink(path_.c_str());
  ::close(fd_);
  fd_ = -1;
}

// The caller must hold mutex_. The loop reads until the socket reports EAGAIN or any other error.
void Window::drainSocket() {
  if (fd_ < 0) return;
  uint8_t buf[64];
  for (;;) {
    ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    Message m;
    if (decode(buf, static_cast<size_t>(n), m)) queue_.push_back(m);  // anything else is dropped
  }
}

bool Window::peek(Message& out) {
  std::lock_guard<std::mutex> guard(mutex_);
  drainSocket();
  if (queue_.empty()) return false;
  out = queue_.front();
  queue_.pop_front();
  return true;
}

// Messages already moved into queue_ do not make the socket readable, so the queue is checked
// before polling. A true result consumes nothing.
bool Window::wait(int timeoutMs) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    drainSocket();
    if (!queue_.empty()) return true;
  }
  // After destroy, fd_ is -1 and wait returns false at once.
  if (fd_ < 0) return false;
  pollfd p{fd_, POLLIN, 0};
  int rc;
  do rc = ::poll(&p, 1, timeoutMs);
  while (rc < 0 && errno == EINTR);
  return rc > 0;
}

// Draining first puts a self-posted message after everything already sent from other processes,
// which keeps arrival order.
void Window::post(const Message& msg) {
  std::lock_guard<std::mutex> guard(mutex_);
  drainSocket();
  queue_.push_back(msg);
}

int32_t dispatchMessage(const WindowProc& proc, const Message& msg) {
  // A WM_COMMAND is matched on the low 16 bits of wParam; for example, 0x00010005 matches command
  // 5. The first matching row wins. A WM_COMMAND with no matching command row goes to the default
  // handler, never to the messages table.
  if (msg.message == WM_COMMAND) {
    for (const auto& row : proc.commands)
      if (row.command == (msg.wparam & 0xFFFF)) return row.handler(proc.context, msg);
  } else {
    for (const auto& row : proc.messages)
      if (row.message == msg.message) return row.handler(proc.context, msg);
  }
  // With no default handler, the message is dropped and 0 is returned.
  return proc.defaultHandler ? proc.defaultHandler(proc.context, msg) : 0;
}

PumpResult pumpMessages(Window& window, const WindowProc& proc) {
  PumpResult result;
  Message msg;
  while (window.peek(msg)) {
    // WM_QUIT itself is not dispatched. Messages queued after it stay in the queue for a later
    // pump.
    if (msg.message == WM_QUIT) {
      result.quit = msg.wparam;
      break;
    }
    dispatchMessage(proc, msg);
    ++result.dispatched;
  }
  return result;
}

}  // namespace platform
