// The data procedure protocol of image and imagemask.
#include "graphics/image_source.h"

#include <algorithm>

#include "core/limits.h"
#include "graphics/procedure.h"

namespace graphics {

using core::Error;

bool SampleReader::refillFromFile() {
  core::StreamTable& t = ip_.streams;
  if (fileLeft_ == 0 || !t.isOpen(proc_)) {
    ended_ = true;
    return false;
  }
  int n;
  {
    core::BinaryReadScope binary(t, core::kBinaryReadString);
    n = t.readBlock(t.indexOf(proc_), fileBuf_.data(), int(std::min<uint64_t>(fileLeft_, fileBuf_.size())));
  }
  t.error = 0;
  if (ip_.failed()) {
    failed_ = true;  // the file met bad data: its error stands
    return false;
  }
  if (n <= 0) {
    ended_ = true;
    return false;
  }
  fileLeft_ -= uint64_t(n);
  data_ = fileBuf_.data();
  length_ = uint32_t(n);
  pos_ = 0;
  return true;
}

bool SampleReader::refill() {
  if (failed_ || ended_) return false;
  // The clock, between slices of a long image (its procedure may be short).
  if (core::checkLimits(ip_, false)) {
    failed_ = true;
    return false;
  }
  if (producer_) {
    if (!producer_->next(&data_, &length_) || length_ == 0) {
      failed_ = producer_->failed();
      ended_ = !failed_;
      result_ = producer_->handlerResult();
      return false;
    }
    pos_ = 0;
    return true;
  }
  if (proc_.type() == core::kFileType) return refillFromFile();
  const ProcRun run = runProcedure(ip_, proc_);
  // An interrupt asked for while the procedure ran ends the image, whether
  // the procedure finished or not.
  if (ip_.engine.graphicsAbort) {
    ip_.engine.graphicsAbort = false;
    if (run.ok) ip_.raise(Error::interrupt);
    failed_ = true;
    result_ = run.result;
    return false;
  }
  if (!run.ok) {
    failed_ = true;
    result_ = run.result;
    return false;
  }
  if (ip_.ostack.empty()) {
    ip_.raise(Error::stackunderflow);
    failed_ = true;
    return false;
  }
  const core::Object s = ip_.ostack.top();
  if (s.type() != core::kStringType) {
    ip_.raise(Error::typecheck);
    failed_ = true;
    return false;
  }
  if (!s.readable()) {
    ip_.raise(Error::invalidaccess);
    failed_ = true;
    return false;
  }
  ip_.ostack.pop();
  if (s.length == 0 || !ip_.mem.valid(s.value, s.length)) {
    ended_ = true;
    return false;
  }
  // The bytes stay put until the procedure runs again, which is only after
  // all of them were used.
  data_ = ip_.mem.bytes(s.value, s.length);
  length_ = s.length;
  pos_ = 0;
  return true;
}

bool SampleReader::skipBytes(uint64_t n) {
  if (constant_) return true;
  bitsLeft_ = 0;
  while (n > 0) {
    if (pos_ == length_ && !refill()) return false;
    const uint32_t take = uint32_t(std::min<uint64_t>(n, length_ - pos_));
    pos_ += take;
    n -= take;
  }
  return true;
}

}  // namespace graphics
