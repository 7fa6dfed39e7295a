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

// Sends the open file once as one RAW document on the open printer, block by block, and stores the
// spooler's job id in *job for the caller's wait.
SendResult sendDocument(const RawPrinterCalls& calls, void* printer, int fd, const PrintRequest& r, uint64_t total,
                        int copy, const PrintView& view, std::atomic<bool>& userAbort, uint32_t* job) {
  // The block buffer is allocated without throwing, so a failed allocation becomes the
  // out-of-memory message before any document is started.
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[kSendBlockSize]);
  if (!buffer) {
    view.message(kOutOfMemory);
    return SendResult::failed;
  }
  *job = calls.startDoc(printer, r.title, r.printer.port, "RAW");
  if (*job == 0) {
    view.message(kCannotStartDocument);
    return SendResult::failed;
  }
  bool failed = false;
  uint64_t sent = 0;
  // userAbort is tested before every block, so a Cancel takes effect between blocks; the pump call
  // lets a waiting Cancel arrive before the next read.
  while (!userAbort) {
    if (view.pump) view.pump();
    const ssize_t n = ::read(fd, buffer.get(), kSendBlockSize);
    if (n < 0 && errno == EINTR) continue;  // Ctrl-C lands here; the loop test sees it
    if (n < 0) {
      view.message(kCannotReadFile);
      failed = true;
      break;
    }
    if (n == 0) break;
    uint32_t done = 0;
    // WritePrinter may take only part of a block, so the rest is offered again. A call that
    // succeeds but takes 0 bytes counts as failure, which keeps this loop from spinning.
    while (done < uint32_t(n)) {
      uint32_t written = 0;
      if (!calls.write(printer, buffer.get() + done, uint32_t(n) - done, &written) || written == 0) {
        failed = true;
        break;
      }
      done += written;
    }
    // sent counts the bytes the spooler took: a 150000-byte file reports 61440, 122880 and then
    // 150000.
    sent += done;
    if (failed) {
      view.message(kCannotWritePrinter);
      break;
    }
    if (view.progress) view.progress(sent, total, copy, false);
  }
  const bool cancelled = userAbort;
  if (cancelled || failed)
    calls.abort(printer);
  else
    calls.endDoc(printer);
  // The final progress call with done set comes only after endDoc, so the view shows completion
  // only for a document the spooler was told to print.
  if (view.progress && !cancelled && !failed) view.progress(sent, total, copy, true);
  // A Cancel wins over a failure when both happen.
  return cancelled ? SendResult::cancelled : failed ? SendResult::failed : SendResult::sent;
}

}  // namespace

std::string statusTitle(std::string_view title) { return std::string(title.substr(0, kStatusTitleLength)); }

PrintResult printFile(const platform::Root& root, const RawPrinterCalls& calls, const PrintRequest& r,
                      const PrintView& view, std::atomic<bool>& userAbort) {
  void* printer = calls.open(root, r.printer.name);
  if (!printer) {
    view.message(kCannotOpenPrinter);
    return PrintResult::failed;
  }
  const int fd = ::open(r.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    view.message(kCannotOpenFile);
    calls.close(printer);
    return PrintResult::failed;
  }
  struct stat st {};
  // The size for the progress comes from fstat only for a regular file; for anything else total is
  // 0.
  const uint64_t total = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? uint64_t(st.st_size) : 0;
  // Clearing the flag here keeps a Cancel from an earlier file from stopping this one.
  userAbort = false;
  if (view.status) view.status(statusTitle(r.title), r.printer.name, "on " + r.printer.port);
  PrintResult result = PrintResult::printed;
  for (int copy = 1; copy <= r.copies && !userAbort; ++copy) {
    // Each copy rereads the file from its start; when the rewind fails, the run stops as failed.
    if (::lseek(fd, 0, SEEK_SET) < 0) {
      view.message(kErrorReadingFile);
      result = PrintResult::failed;
      break;
    }
    uint32_t job = 0;
    // The break statements below leave only the switch, so a failed copy does not stop the copies
    // loop, and no later copy sets result back to printed.
    switch (sendDocument(calls, printer, fd, r, total, copy, view, userAbort, &job)) {
      case SendResult::sent:
        // The file printer's run ends when the printer has printed it, or says why not.
        if (calls.wait) {
          // A Ctrl-C during the wait sets userAbort, which the wait turns into deleting the job;
          // the run then counts as cancelled whatever reason comes back.
          const std::string why = calls.wait(root, job, userAbort);
          if (userAbort)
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
