/*
 * Sends debug text to one file descriptor, and only while the console is open. printf goes through
 * vprintf, which formats into an 81-byte stack buffer, and write sends at most 80 bytes, looping
 * over short writes.
 */
#include "platform/console.h"

#include <unistd.h>
#include <cerrno>
#include <cstdio>

namespace platform {

size_t DebugConsole::write(std::string_view text) {
  if (!open_) return 0;
  if (text.size() > kWriteLimit) text = text.substr(0, kWriteLimit);
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Any error other than an interrupt ends the loop, and the count written so far is returned.
      break;
    }
    done += static_cast<size_t>(n);
  }
  return done;
}

size_t DebugConsole::vprintf(const char* format, va_list args) {
  if (!open_) return 0;
  char buffer[kWriteLimit + 1];
  int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  if (n < 0) return 0;
  // vsnprintf returns the length the text would have had uncut, so a 200-character result gives n
  // = 200; len is capped at 80, which is what the buffer actually holds.
  size_t len = static_cast<size_t>(n) < kWriteLimit ? static_cast<size_t>(n) : kWriteLimit;
  return write(std::string_view(buffer, len));
}

size_t DebugConsole::printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  size_t n = vprintf(format, args);
  va_end(args);
  return n;
}

}  // namespace platform
