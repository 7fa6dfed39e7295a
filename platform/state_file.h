// The state files the programs leave for one another (the host's state, the
// monitor's status, the icon, the spool records): lines of key=value, read
// whole with readFile and written whole with replaceFile, so a reader never
// sees half a file.
#pragma once

#include <string_view>

namespace platform {

// Calls take(key, value) for each line of text that holds '='; other lines are skipped.
template <class Take>
void forEachStateValue(std::string_view text, Take take) {
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (const size_t eq = line.find('='); eq != std::string_view::npos) take(line.substr(0, eq), line.substr(eq + 1));
  }
}

}  // namespace platform
