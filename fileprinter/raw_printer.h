// The spooler calls the file printer prints through, as a table of functions: the
// raw-document calls of the spooler by default, a recording table in tests.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/root.h"

namespace fileprinter {

struct PrinterChoice {
  std::string name;  // the printer's device name ("Dravik 2.0 PostScript")
  std::string port;  // its port ("DKS:")
};

struct RawPrinterCalls {
  // Every printer, for the print dialog.
  std::vector<PrinterChoice> (*list)(const platform::Root& root);
  // OpenPrinter by device name: a handle, or null.
  void* (*open)(const platform::Root& root, std::string_view name);
  // StartDocPrinter, level 1: the job id, 0 on failure.
  uint32_t (*startDoc)(void* printer, std::string_view docName, std::string_view output, std::string_view datatype);
  // WritePrinter: false on failure; *written bytes were taken.
  bool (*write)(void* printer, const void* data, uint32_t size, uint32_t* written);
  bool (*endDoc)(void* printer);
  bool (*abort)(void* printer);
  bool (*close)(void* printer);
  // Waits until the printer has printed the ended job: "" when it did, else why not ("" at
  // once when the calls cannot follow a job). A set `abort` deletes the job.
  std::string (*wait)(const platform::Root& root, uint32_t job, const std::atomic<bool>& abort) = nullptr;
};

// The spooler's raw-document calls.
const RawPrinterCalls& spoolerCalls();

}  // namespace fileprinter
