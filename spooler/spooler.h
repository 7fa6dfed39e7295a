// The print spooler's raw-document calls, as a program that prints uses them: open a printer
// by its name, start a document of data type "RAW", write its bytes, end it, or abort it.
//
// A document is spooled to a file under ROOT/spool while it is written. Ending it queues it
// and wakes the spooler service (starting it when it does not run), which hands the bytes to
// the port monitor of the printer's port. Aborting it, or closing the printer without ending
// it, deletes it: a document that was not ended never reaches a port.
//
// The printers are registry keys below `kPrintersKey`, one per printer, with its "Port". A root
// without printers gets the two of the system: "Dravik 2.0 PostScript" on "DKS:" and
// "Dravik 2.0 PCL" on "DKCL:".
//
// Failures return false (or null, or 0) and leave a Windows error number for lastError() of
// the calling thread, with a text for people in lastErrorText().
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/root.h"

namespace platform::spooler {

inline constexpr std::string_view kPrintersKey =
    "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\control\\Print\\Printers";

// Error numbers of the calls (the Windows ones).
inline constexpr uint32_t ERROR_INVALID_HANDLE = 6;
inline constexpr uint32_t ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr uint32_t ERROR_WRITE_FAULT = 29;
inline constexpr uint32_t ERROR_INVALID_PARAMETER = 87;
inline constexpr uint32_t ERROR_INVALID_LEVEL = 124;
inline constexpr uint32_t ERROR_INVALID_PRINTER_NAME = 1801;
inline constexpr uint32_t ERROR_INVALID_DATATYPE = 1804;
inline constexpr uint32_t ERROR_SPL_NO_STARTDOC = 3003;
inline constexpr uint32_t ERROR_PRINT_CANCELLED = 63;

struct PrinterInfo {
  std::string name;  // "Dravik 2.0 PostScript"
  std::string port;  // "DKS:"
};

// Every printer of the root, in name order (adds the two default printers to a root that has
// none). Empty with lastError() set when the registry cannot be read.
std::vector<PrinterInfo> enumPrinters(const Root& root);
// Adds a printer on a port, or moves an existing one to that port.
bool addPrinter(const Root& root, std::string_view name, std::string_view port);

// An open printer; at most one document at a time is in progress on it.
struct Printer;

// OpenPrinter: null when there is no printer of that name (ERROR_INVALID_PRINTER_NAME).
// Names are compared without regard to case.
Printer* openPrinter(const Root& root, std::string_view name);
// The printer's name and port (the port is what a status line shows as "on DKS:").
const PrinterInfo* printerInfo(const Printer* printer);

// DOC_INFO_1: the document's name, the output (a port name, or empty for the printer's own
// port) and the data type ("RAW"; empty means RAW; anything else is refused with
// ERROR_INVALID_DATATYPE).
struct DocInfo1 {
  std::string docName;
  std::string outputFile;
  std::string datatype;
};

// StartDocPrinter (level 1 only, else ERROR_INVALID_LEVEL): the document's job id, 0 on
// failure. A document already in progress on the handle is refused (ERROR_INVALID_PARAMETER).
uint32_t startDocPrinter(Printer* printer, uint32_t level, const DocInfo1& info);
// WritePrinter: appends the bytes to the document; *written tells how many were taken (all
// of them on success). Without a started document: ERROR_SPL_NO_STARTDOC.
bool writePrinter(Printer* printer, const void* data, uint32_t size, uint32_t* written);
// EndDocPrinter: the document is complete and queued for printing; a document that was
// aborted ends without printing (and the call succeeds).
bool endDocPrinter(Printer* printer);
// AbortPrinter: deletes the document in progress; nothing of it prints.
bool abortPrinter(Printer* printer);
// ClosePrinter: frees the handle (null is refused); a document still in progress is aborted.
bool closePrinter(Printer* printer);

uint32_t lastError();
std::string lastErrorText();

// What became of a queued document (for front ends that wait for their job).
enum class JobState { spooling, queued, printing, printed, failed, deleted };
const char* toString(JobState state);

struct JobInfo {
  uint32_t id = 0;
  JobState state = JobState::deleted;
  std::string printer;
  std::string port;
  std::string document;
  uint64_t bytes = 0;         // bytes spooled
  uint64_t bytesSent = 0;     // bytes the port took
  std::string error;          // why it failed
  uint64_t printMs = 0;       // time from the port's document start to its end
  uint32_t pages = 0;         // pages printed, as the port monitor reports them
  long servicePid = 0;        // the spooler service printing the job (while printing)
  bool printerFault = false;  // failed: the printer's port could not take it (not the document's fault)
};

// The job's state; nullopt when the job is not known (never existed or its record is gone).
std::optional<JobInfo> getJob(const Root& root, uint32_t id);
// SetJob with JOB_CONTROL_DELETE: a queued job is removed; a job being printed stops being
// written and is ended with what its port has taken (the record then says "deleted"). False
// when the job is unknown or already finished.
bool deleteJob(const Root& root, uint32_t id);
// What a port monitor tells the spooler about a job it is printing (SetJob of a monitor that
// follows its printer): the pages printed so far and, once the printer has ended the job in an
// error, that error. The service records the job as failed with it.
bool reportJob(const Root& root, uint32_t id, uint32_t pages, std::string_view error);
// True when the job was deleted while being printed (the monitor then stops it at the printer).
bool deleteRequested(const Root& root, uint32_t id);

// Waits until the job is printed, failed or deleted, or timeoutMs have passed (-1: no limit).
std::optional<JobInfo> waitJob(const Root& root, uint32_t id, int timeoutMs);

}  // namespace platform::spooler
