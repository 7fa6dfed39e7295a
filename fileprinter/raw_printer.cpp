/*
 * Fills the RawPrinterCalls table with thin wrappers over the spooler library. Each handle travels
 * as void* and is cast back to sp::Printer* before the call, and a document is started at info
 * level 1 with its name, output port and datatype. The wait entry polls a job after endDoc until
 * it has printed, failed, vanished or been left queued with no service to run it. If Cancel is set
 * meanwhile, it deletes the job once.
 */
#include "fileprinter/raw_printer.h"

#include <chrono>

#include "platform/window.h"
#include "spooler/spool_store.h"
#include "spooler/spooler.h"

namespace fileprinter {

namespace sp = platform::spooler;

namespace {

std::vector<PrinterChoice> list(const platform::Root& root) {
  std::vector<PrinterChoice> out;
  for (const sp::PrinterInfo& p : sp::enumPrinters(root)) out.push_back({p.name, p.port});
  return out;
}

void* open(const platform::Root& root, std::string_view name) { return sp::openPrinter(root, name); }

uint32_t startDoc(void* printer, std::string_view docName, std::string_view output, std::string_view datatype) {
  return sp::startDocPrinter(static_cast<sp::Printer*>(printer), 1,
                             sp::DocInfo1{std::string(docName), std::string(output), std::string(datatype)});
}

bool write(void* printer, const void* data, uint32_t size, uint32_t* written) {
  return sp::writePrinter(static_cast<sp::Printer*>(printer), data, size, written);
}

bool endDoc(void* printer) { return sp::endDocPrinter(static_cast<sp::Printer*>(printer)); }
bool abort(void* printer) { return sp::abortPrinter(static_cast<sp::Printer*>(printer)); }
bool close(void* printer) { return sp::closePrinter(static_cast<sp::Printer*>(printer)); }

// Returns "" for a printed job, for a job this wait deleted and for one left queued; otherwise it
// returns the reason.
std::string wait(const platform::Root& root, uint32_t job, const std::atomic<bool>& abort) {
  bool deleted = false;
  using Clock = std::chrono::steady_clock;
  Clock::time_point unservedSince{};  // epoch: the job is being served, or a service runs
  for (;;) {
    if (abort.load() && !deleted) {
      sp::deleteJob(root, job);
      deleted = true;
    }
    auto info = sp::waitJob(root, job, 100);
    if (!info) return "the spooler lost the job";
    switch (info->state) {
      case sp::JobState::printed: return "";
      case sp::JobState::deleted: return deleted ? "" : "the job was deleted";
      case sp::JobState::failed: return info->error.empty() ? "the job failed" : info->error;
      case sp::JobState::printing: unservedSince = {}; break;
      // The first unserved round starts the clock, and a round more than a second later gives up
      // with "", so a job queued while no service window exists counts as sent. Any round in which
      // the window is found, or the job prints, resets the clock.
      default:
        // Queued with no spooler service running: it stays queued for the next one.
        if (platform::findWindow(root, sp::kServiceClass, sp::kServiceTitle))
          unservedSince = {};
        else if (unservedSince == Clock::time_point{})
          unservedSince = Clock::now();
        else if (Clock::now() - unservedSince > std::chrono::seconds(1))
          return "";
        break;
    }
  }
}

// The initialisers follow the field order of RawPrinterCalls, list through wait; as a
// namespace-scope constant, the table outlives every caller of spoolerCalls.
constexpr RawPrinterCalls calls{list, open, startDoc, write, endDoc, abort, close, wait};

}  // namespace

const RawPrinterCalls& spoolerCalls() { return calls; }

}  // namespace fileprinter
