// QV Send as a terminal program: the File menu (Open, the recent files, Exit), the View
// toggles and About as commands of a prompt; the print dialog and the status dialog as
// prompts and progress lines. Opening a file prints it at once.
#pragma once

#include <atomic>
#include <cstdio>
#include <optional>
#include <string>

#include "fileprinter/print.h"
#include "fileprinter/raw_printer.h"
#include "platform/root.h"

namespace fileprinter {

inline constexpr std::string_view program_title = "QV Send";

struct AppOptions {
  std::optional<std::string> printer;  // the printer chosen in advance (no print dialog prompt)
  std::optional<int> copies;           // copies chosen in advance
  bool prompts = false;                // the print dialog asks on the terminal
  bool progress_bar = false;           // standard error is a terminal: one updating bar
};

class App {
 public:
  App(platform::Root root, const RawPrinterCalls& calls, AppOptions options, std::FILE* in, std::FILE* out,
      std::FILE* err);

  // Opening a document (command line, drop, menu or recent file): prints it when it exists
  // and can be read.
  PrintResult open_document(const std::string& path);
  // The menu loop until Exit or the end of the input. Returns the exit status.
  int run_menu();
  void about();

  std::atomic<bool>& user_abort() { return user_abort_; }
  bool printing() const { return printing_; }

 private:
  std::optional<PrintRequest> print_dialog(const std::string& path);
  PrintView view();
  std::optional<std::string> read_line();

  platform::Root root_;
  const RawPrinterCalls& calls_;
  AppOptions options_;
  std::FILE* in_;
  std::FILE* out_;
  std::FILE* err_;
  std::atomic<bool> user_abort_{false};  // the status dialog's Cancel
  std::atomic<bool> printing_{true};     // cleared while a print run is in progress
  bool toolbar_ = true, status_bar_ = true;
};

// The printer a file goes to when none is chosen: a PCL file (it starts with ESC) to the
// printer on "DKCL:", anything else to the one on "DKS:", else the first printer.
std::optional<PrinterChoice> default_printer(const std::vector<PrinterChoice>& printers, const std::string& path);

}  // namespace fileprinter
