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
  for (const sp::PrinterInfo& p : sp::enum_printers(root)) out.push_back({p.name, p.port});
  return out;
}

void* open(const platform::Root& root, std::string_view name) { return sp::open_printer(root, name); }

uint32_t start_doc(void* printer, std::string_view doc_name, std::string_view output, std::string_view datatype) {
  return sp::start_doc_printer(static_cast<sp::Printer*>(printer), 1,
                               sp::DocInfo1{std::string(doc_name), std::string(output), std::string(datatype)});
}

bool write(void* printer, const void* data, uint32_t size, uint32_t* written) {
  return sp::write_printer(static_cast<sp::Printer*>(printer), data, size, written);
}

bool end_doc(void* printer) { return sp::end_doc_printer(static_cast<sp::Printer*>(printer)); }
bool abort(void* printer) { return sp::abort_printer(static_cast<sp::Printer*>(printer)); }
bool close(void* printer) { return sp::close_printer(static_cast<sp::Printer*>(printer)); }

std::string wait(const platform::Root& root, uint32_t job, const std::atomic<bool>& abort) {
  bool deleted = false;
  using Clock = std::chrono::steady_clock;
  Clock::time_point unserved_since{};  // epoch: the job is being served, or a service runs
  for (;;) {
    if (abort.load() && !deleted) {
      sp::delete_job(root, job);
      deleted = true;
    }
    auto info = sp::wait_job(root, job, 100);
    if (!info) return "the spooler lost the job";
    switch (info->state) {
      case sp::JobState::printed: return "";
      case sp::JobState::deleted: return deleted ? "" : "the job was deleted";
      case sp::JobState::failed: return info->error.empty() ? "the job failed" : info->error;
      case sp::JobState::printing: unserved_since = {}; break;
      default:
        // Queued with no spooler service running: it stays queued for the next one.
        if (platform::find_window(root, sp::service_class, sp::service_title))
          unserved_since = {};
        else if (unserved_since == Clock::time_point{})
          unserved_since = Clock::now();
        else if (Clock::now() - unserved_since > std::chrono::seconds(1))
          return "";
        break;
    }
  }
}

constexpr RawPrinterCalls calls{list, open, start_doc, write, end_doc, abort, close, wait};

}  // namespace

const RawPrinterCalls& spooler_calls() { return calls; }

}  // namespace fileprinter
