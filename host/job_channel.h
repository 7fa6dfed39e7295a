// The interpreter's side of the job channel: the jobs announced by WM_COMMAND
// 40010, their lengths announced by message 40008, and the reader of the
// job bytes on standard input (a pipe that carries one job after another).
//
// Announcements are kept in arrival order, and the n-th length belongs to
// the n-th job: the port monitor sends 40010, the bytes, then 40008 for
// each document in turn, so the order of the messages frames the bytes
// even when several documents arrive while one job is still running.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

namespace host {

inline constexpr uint32_t kNoLength = 0xFFFFFFFF;  // no length announced: reads are unlimited

struct Announcement {
  int type = 0;                    // 3 PostScript, 1 and 2 PCL
  std::optional<uint32_t> length;  // job bytes plus the closing line feed
};

class JobChannel {
 public:
  explicit JobChannel(int fd) : fd_(fd) {}

  // Takes and dispatches waiting window messages (set by the host).
  std::function<void()> pump;
  // The window's descriptor, readable when a message waits (-1: none).
  std::function<int()> messageFd;
  // True when the job's input must end at once (the program is ending).
  std::function<bool()> stopping;

  // WM_COMMAND 40010 and message 40008.
  void announceJob(int type) { jobs_.push_back(Announcement{type, std::nullopt}); }
  void announceLength(uint32_t length);

  bool hasJob() const { return !jobs_.empty(); }
  const Announcement& currentJob() const { return jobs_.front(); }
  size_t waiting() const { return jobs_.empty() ? 0 : jobs_.size() - 1; }
  // Ends the current job: its counters start again for the next.
  void finishJob();

  // The job input reader: bytes read (> 0), or -1 at the end of the job's
  // input (its announced length reached, the pipe closed or failed, or the
  // next job announced while none of this job's bytes wait).
  int read(uint8_t* buffer, int count);

  // Reads and drops what waits in the pipe while no job is announced: bytes
  // after a job's announced length, or bytes nobody announced. Stops at the
  // first waiting window message. Returns the bytes dropped.
  uint64_t discardStray();

  uint64_t bytesRead() const { return bytesRead_; }
  int fd() const { return fd_; }
  void close();

 private:
  uint32_t limit() const;
  bool pipeHasData(int timeoutMs) const;
  bool messageWaiting() const;

  int fd_;
  std::deque<Announcement> jobs_;
  uint64_t bytesRead_ = 0;  // of the current job
  bool ended_ = false;      // the current job's input has ended
};

}  // namespace host
