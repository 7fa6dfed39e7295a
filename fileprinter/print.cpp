// A document that fails half way (a read or write error) is aborted in the spooler rather
// than ended: ending it would print the part that was sent as if it were the whole file.
#include "fileprinter/print.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <memory>
#include <new>

namespace fileprinter {

namespace {

enum class SendResult { sent, cancelled, failed };

SendResult send_document(const RawPrinterCalls& calls, void* printer, int fd, const PrintRequest& r, uint64_t total,
                         int copy, const PrintView& view, std::atomic<bool>& user_abort, uint32_t* job) {
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[send_block_size]);
  if (!buffer) {
    view.message(out_of_memory);
    return SendResult::failed;
  }
  *job = calls.start_doc(printer, r.title, r.printer.port, "RAW");
  if (*job == 0) {
    view.message(cannot_start_document);
    return SendResult::failed;
  }
  bool failed = false;
  uint64_t sent = 0;
  while (!user_abort) {
    if (view.pump) view.pump();
    const ssize_t n = ::read(fd, buffer.get(), send_block_size);
    if (n < 0 && errno == EINTR) continue;  // Ctrl-C lands here; the loop test sees it
    if (n < 0) {
      view.message(cannot_read_file);
      failed = true;
      break;
    }
    if (n == 0) break;
    uint32_t done = 0;
    while (done < uint32_t(n)) {
      uint32_t written = 0;
      if (!calls.write(printer, buffer.get() + done, uint32_t(n) - done, &written) || written == 0) {
        failed = true;
        break;
      }
      done += written;
    }
    sent += done;
    if (failed) {
      view.message(cannot_write_printer);
      break;
    }
    if (view.progress) view.progress(sent, total, copy, false);
  }
  const bool cancelled = user_abort;
  if (cancelled || failed)
    calls.abort(printer);
  else
    calls.end_doc(printer);
  if (view.progress && !cancelled && !failed) view.progress(sent, total, copy, true);
  return cancelled ? SendResult::cancelled : failed ? SendResult::failed : SendResult::sent;
}

}  // namespace

std::string status_title(std::string_view title) { return std::string(title.substr(0, status_title_length)); }

PrintResult print_file(const platform::Root& root, const RawPrinterCalls& calls, const PrintRequest& r,
                       const PrintView& view, std::atomic<bool>& user_abort) {
  void* printer = calls.open(root, r.printer.name);
  if (!printer) {
    view.message(cannot_open_printer);
    return PrintResult::failed;
  }
  const int fd = ::open(r.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    view.message(cannot_open_file);
    calls.close(printer);
    return PrintResult::failed;
  }
  struct stat st {};
  const uint64_t total = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? uint64_t(st.st_size) : 0;
  user_abort = false;
  if (view.status) view.status(status_title(r.title), r.printer.name, "on " + r.printer.port);
  PrintResult result = PrintResult::printed;
  for (int copy = 1; copy <= r.copies && !user_abort; ++copy) {
    if (::lseek(fd, 0, SEEK_SET) < 0) {
      view.message(error_reading_file);
      result = PrintResult::failed;
      break;
    }
    uint32_t job = 0;
    switch (send_document(calls, printer, fd, r, total, copy, view, user_abort, &job)) {
      case SendResult::sent:
        // The file printer's run ends when the printer has printed it, or says why not.
        if (calls.wait) {
          const std::string why = calls.wait(root, job, user_abort);
          if (user_abort)
            result = PrintResult::cancelled;
          else if (!why.empty()) {
            view.message("The printer did not print the document: " + why);
            result = PrintResult::failed;
          }
        }
        break;
      case SendResult::cancelled: result = PrintResult::cancelled; break;
      case SendResult::failed: result = PrintResult::failed; break;
    }
  }
  ::close(fd);
  calls.close(printer);
  return result;
}

}  // namespace fileprinter
