#include "core/stream.h"

namespace core {

namespace {
constexpr size_t kReadChunk = 4096;
constexpr size_t kWriteChunk = 4096;
}  // namespace

void StreamTable::init(Addr base) {
  base_ = base;
  for (auto& r : rec_) r = StreamRecord{};
}

Object StreamTable::fileObject(int i, bool exec, unsigned level) const {
  Object o{makeHeader(kFileType, exec, level), uint16_t(rec_[i].openCount), base_ + uint32_t(i) * kRecordSpan};
  if (!(rec_[i].flags & kWritable)) o.setAccess(kReadOnly);
  return o;
}

bool StreamTable::isStale(const Object& file) const {
  int i = indexOf(file);
  return i < 0 || uint16_t(rec_[i].openCount) != file.length;
}

bool StreamTable::isOpen(const Object& file) const {
  int i = indexOf(file);
  return i >= 0 && rec_[i].device != kFreeDevice && uint16_t(rec_[i].openCount) == file.length;
}

int StreamTable::open(int i, uint16_t kind, uint16_t flags, StreamSource src, uint16_t level) {
  StreamRecord& r = rec_[i];
  uint32_t count = r.openCount + 1;
  r = StreamRecord{};
  r.kind = kind;
  r.flags = flags;
  r.device = 0;
  r.openCount = count;
  r.saveLevel = level;
  r.source = std::move(src);
  return i;
}

int StreamTable::openFree(uint16_t kind, uint16_t flags, StreamSource src, uint16_t level) {
  for (int i = 3; i < kStreamRecords; ++i)
    if (rec_[i].device == kFreeDevice) return open(i, kind, flags, std::move(src), level);
  return -1;
}

void StreamTable::close(int i) {
  StreamRecord& r = rec_[i];
  if (r.device == kFreeDevice) return;
  flush(i);
  uint32_t count = r.openCount;
  r = StreamRecord{};
  r.openCount = count;
}

void StreamTable::closeAbove(unsigned level) {
  for (int i = 3; i < kStreamRecords; ++i)
    if (rec_[i].device != kFreeDevice && rec_[i].saveLevel >= level) close(i);
}

bool StreamTable::refill(StreamRecord& r) {
  if (r.flags & (kEndOfData | kStreamError) || !r.source.read) return false;
  r.pending.erase(0, r.pos);
  r.pos = 0;
  size_t old = r.pending.size();
  r.pending.resize(old + kReadChunk);
  int n = 0;
  for (int tries = 0; tries < 1000 && n == 0; ++tries)
    n = r.source.read(reinterpret_cast<uint8_t*>(r.pending.data()) + old, int(kReadChunk));
  if (n <= 0) {
    r.pending.resize(old);
    r.flags |= kEndOfData;
    return false;
  }
  r.pending.resize(old + size_t(n));
  return true;
}

int StreamTable::readByte(int i) {
  StreamRecord& r = rec_[i];
  if (r.device == kFreeDevice || !(r.flags & kReadable)) return -1;
  if (r.pos >= r.pending.size() && !refill(r)) return -1;
  return uint8_t(r.pending[r.pos++]);
}

bool StreamTable::unreadByte(int i, int c) {
  StreamRecord& r = rec_[i];
  if (r.device == kFreeDevice || !(r.flags & kReadable)) return false;
  if (r.pos > 0) {
    r.pending[--r.pos] = char(c);
  } else {
    r.pending.insert(r.pending.begin(), char(c));
  }
  return true;
}

bool StreamTable::write(int i, std::string_view s) {
  StreamRecord& r = rec_[i];
  if (r.device == kFreeDevice || !(r.flags & kWritable)) return false;
  r.outBuffer.append(s);
  if (r.outBuffer.size() >= kWriteChunk) flush(i);
  return true;
}

void StreamTable::flush(int i) {
  StreamRecord& r = rec_[i];
  if (r.outBuffer.empty()) return;
  if (r.source.write) r.source.write(r.outBuffer);
  r.outBuffer.clear();
}

void StreamTable::bindStdin(StreamSource src) { open(0, kCharDevice, kReadable, std::move(src), 0); }

void StreamTable::bindStdout(std::function<bool(std::string_view)> out) {
  open(1, kCharDevice, kWritable, StreamSource{nullptr, out}, 0);
  open(2, kCharDevice, kWritable, StreamSource{nullptr, out}, 0);
}

}  // namespace core
