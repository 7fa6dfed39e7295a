#include "monitor/documents.h"

#include <cstring>
#include <new>
#include <string>
#include <system_error>

#include "monitor/channel.h"
#include "monitor/host_link.h"
#include "monitor/job_follow.h"
#include "monitor/monitor_state.h"
#include "monitor/ports.h"
#include "platform/channel_numbers.h"
#include "platform/window.h"

namespace monitor {

namespace {

namespace api = platform::monitor_api;
using Clock = std::chrono::steady_clock;

constexpr auto kWriterIdleWait = std::chrono::milliseconds(1000);
constexpr auto kDrainCheck = std::chrono::milliseconds(5000);
constexpr auto kPublishEvery = std::chrono::milliseconds(500);
// The length message carries the document's bytes plus one in 32 bits.
constexpr uint32_t kMaxDocumentBytes = 0xFFFFFFFEu;

bool fail(uint32_t code) {
  setLastError(code);
  return false;
}

PortRecord* portOf(Monitor& m, api::Handle handle) {
  std::lock_guard lock(m.listLock);
  return isPort(m, handle) ? static_cast<PortRecord*>(handle) : nullptr;
}

// The writer thread: moves the ring's unread bytes into the pipe until told to stop or the
// pipe fails.
void writerMain(Monitor* mp) {
  Monitor& m = *mp;
  Clock::time_point lastPublish{};  // the first bytes are published at once
  std::unique_lock lock(m.listLock);
  const uint32_t jobId = m.documentPort ? m.documentPort->jobId : 0;
  while (!m.writerStop.load()) {
    JobBuffer& b = *m.buffer;
    if (b.totalRead == b.totalWritten) {
      m.ringChanged.wait_for(lock, kWriterIdleWait);
      continue;
    }
    const uint16_t rp = b.readPos, wp = b.writePos;
    // Up to the write position when it lies ahead, else up to the end of the ring (also
    // when the ring is full and both positions are equal).
    const size_t n = wp > rp ? size_t(wp - rp) : size_t(kRingSize - rp);
    const uint8_t* from = b.ring.get() + rp;
    lock.unlock();
    std::string error;
    const size_t done = writePipe(m, from, n, &m.writerStop, &error);
    bool publish = false;
    if (done > 0 && Clock::now() - lastPublish > kPublishEvery) {
      publish = true;
      lastPublish = Clock::now();
    }
    if (publish) {
      publishState();
      // A large document prints while it is still being written.
      if (jobId) reportProgress(m, jobId);
    }
    lock.lock();
    if (done == 0) {
      if (!m.writerStop.load()) m.writerError = error;
      break;
    }
    b.totalRead += static_cast<uint32_t>(done);
    b.readPos = static_cast<uint16_t>(b.readPos + done);
    m.ringChanged.notify_all();
  }
  m.writerRunning = false;
  m.ringChanged.notify_all();
}

// Stops the writer thread and waits for it (its pipe waits end within a fifth of a second).
void stopWriter(Monitor& m) {
  {
    std::lock_guard lock(m.listLock);
    m.writerStop = true;
    m.ringChanged.notify_all();
  }
  if (m.writer.joinable()) m.writer.join();
}

void freeBuffer(Monitor& m) {
  std::lock_guard lock(m.listLock);
  delete m.buffer;
  m.buffer = nullptr;
}

void setResult(Monitor& m, std::string text) {
  std::lock_guard lock(m.listLock);
  m.lastResult = std::move(text);
}

}  // namespace

bool openPort(const char* name, api::Handle* handle) {
  Monitor& m = state();
  if (handle) *handle = nullptr;
  PortRecord* port = nullptr;
  {
    std::lock_guard lock(m.listLock);
    port = name ? findPort(m, name) : nullptr;
  }
  if (!port || !handle) {
    showBox("OpenPort: invalid port passed from the spooler subsystem.");
    return fail(api::ERROR_INVALID_PARAMETER);
  }
  // The channel is not changed while a document runs.
  m.documentLock.lock();
  bool anyOpen;
  {
    std::lock_guard lock(m.listLock);
    anyOpen = m.portOpen[0] || m.portOpen[1];
  }
  if (!anyOpen) {
    if (!createChannel(m)) {
      closeChannel(m);
      m.documentLock.unlock();
      showBox("OpenPort: Could not open communication channel to QVOX32.");
      publishState();
      return fail(api::ERROR_INVALID_FUNCTION);
    }
    if (!startInterpreter(m)) {
      // Nothing is left behind by a start that failed: no pipe, no process.
      closeChannel(m);
      m.documentLock.unlock();
      showBox("OpenPort: Could not start the QVOX32 application.");
      publishState();
      return fail(api::ERROR_INVALID_FUNCTION);
    }
  }
  {
    std::lock_guard lock(m.listLock);
    m.portOpen[port->index] = true;
  }
  m.documentLock.unlock();
  *handle = port;
  publishState();
  return true;
}

bool startDocPort(api::Handle handle, const char* /*printerName*/, uint32_t jobId, uint32_t /*level*/,
                  const uint8_t* /*docInfo*/) {
  Monitor& m = state();
  PortRecord* port = portOf(m, handle);
  if (!port) return fail(api::ERROR_INVALID_PARAMETER);
  {
    std::lock_guard lock(m.listLock);
    if (port->flags & kDocInProgress) return fail(api::ERROR_BUSY);
    port->jobId = jobId;
  }
  m.documentLock.lock();
  m.jobType = port->index == 0 ? platform::kJobTypePostScript : platform::kJobTypePcl;

  auto giveUp = [&](const char* text, uint32_t code) {
    if (m.writer.joinable()) stopWriter(m);
    freeBuffer(m);
    m.documentLock.unlock();
    showBox(text);
    setResult(m, "job " + std::to_string(jobId) + " on " + port->name + " " + text);
    publishState();
    return fail(code);
  };
  if (!createChannel(m))
    return giveUp("OpenPort: Could not open communication channel to QVOX32.", api::ERROR_INVALID_FUNCTION);
  if (!startInterpreter(m)) {
    closeChannel(m);
    return giveUp("StartDoc: Could not start QVOX32 application.", api::ERROR_INVALID_FUNCTION);
  }
  JobBuffer* buffer = new (std::nothrow) JobBuffer;
  if (buffer) buffer->ring.reset(new (std::nothrow) uint8_t[kRingSize]());
  if (!buffer || !buffer->ring) {
    delete buffer;
    return giveUp("StartDoc: Out of memory. Could not create print buffer.", api::ERROR_NOT_ENOUGH_MEMORY);
  }
  {
    std::lock_guard lock(m.listLock);
    m.buffer = buffer;  // its four counters start at zero
    m.documentPort = port;
    m.writerStop = false;
    m.writerRunning = true;
    m.writerError.clear();
  }
  try {
    m.writer = std::thread(writerMain, &m);
  } catch (const std::system_error&) {
    std::lock_guard lock(m.listLock);
    m.writerRunning = false;
  }
  if (!m.writer.joinable())
    return giveUp("StartDoc: Cannot open communication channel to QVOX32.", api::ERROR_INVALID_FUNCTION);
  if (!postToHost(m, platform::WM_COMMAND, platform::kCmdJobStart, m.jobType))
    return giveUp("StartDoc: Could not post start of job message to QVOX32.", api::ERROR_INVALID_FUNCTION);
  ++m.jobsPosted;
  {
    std::lock_guard lock(m.listLock);
    port->flags |= kDocInProgress | kDocStarted;
  }
  publishState();
  return true;
}

bool writePort(api::Handle handle, const uint8_t* data, uint32_t size, uint32_t* written) {
  Monitor& m = state();
  if (written) *written = 0;
  if (!portOf(m, handle) || !written || (size > 0 && !data)) return fail(api::ERROR_INVALID_PARAMETER);
  std::unique_lock lock(m.listLock);
  JobBuffer* b = m.buffer;
  if (!b) return fail(api::ERROR_INVALID_PARAMETER);  // no document started
  // A writer that ended cannot deliver what is written now: the document has failed.
  if (!m.writerRunning) return fail(api::ERROR_INVALID_FUNCTION);
  size_t space;
  if (b->writePos < b->readPos)
    space = b->readPos - b->writePos;
  else if (b->writePos > b->readPos)
    space = kRingSize - b->writePos;
  else
    space = b->totalWritten == b->totalRead ? kRingSize - b->writePos : 0;
  size_t n = std::min<size_t>(space, size);
  n = std::min<size_t>(n, kMaxDocumentBytes - b->totalWritten);
  if (n == 0) {
    lock.unlock();
    if (size > 0 && b->totalWritten == kMaxDocumentBytes) return fail(api::ERROR_NOT_ENOUGH_MEMORY);
    // Full: the spooler tries again later, as long as the interpreter is there.
    return hostWindowExists(m.root) ? true : fail(api::ERROR_INVALID_FUNCTION);
  }
  uint8_t* to = b->ring.get() + b->writePos;
  lock.unlock();
  // Only this thread writes into the free space, and the writer reads only written bytes.
  std::memcpy(to, data, n);
  lock.lock();
  b->totalWritten += static_cast<uint32_t>(n);
  b->writePos = static_cast<uint16_t>(b->writePos + n);
  m.ringChanged.notify_all();
  *written = static_cast<uint32_t>(n);
  return true;
}

bool readPort(api::Handle handle, uint8_t* /*data*/, uint32_t /*size*/, uint32_t* read) {
  if (read) *read = 0;
  if (!portOf(state(), handle)) return fail(api::ERROR_INVALID_PARAMETER);
  return true;
}

bool endDocPort(api::Handle handle) {
  Monitor& m = state();
  PortRecord* port = portOf(m, handle);
  if (!port) return fail(api::ERROR_INVALID_PARAMETER);
  {
    std::lock_guard lock(m.listLock);
    if (!m.buffer || m.documentPort != port) return fail(api::ERROR_INVALID_PARAMETER);
  }
  // 1. Until every byte went into the pipe, or the interpreter (or the pipe) is gone.
  bool drained = false;
  for (;;) {
    std::unique_lock lock(m.listLock);
    m.ringChanged.wait_for(lock, kDrainCheck,
                           [&] { return m.buffer->totalRead == m.buffer->totalWritten || !m.writerRunning; });
    // A writer that ended on a broken pipe has lost the interpreter, whatever the counts say.
    drained = m.buffer->totalRead == m.buffer->totalWritten && m.writerRunning;
    if (drained || !m.writerRunning) break;
    lock.unlock();
    if (!hostWindowExists(m.root)) break;
  }
  // Bytes in the pipe are not printed by an interpreter that has gone.
  if (drained && !hostWindowExists(m.root)) drained = false;
  uint32_t written, delivered;
  std::string writerError;
  {
    std::lock_guard lock(m.listLock);
    written = m.buffer->totalWritten;
    delivered = m.buffer->totalRead;
    writerError = m.writerError;
    // Bytes in the pipe are not bytes read: an interpreter that ended
    // (the writer failed, or its window went) did not get the document.
    if (drained && (!m.writerRunning || !writerError.empty())) drained = false;
  }
  if (drained && !hostWindowExists(m.root)) drained = false;
  // 2. and 3.
  stopWriter(m);
  bool ok = drained;
  std::string result;
  if (!drained) {
    showBox("EndDoc: The QVOX application terminated before printing was completed.");
    result = "the interpreter ended before printing was completed";
  }
  freeBuffer(m);
  // 4.
  if (ok) {
    const uint64_t lengthsBefore = hostLengthsTaken(m);
    if (!postToHost(m, platform::kMsgJobLength, 0, written + 1))
      ok = false;
    else {
      // The closing line feed goes once the interpreter has taken the end message, or
      // after the longest wait for it.
      waitLengthTaken(m, lengthsBefore, lineFeedWaitMs());
      const uint8_t lineFeed = 0x0A;
      std::string error;
      if (writePipe(m, &lineFeed, 1, nullptr, &error) != 1) ok = false;
    }
    if (!ok) {
      showBox("EndDoc: Could not post end of print job message to QVOX32.");
      result = "the end of the job could not be sent";
    }
  }
  if (!ok) {
    closeChannel(m);
    endInterpreter(m);
  }
  // The document is done when the interpreter has printed it (or an error ended it); the
  // spooler learns its pages and its error meanwhile.
  JobOutcome outcome;
  if (ok) {
    publishState();
    outcome = followJob(m, port->jobId, m.hostJobsBase + m.jobsPosted);
    if (!outcome.served) {
      // The interpreter is gone: what is left of it is ended, the next document starts anew.
      closeChannel(m);
      endInterpreter(m);
    }
  }
  // 5.
  m.documentLock.unlock();
  {
    std::lock_guard lock(m.listLock);
    port->flags &= ~kDocInProgress;
    m.documentPort = nullptr;
    m.lastResult = "job " + std::to_string(port->jobId) + " on " + port->name + " " + std::to_string(written) +
                   " bytes written, " + std::to_string(delivered) + " delivered" +
                   (ok ? "; " + std::to_string(outcome.pages) + " pages printed" +
                             (outcome.stopped ? ", stopped" : "") + (outcome.error.empty() ? "" : "; " + outcome.error)
                       : "; failed: " + result + (writerError.empty() ? "" : " (" + writerError + ")"));
  }
  publishState();
  return ok ? true : fail(api::ERROR_INVALID_FUNCTION);
}

bool closePort(api::Handle handle) {
  Monitor& m = state();
  PortRecord* port = portOf(m, handle);
  if (!port) return fail(api::ERROR_INVALID_PARAMETER);
  m.documentLock.lock();
  bool anyOpen;
  {
    std::lock_guard lock(m.listLock);
    m.portOpen[port->index] = false;
    anyOpen = m.portOpen[0] || m.portOpen[1];
  }
  bool ok = true;
  if (!anyOpen) {
    // The jobs already delivered are printed before the interpreter is ended.
    waitInterpreterDone(m);
    if (!closeChannel(m)) {
      showBox("ClosePort: Could not close communication channel to QVOX32.");
      ok = false;
    }
    if (!endInterpreter(m)) {
      showBox("ClosePort: Could not terminate QVOX32 application.");
      ok = false;
    }
  }
  m.documentLock.unlock();
  publishState();
  return ok ? true : fail(api::ERROR_INVALID_FUNCTION);
}

}  // namespace monitor
