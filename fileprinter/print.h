// Printing one file: the bytes go unchanged to the chosen printer as a RAW document, once per
// copy, in blocks of 61440 bytes, with the status shown and the user's Cancel honoured.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "fileprinter/raw_printer.h"
#include "platform/root.h"

namespace fileprinter {

inline constexpr size_t kSendBlockSize = 61440;
inline constexpr size_t kStatusTitleLength = 31;

// The program's messages.
inline constexpr std::string_view kCannotOpenPrinter = "Cannot open printer.";
inline constexpr std::string_view kCannotOpenFile = "Cannot open file.";
inline constexpr std::string_view kErrorReadingFile = "There has been an error reading from the file.";
inline constexpr std::string_view kOutOfMemory = "Out of memory. Quit some applications and try again.";
inline constexpr std::string_view kCannotStartDocument = "Cannot start the document.";
inline constexpr std::string_view kCannotReadFile = "Cannot read from file. Check the file and try again.";
inline constexpr std::string_view kCannotWritePrinter = "Cannot write to printer.";

struct PrintRequest {
  std::string path;   // the file
  std::string title;  // the document title (the file's name)
  PrinterChoice printer;
  int copies = 1;
};

// What the print run shows: message boxes, the status dialog and the progress of a copy.
struct PrintView {
  std::function<void(std::string_view text)> message;
  std::function<void(std::string_view title, std::string_view printer, std::string_view onPort)> status;
  std::function<void(uint64_t sent, uint64_t total, int copy, bool done)> progress;
  std::function<void()> pump;  // takes one waiting message, if any (keeps Cancel alive)
};

enum class PrintResult { printed, cancelled, failed };

// Runs the print of one file. `userAbort` is the status dialog's Cancel; it is cleared first.
PrintResult printFile(const platform::Root& root, const RawPrinterCalls& calls, const PrintRequest& request,
                      const PrintView& view, std::atomic<bool>& userAbort);

// The status dialog's title field: the document title cut to 31 characters.
std::string statusTitle(std::string_view title);

}  // namespace fileprinter
