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

inline constexpr std::string_view kProgramTitle = "QV Send";

struct AppOptions {
  std::optional<std::string> printer;  // the printer chosen in advance (no print dialog prompt)
  std::optional<int> copies;           // copies chosen in advance
  bool prompts = false;                // the print dialog asks on the terminal
  bool progressBar = false;            // standard error is a terminal: one updating bar
};

class App {
 public:
  App(platform::Root root, const RawPrinterCalls& calls, AppOptions options, std::FILE* in, std::FILE* out,
      std::FILE* err);

  // Opening a document (command line, drop, menu or recent file): prints it when it exists
  // and can be read.
  PrintResult openDocument(const std::string& path);
  // The menu loop until Exit or the end of the input. Returns the exit status.
  int runMenu();
  void about();

  std::atomic<bool>& userAbort() { return userAbort_; }
  bool printing() const { return printing_; }

 private:
  std::optional<PrintRequest> printDialog(const std::string& path);
  PrintView view();
  std::optional<std::string> readLine();

  platform::Root root_;
  const RawPrinterCalls& calls_;
  AppOptions options_;
  std::FILE* in_;
  std::FILE* out_;
  std::FILE* err_;
  std::atomic<bool> userAbort_{false};  // the status dialog's Cancel
  std::atomic<bool> printing_{true};    // cleared while a print run is in progress
  bool toolbar_ = true, statusBar_ = true;
};

// The printer a file goes to when none is chosen: a PCL file (it starts with ESC) to the
// printer on "DKCL:", anything else to the one on "DKS:", else the first printer.
std::optional<PrinterChoice> defaultPrinter(const std::vector<PrinterChoice>& printers, const std::string& path);

}  // namespace fileprinter
