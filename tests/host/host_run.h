// Running the host and the control command in a temporary root of their
// own. A HostRoot ends the host it finds in its root and removes the root
// when it goes, so no test leaves a process behind.
#pragma once

#include <string>
#include <vector>

#include "platform/root.h"

namespace hosttest {

struct Run {
  int status = -1;
  std::string out, err;
};

class HostRoot {
 public:
  HostRoot();
  ~HostRoot();
  HostRoot(const HostRoot&) = delete;
  HostRoot& operator=(const HostRoot&) = delete;

  const platform::Root& root() const { return root_; }
  std::string dir() const { return dir_; }
  // Writes a file in the scratch folder and returns its path.
  std::string file(const std::string& name, const std::string& text) const;

  // qvctl --root ROOT WORDS...
  Run qvctl(const std::vector<std::string>& words, const std::vector<std::string>& env = {}) const;
  // qvox32 --root ROOT WORDS... with standard input from /dev/null.
  Run qvox32(const std::vector<std::string>& words) const;

  // The pid of the host named by its state file, 0 when there is none.
  long hostPid() const;
  bool hostRunning() const;
  // Waits (bounded) until the host's window is gone.
  bool waitHostGone() const;
  void killHost() const;

 private:
  std::string dir_;
  platform::Root root_;
};

std::string slurp(const std::string& path);

}  // namespace hosttest
