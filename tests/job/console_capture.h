// A Messages object whose debug console writes into a temporary file, so a
// test can read what reached the console.
#pragma once

#include <cstdio>
#include <string>

#include "env/messages.h"

namespace jobtest {

struct CapturedMessages {
  std::FILE* file = std::tmpfile();
  env::Messages msgs;
  int quits = 0;
  std::string quitText;

  explicit CapturedMessages(bool consoleOpen = true) {
    msgs.console = platform::DebugConsole(fileno(file));
    if (consoleOpen) msgs.console.open();
    msgs.quit = [this](int, std::string_view text) {
      ++quits;
      quitText = text;
    };
  }
  ~CapturedMessages() { std::fclose(file); }

  std::string console() {
    std::string out;
    std::rewind(file);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, file)) > 0) out.append(buf, n);
    return out;
  }
};

}  // namespace jobtest
