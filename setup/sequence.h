// The setup program's main sequence: welcome, hardware, destination, copy and install, the
// end dialog and the restart question.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/provision.h"
#include "platform/root.h"
#include "setup/detect.h"
#include "setup/frontend.h"

namespace setup {

// Exit codes of the program.
enum SetupResult { kInstalled = 0, kFailed = 1, kQuitByUser = 3 };

struct SetupOptions {
  // Answers of the dialogs (taken as typed, checked as the dialogs check them).
  std::optional<std::string> productName, irq, ioBase, destination;
  bool ifNew = false;  // install only into a root that has no registry yet
  platform::ProvisionOptions script;
  std::filesystem::path sourceDir;
};

SetupResult runSetup(const platform::Root& root, Frontend& ui, const SetupOptions& options, PortIo& io);

// Restart of Windows: the root's run folder gets a "restart" note. Returns false and writes
// the failing step's text when it cannot.
bool restartWindows(const platform::Root& root, Frontend& ui);

}  // namespace setup
