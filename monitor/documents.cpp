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
  set_last_error(code);
  return false;
}

PortRecord* port_of(Monitor& m, api::Handle handle) {
  std::lock_guard lock(m.list_lock);
  return is_port(m, handle) ? static_cast<PortRecord*>(handle) : nullptr;
}

// The writer thread: moves the ring's unread bytes into the pipe until told to stop or the
// pipe fails.
void writer_main(Monitor* mp) {
  Monitor& m = *mp;
  Clock::time_point last_publish{};  // the first bytes are published at once
  std::unique_lock lock(m.list_lock);
  const uint32_t job_id = m.document_port ? m.document_port->job_id : 0;
  while (!m.writer_stop.load()) {
    JobBuffer& b = *m.buffer;
    if (b.total_read == b.total_written) {
      m.ring_changed.wait_for(lock, kWriterIdleWait);
      continue;
    }
    const uint16_t rp = b.read_pos, wp = b.write_pos;
    // Up to the write position when it lies ahead, else up to the end of the ring (also
    // when the ring is full and both positions are equal).
    const size_t n = wp > rp ? size_t(wp - rp) : size_t(kRingSize - rp);
    const uint8_t* from = b.ring.get() + rp;
    lock.unlock();
    std::string error;
    const size_t done = write_pipe(m, from, n, &m.writer_stop, &error);
    bool publish = false;
    if (done > 0 && Clock::now() - last_publish > kPublishEvery) {
      publish = true;
      last_publish = Clock::now();
    }
    if (publish) {
      publish_state();
      // A large document prints while it is still being written.
      if (job_id) report_progress(m, job_id);
    }
    lock.lock();
    if (done == 0) {
      if (!m.writer_stop.load()) m.writer_error = error;
      break;
    }
    b.total_read += static_cast<uint32_t>(done);
    b.read_pos = static_cast<uint16_t>(b.read_pos + done);
    m.ring_changed.notify_all();
  }
  m.writer_running = false;
  m.ring_changed.notify_all();
}

// Stops the writer thread and waits for it (its pipe waits end within a fifth of a second).
void stop_writer(Monitor& m) {
  {
    std::lock_guard lock(m.list_lock);
    m.writer_stop = true;
    m.ring_changed.notify_all();
  }
  if (m.writer.joinable()) m.writer.join();
}

void free_buffer(Monitor& m) {
  std::lock_guard lock(m.list_lock);
  delete m.buffer;
  m.buffer = nullptr;
}

void set_result(Monitor& m, std::string text) {
  std::lock_guard lock(m.list_lock);
  m.last_result = std::move(text);
}

}  // namespace

bool open_port(const char* name, api::Handle* handle) {
  Monitor& m = state();
  if (handle) *handle = nullptr;
  PortRecord* port = nullptr;
  {
    std::lock_guard lock(m.list_lock);
    port = name ? find_port(m, name) : nullptr;
  }
  if (!port || !handle) {
    show_box("OpenPort: invalid port passed from the spooler subsystem.");
    return fail(api::ERROR_INVALID_PARAMETER);
  }
  // The channel is not changed while a document runs.
  m.document_lock.lock();
  bool any_open;
  {
    std::lock_guard lock(m.list_lock);
    any_open = m.port_open[0] || m.port_open[1];
  }
  if (!any_open) {
    if (!create_channel(m)) {
      close_channel(m);
      m.document_lock.unlock();
      show_box("OpenPort: Could not open communication channel to QVOX32.");
      publish_state();
      return fail(api::ERROR_INVALID_FUNCTION);
    }
    if (!start_interpreter(m)) {
      // Nothing is left behind by a start that failed: no pipe, no process.
      close_channel(m);
      m.document_lock.unlock();
      show_box("OpenPort: Could not start the QVOX32 application.");
      publish_state();
      return fail(api::ERROR_INVALID_FUNCTION);
    }
  }
  {
    std::lock_guard lock(m.list_lock);
    m.port_open[port->index] = true;
  }
  m.document_lock.unlock();
  *handle = port;
  publish_state();
  return true;
}

bool start_doc_port(api::Handle handle, const char* /*printer_name*/, uint32_t job_id, uint32_t /*level*/,
                    const uint8_t* /*doc_info*/) {
  Monitor& m = state();
  PortRecord* port = port_of(m, handle);
  if (!port) return fail(api::ERROR_INVALID_PARAMETER);
  {
    std::lock_guard lock(m.list_lock);
    if (port->flags & kDocInProgress) return fail(api::ERROR_BUSY);
    port->job_id = job_id;
  }
  m.document_lock.lock();
  m.job_type = port->index == 0 ? platform::kJobTypePostScript : platform::kJobTypePcl;

  auto give_up = [&](const char* text, uint32_t code) {
    if (m.writer.joinable()) stop_writer(m);
    free_buffer(m);
    m.document_lock.unlock();
    show_box(text);
    set_result(m, "job " + std::to_string(job_id) + " on " + port->name + " " + text);
    publish_state();
    return fail(code);
  };
  if (!create_channel(m))
    return give_up("OpenPort: Could not open communication channel to QVOX32.", api::ERROR_INVALID_FUNCTION);
  if (!start_interpreter(m)) {
    close_channel(m);
    return give_up("StartDoc: Could not start QVOX32 application.", api::ERROR_INVALID_FUNCTION);
  }
  JobBuffer* buffer = new (std::nothrow) JobBuffer;
  if (buffer) buffer->ring.reset(new (std::nothrow) uint8_t[kRingSize]());
  if (!buffer || !buffer->ring) {
    delete buffer;
    return give_up("StartDoc: Out of memory. Could not create print buffer.", api::ERROR_NOT_ENOUGH_MEMORY);
  }
  {
    std::lock_guard lock(m.list_lock);
    m.buffer = buffer;  // its four counters start at zero
    m.document_port = port;
    m.writer_stop = false;
    m.writer_running = true;
    m.writer_error.clear();
  }
  try {
    m.writer = std::thread(writer_main, &m);
  } catch (const std::system_error&) {
    std::lock_guard lock(m.list_lock);
    m.writer_running = false;
  }
  if (!m.writer.joinable())
    return give_up("StartDoc: Cannot open communication channel to QVOX32.", api::ERROR_INVALID_FUNCTION);
  if (!post_to_host(m, platform::WM_COMMAND, platform::kCmdJobStart, m.job_type))
    return give_up("StartDoc: Could not post start of job message to QVOX32.", api::ERROR_INVALID_FUNCTION);
  ++m.jobs_posted;
  {
    std::lock_guard lock(m.list_lock);
    port->flags |= kDocInProgress | kDocStarted;
  }
  publish_state();
  return true;
}

bool write_port(api::Handle handle, const uint8_t* data, uint32_t size, uint32_t* written) {
  Monitor& m = state();
  if (written) *written = 0;
  if (!port_of(m, handle) || !written || (size > 0 && !data)) return fail(api::ERROR_INVALID_PARAMETER);
  std::unique_lock lock(m.list_lock);
  JobBuffer* b = m.buffer;
  if (!b) return fail(api::ERROR_INVALID_PARAMETER);  // no document started
  // A writer that ended cannot deliver what is written now: the document has failed.
  if (!m.writer_running) return fail(api::ERROR_INVALID_FUNCTION);
  size_t space;
  if (b->write_pos < b->read_pos)
    space = b->read_pos - b->write_pos;
  else if (b->write_pos > b->read_pos)
    space = kRingSize - b->write_pos;
  else
    space = b->total_written == b->total_read ? kRingSize - b->write_pos : 0;
  size_t n = std::min<size_t>(space, size);
  n = std::min<size_t>(n, kMaxDocumentBytes - b->total_written);
  if (n == 0) {
    lock.unlock();
    if (size > 0 && b->total_written == kMaxDocumentBytes) return fail(api::ERROR_NOT_ENOUGH_MEMORY);
    // Full: the spooler tries again later, as long as the interpreter is there.
    return host_window_exists(m.root) ? true : fail(api::ERROR_INVALID_FUNCTION);
  }
  uint8_t* to = b->ring.get() + b->write_pos;
  lock.unlock();
  // Only this thread writes into the free space, and the writer reads only written bytes.
  std::memcpy(to, data, n);
  lock.lock();
  b->total_written += static_cast<uint32_t>(n);
  b->write_pos = static_cast<uint16_t>(b->write_pos + n);
  m.ring_changed.notify_all();
  *written = static_cast<uint32_t>(n);
  return true;
}

bool read_port(api::Handle handle, uint8_t* /*data*/, uint32_t /*size*/, uint32_t* read) {
  if (read) *read = 0;
  if (!port_of(state(), handle)) return fail(api::ERROR_INVALID_PARAMETER);
  return true;
}

bool end_doc_port(api::Handle handle) {
  Monitor& m = state();
  PortRecord* port = port_of(m, handle);
  if (!port) return fail(api::ERROR_INVALID_PARAMETER);
  {
    std::lock_guard lock(m.list_lock);
    if (!m.buffer || m.document_port != port) return fail(api::ERROR_INVALID_PARAMETER);
  }
  // 1. Until every byte went into the pipe, or the interpreter (or the pipe) is gone.
  bool drained = false;
  for (;;) {
    std::unique_lock lock(m.list_lock);
    m.ring_changed.wait_for(lock, kDrainCheck,
                            [&] { return m.buffer->total_read == m.buffer->total_written || !m.writer_running; });
    // A writer that ended on a broken pipe has lost the interpreter, whatever the counts say.
    drained = m.buffer->total_read == m.buffer->total_written && m.writer_running;
    if (drained || !m.writer_running) break;
    lock.unlock();
    if (!host_window_exists(m.root)) break;
  }
  // Bytes in the pipe are not printed by an interpreter that has gone.
  if (drained && !host_window_exists(m.root)) drained = false;
  uint32_t written, delivered;
  std::string writer_error;
  {
    std::lock_guard lock(m.list_lock);
    written = m.buffer->total_written;
    delivered = m.buffer->total_read;
    writer_error = m.writer_error;
    // Bytes in the pipe are not bytes read: an interpreter that ended
    // (the writer failed, or its window went) did not get the document.
    if (drained && (!m.writer_running || !writer_error.empty())) drained = false;
  }
  if (drained && !host_window_exists(m.root)) drained = false;
  // 2. and 3.
  stop_writer(m);
  bool ok = drained;
  std::string result;
  if (!drained) {
    show_box("EndDoc: The QVOX application terminated before printing was completed.");
    result = "the interpreter ended before printing was completed";
  }
  free_buffer(m);
  // 4.
  if (ok) {
    const uint64_t lengths_before = host_lengths_taken(m);
    if (!post_to_host(m, platform::kMsgJobLength, 0, written + 1))
      ok = false;
    else {
      // The closing line feed goes once the interpreter has taken the end message, or
      // after the longest wait for it.
      wait_length_taken(m, lengths_before, line_feed_wait_ms());
      const uint8_t line_feed = 0x0A;
      std::string error;
      if (write_pipe(m, &line_feed, 1, nullptr, &error) != 1) ok = false;
    }
    if (!ok) {
      show_box("EndDoc: Could not post end of print job message to QVOX32.");
      result = "the end of the job could not be sent";
    }
  }
  if (!ok) {
    close_channel(m);
    end_interpreter(m);
  }
  // The document is done when the interpreter has printed it (or an error ended it); the
  // spooler learns its pages and its error meanwhile.
  JobOutcome outcome;
  if (ok) {
    publish_state();
    outcome = follow_job(m, port->job_id, m.host_jobs_base + m.jobs_posted);
    if (!outcome.served) {
      // The interpreter is gone: what is left of it is ended, the next document starts anew.
      close_channel(m);
      end_interpreter(m);
    }
  }
  // 5.
  m.document_lock.unlock();
  {
    std::lock_guard lock(m.list_lock);
    port->flags &= ~kDocInProgress;
    m.document_port = nullptr;
    m.last_result = "job " + std::to_string(port->job_id) + " on " + port->name + " " + std::to_string(written) +
                    " bytes written, " + std::to_string(delivered) + " delivered" +
                    (ok ? "; " + std::to_string(outcome.pages) + " pages printed" +
                              (outcome.stopped ? ", stopped" : "") + (outcome.error.empty() ? "" : "; " + outcome.error)
                        : "; failed: " + result + (writer_error.empty() ? "" : " (" + writer_error + ")"));
  }
  publish_state();
  return ok ? true : fail(api::ERROR_INVALID_FUNCTION);
}

bool close_port(api::Handle handle) {
  Monitor& m = state();
  PortRecord* port = port_of(m, handle);
  if (!port) return fail(api::ERROR_INVALID_PARAMETER);
  m.document_lock.lock();
  bool any_open;
  {
    std::lock_guard lock(m.list_lock);
    m.port_open[port->index] = false;
    any_open = m.port_open[0] || m.port_open[1];
  }
  bool ok = true;
  if (!any_open) {
    // The jobs already delivered are printed before the interpreter is ended.
    wait_interpreter_done(m);
    if (!close_channel(m)) {
      show_box("ClosePort: Could not close communication channel to QVOX32.");
      ok = false;
    }
    if (!end_interpreter(m)) {
      show_box("ClosePort: Could not terminate QVOX32 application.");
      ok = false;
    }
  }
  m.document_lock.unlock();
  publish_state();
  return ok ? true : fail(api::ERROR_INVALID_FUNCTION);
}

}  // namespace monitor
