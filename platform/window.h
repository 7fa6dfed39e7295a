// Windows and posted messages. A window is a named endpoint, a Unix datagram socket at
// ROOT/run/win/<class>@<title>; finding a window is a connect test on that name, and posting
// sends (message, wParam, lParam) to it from any process. The owner takes waiting messages
// without blocking and dispatches them through its tables of handlers.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/root.h"

namespace platform {

// Window message numbers of the platform itself.
inline constexpr uint32_t WM_DESTROY = 0x0002;
inline constexpr uint32_t WM_QUIT = 0x0012;
inline constexpr uint32_t WM_COMMAND = 0x0111;
inline constexpr uint32_t WM_USER = 0x0400;

struct Message {
  uint32_t message = 0;
  uint32_t wparam = 0;
  uint32_t lparam = 0;
};

// The host path of a window's endpoint. A "/" in a name is written %2F; a name of more than
// 80 characters becomes a hash. A folder too deep for a socket address (108 bytes) is reached
// through /proc/self/fd, so the endpoint stays in its folder.
std::filesystem::path windowEndpoint(const Root& root, std::string_view className, std::string_view title);

// True when a live window of that class and title exists (a stale endpoint does not count).
bool findWindow(const Root& root, std::string_view className, std::string_view title);

// FindWindow with a class only: the titles of the live windows of that class.
std::vector<std::string> findWindowsOfClass(const Root& root, std::string_view className);

enum class PostResult { ok, noWindow, queueFull, error };

// Posts a message to the window of that class and title, from any process or thread. Waits at
// most `waitMs` for room when the window's queue is full.
PostResult postMessage(const Root& root, std::string_view className, std::string_view title, const Message& msg,
                       int waitMs = 5000);

class Window {
 public:
  // RegisterClass + CreateWindow: binds the endpoint. A stale endpoint left by a dead
  // process is replaced; a live one makes creation fail (the window exists already).
  static std::optional<Window> create(const Root& root, std::string_view className, std::string_view title,
                                      std::string* error);
  Window(Window&& other) noexcept;
  Window& operator=(Window&&) = delete;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  ~Window();  // DestroyWindow: closes the endpoint and removes its file

  const std::string& className() const { return className_; }
  const std::string& title() const { return title_; }
  int fd() const { return fd_; }  // readable when a message waits (for poll)

  // PeekMessage with remove: takes the next waiting message, never blocks.
  bool peek(Message& out);
  // Waits up to timeoutMs for a message to arrive (it stays waiting). -1 waits for ever.
  bool wait(int timeoutMs);
  // Posting to one's own window goes through the same queue, after what has arrived.
  void post(const Message& msg);
  // PostQuitMessage: the pump stops at it and reports the exit code.
  void postQuit(uint32_t exitCode) { post(Message{WM_QUIT, exitCode, 0}); }
  // Closes the endpoint now (WM_DESTROY handling); later posts from others find no window.
  void destroy();

 private:
  Window(int fd, std::filesystem::path path, std::string className, std::string title, uint64_t dev, uint64_t ino);
  void drainSocket();  // moves every datagram from the socket into queue_ (mutex held)

  int fd_ = -1;
  std::filesystem::path path_;  // endpoint file
  std::string className_;
  std::string title_;
  uint64_t dev_ = 0, ino_ = 0;  // identity of our endpoint file, so we never remove another's
  std::mutex mutex_;            // guards queue_: other threads may post to this window
  std::deque<Message> queue_;
};

// Handler tables of a window procedure: one of (message, handler) and one of (WM_COMMAND
// identifier, handler); anything else goes to the default handler.
using MessageHandler = int32_t (*)(void* context, const Message& msg);
struct MessageRow {
  uint32_t message;
  MessageHandler handler;
};
struct CommandRow {
  uint32_t command;  // the low 16 bits of wParam
  MessageHandler handler;
};
struct WindowProc {
  std::span<const MessageRow> messages;
  std::span<const CommandRow> commands;
  MessageHandler defaultHandler = nullptr;  // may be null: unhandled messages are dropped
  void* context = nullptr;
};

int32_t dispatchMessage(const WindowProc& proc, const Message& msg);

struct PumpResult {
  size_t dispatched = 0;
  std::optional<uint32_t> quit;  // WM_QUIT was taken: its exit code
};

// Takes and dispatches every waiting message; returns when the queue is empty or at WM_QUIT.
PumpResult pumpMessages(Window& window, const WindowProc& proc);

}  // namespace platform
