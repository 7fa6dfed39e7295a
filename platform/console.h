// The debug console: the program's standard error, open only when "Debug Output" is non-zero.
// Each write is formatted into an 80-character buffer; longer output is cut there.
#pragma once

#include <cstdarg>
#include <string_view>

namespace platform {

class DebugConsole {
 public:
  static constexpr size_t kWriteLimit = 80;

  explicit DebugConsole(int fd = 2) : fd_(fd) {}

  void open() { open_ = true; }    // AllocConsole
  void close() { open_ = false; }  // FreeConsole
  bool isOpen() const { return open_; }

  // Writes at most kWriteLimit characters; returns how many were written (0 when closed).
  size_t write(std::string_view text);
  size_t printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  size_t vprintf(const char* format, va_list args);

 private:
  int fd_;             // where the console's text goes (standard error)
  bool open_ = false;  // set by open(), cleared by close()
};

}  // namespace platform
