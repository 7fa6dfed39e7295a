#include "host/job_channel.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace host {

void JobChannel::announceLength(uint32_t length) {
  for (Announcement& a : jobs_)
    if (!a.length) {
      a.length = length;
      return;
    }
  // A length without a job: nothing to frame. Its bytes, if any, are stray.
}

void JobChannel::finishJob() {
  if (!jobs_.empty()) jobs_.pop_front();
  bytesRead_ = 0;
  ended_ = false;
}

void JobChannel::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

uint32_t JobChannel::limit() const {
  if (jobs_.empty() || !jobs_.front().length) return kNoLength;
  return *jobs_.front().length;
}

bool JobChannel::pipeHasData(int timeoutMs) const {
  if (fd_ < 0) return false;
  pollfd p{fd_, POLLIN, 0};
  int rc;
  do rc = ::poll(&p, 1, timeoutMs);
  while (rc < 0 && errno == EINTR);
  // A hang-up counts: the read that follows sees the end of the pipe.
  return rc > 0;
}

bool JobChannel::messageWaiting() const {
  const int mfd = messageFd ? messageFd() : -1;
  if (mfd < 0) return false;
  pollfd p{mfd, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

int JobChannel::read(uint8_t* buffer, int count) {
  if (pump) pump();
  if (count <= 0) return 0;
  for (;;) {
    if (ended_ || fd_ < 0 || (stopping && stopping())) break;
    const uint32_t lim = limit();
    if (bytesRead_ >= lim) break;
    const uint64_t left = uint64_t(lim) - bytesRead_;
    // The next document was announced: every byte of this one was written
    // before that, so an empty pipe means this job has no more bytes (it
    // announced more than it sent).
    if (jobs_.size() > 1 && !pipeHasData(0)) break;
    // Wait for bytes, taking the window's messages meanwhile (the monitor's
    // 40008 or the next job's 40010 may come while we wait).
    pollfd p[2] = {{fd_, POLLIN, 0}, {messageFd ? messageFd() : -1, POLLIN, 0}};
    int rc;
    do rc = ::poll(p, p[1].fd >= 0 ? 2 : 1, -1);
    while (rc < 0 && errno == EINTR);
    if (rc < 0) break;
    if (p[1].revents & (POLLIN | POLLHUP | POLLERR)) {
      if (pump) pump();
      continue;
    }
    if (!(p[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    const size_t want = size_t(std::min<uint64_t>(uint64_t(count), left));
    const ssize_t n = ::read(fd_, buffer, want);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;  // the pipe was closed or failed
    bytesRead_ += uint64_t(n);
    return int(n);
  }
  // End of the job's input; the next request gets the same answer.
  ended_ = true;
  return -1;
}

uint64_t JobChannel::discardStray() {
  uint64_t dropped = 0;
  uint8_t buf[4096];
  // Bounded: a writer that never stops cannot keep the host here.
  for (int round = 0; round < 256; ++round) {
    if (!jobs_.empty() || messageWaiting() || !pipeHasData(0)) break;
    const ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n <= 0) break;
    dropped += uint64_t(n);
  }
  return dropped;
}

}  // namespace host
