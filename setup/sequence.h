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
enum SetupResult { installed = 0, failed = 1, quit_by_user = 3 };

struct SetupOptions {
  // Answers of the dialogs (taken as typed, checked as the dialogs check them).
  std::optional<std::string> product_name, irq, io_base, destination;
  bool if_new = false;  // install only into a root that has no registry yet
  platform::ProvisionOptions script;
  std::filesystem::path source_dir;
};

SetupResult run_setup(const platform::Root& root, Frontend& ui, const SetupOptions& options, PortIo& io);

// Restart of Windows: the root's run folder gets a "restart" note. Returns false and writes
// the failing step's text when it cannot.
bool restart_windows(const platform::Root& root, Frontend& ui);

}  // namespace setup
