/*
 * Keeps the interpreter's table of open streams. A file object names a record by its address in a
 * block that starts at base_, and it carries the record's openCount, so an old object can be told
 * from a live one. General records read and write through shared, reference-counted StreamBuffers,
 * which are refilled from device hooks, disk slots or a custom reader and flushed to the console
 * and output hooks. Records from kFirstFilterRecord up pass each call to filterHandler, and each
 * keeps a small stack of bytes put back. Disk slots hold read-only regular files; slot 0, the job
 * file, is served a resolution preamble first and splits requests at Ctrl-D. init must run before
 * any other call, since it binds the standard streams to the selected channel.
 */
#include "core/stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/paths.h"

namespace core {

namespace {

// A source that keeps answering "nothing yet" is taken as ended after this
// many tries, so a broken reader cannot hang the interpreter.
constexpr int kMaxEmptyReads = 1000;
// The byte that ends a request in the job file; diskRead holds it or skips it unless binaryRead is
// set.
constexpr uint8_t kCtrlD = 4;
// The longest text diskConsole collects for one console line; later bytes on that line are dropped
// until a carriage return sends it.
constexpr size_t kConsoleLineLimit = 79;

// The channel entries findDevice can match by name; selectChannel follows each entry's next field
// around a closed ring.
constexpr std::array<DeviceEntry, kDeviceEntries> kDeviceTable = {{
    {"%SERIAL25%", kCharDevice, 0x0000, 4, -1, 0},
    {"%SERIAL9%", kCharDevice, 0x0001, 5, -1, 1},
    {"%PARALLEL%", kCharDevice, 0x0100, 6, -1, 2},
}};

// Retries only when a signal interrupted the read; a byte count, 0 at end of file or any other
// error is returned as it is.
ssize_t readRetrying(int fd, void* buf, size_t n) {
  for (;;) {
    ssize_t r = ::read(fd, buf, n);
    if (r >= 0 || errno != EINTR) return r;
  }
}

}  // namespace

// Builds the text served to the job file before its own bytes, setting the resolution to r.x by
// r.y. snprintf returns the length it wanted, so the result is clamped to the 95 characters that
// fit, and a negative result gives an empty string.
std::string resolutionPreamble(Resolution r) {
  char text[96];
  int n = std::snprintf(text, sizeof text, "statusdict begin 0 %d %d setresolution pop end\r\n", r.x, r.y);
  return std::string(text, n > 0 ? std::min(size_t(n), sizeof text - 1) : 0);
}

// Only disk slots hold operating-system descriptors, so they are the only thing released here.
StreamTable::~StreamTable() {
  for (int s = 0; s < kDiskSlots; ++s) diskClose(s);
}

// base_ is where the first record's span sits in interpreter memory; indexOf and fileObject derive
// record numbers from it. Disk slots close first so no descriptor outlives a re-init, and the
// standard streams end up bound to channel 0.
void StreamTable::init(Addr base) {
  base_ = base;
  for (int s = 0; s < kDiskSlots; ++s) diskClose(s);
  for (auto& r : rec_) r = StreamRecord{};
  for (auto& b : buffers_) b = StreamBuffer{};
  devices_ = kDeviceTable;
  channel_ = -1;
  // Only the first kBufferedDiskSlots slots get a read-ahead buffer; diskNextByte reads the others
  // one byte per call.
  for (int s = 0; s < kBufferedDiskSlots; ++s) disk_[size_t(s)].buffer.assign(kDiskBufferSize, 0);
  pushed_ = {};
  segments.init();
  edit.reset();
  error = 0;
  binaryRead = 0;
  selectChannel(0);
  bindStandard(kBindAll);
}

// File objects ---------------------------------------------------------------

int StreamTable::indexOf(const Object& file) const {
  // Only a value that lands exactly on the start of a span maps to a record. If kRecordSpan were
  // 16, base_+32 would give record 2 and base_+33 would give -1.
  if (base_ == 0 || file.value < base_ || (file.value - base_) % kRecordSpan) return -1;
  uint32_t i = (file.value - base_) / kRecordSpan;
  return i < kAllRecords ? int(i) : -1;
}

// Filter records and any record whose buffer is -1 give null.
StreamBuffer* StreamTable::bufferOf(int i) {
  const StreamRecord& r = rec_[size_t(i)];
  return r.buffer >= 0 ? &buffers_[size_t(r.buffer)] : nullptr;
}

Object StreamTable::fileObject(int i, bool exec, unsigned level) const {
  const StreamRecord& r = rec_[size_t(i)];
  // The record's open count rides in the object's length, so isStale can tell when the record was
  // closed and opened again after this object was made.
  Object o{makeHeader(kFileType, exec, level), uint16_t(r.openCount), base_ + uint32_t(i) * kRecordSpan};
  if (!(r.flags & kWritable)) o.setAccess(kReadOnly);
  return o;
}

// A value of 0 is below any nonzero base_, so indexOf finds no record for this object.
Object StreamTable::noStreamFile(unsigned level) const { return {makeHeader(kFileType, false, level), 0, 0}; }

bool StreamTable::isStale(const Object& file) const {
  int i = indexOf(file);
  // Only the low 16 bits of openCount are compared, matching the uint16_t length the object holds.
  return i >= 0 && uint16_t(rec_[size_t(i)].openCount) != file.length;
}

bool StreamTable::isOpen(const Object& file) const {
  int i = indexOf(file);
  return i >= 0 && !rec_[size_t(i)].free() && !isStale(file);
}

// Records and buffers --------------------------------------------------------

int StreamTable::takeBuffer(bool readMode) {
  // The first buffer with no references is taken. A read buffer starts empty with pos at
  // kPushBackRoom, which leaves room in front for unreadByte; a write buffer starts at 0 with its
  // whole size free.
  for (size_t k = 0; k < buffers_.size(); ++k) {
    StreamBuffer& b = buffers_[k];
    if (b.refs) continue;
    b = StreamBuffer{};
    b.refs = 1;
    b.size = kStreamBufferSize;
    b.count = readMode ? 0 : kStreamBufferSize;
    b.pos = readMode ? kPushBackRoom : 0;
    return int(k);
  }
  return -1;
}

void StreamTable::resetRecord(int i) {
  // Clears the record but keeps openCount, so objects from the earlier open stay stale after the
  // record is reused.
  custom_[size_t(i)] = nullptr;
  StreamRecord& r = rec_[size_t(i)];
  uint32_t count = r.openCount;
  r = StreamRecord{};
  r.openCount = count;
}

void StreamTable::close(int i) {
  if (i < 0 || i >= kAllRecords) return;
  StreamRecord& r = rec_[size_t(i)];
  if (r.free()) return;
  if (isFilterRecord(i)) {
    // The filter finishes (an encoder writes its end) before its slot goes.
    filterCall(i, kFilterClose, nullptr, 0);
    // Bytes put back belong to this open only and must not reach the next user of the record.
    pushed_[size_t(i - kFirstFilterRecord)] = {};
    resetRecord(i);
    return;
  }
  if (r.kind == kEditText) releaseEditText(i);
  if (r.buffer >= 0) {
    StreamBuffer& b = buffers_[size_t(r.buffer)];
    // A buffer shared through duplicateInto is released only by the last record using it; every
    // other record just drops its reference.
    if (b.refs <= 1) {
      // The last release: pending output goes out, the text and the file go.
      if (r.flags & kWritable) flushBuffer(r, b);
      dropEditText(segments, b.edit);
      // A record read through a function owns no disk slot, whatever its kind.
      if (r.kind == kDiskFile && !custom_[size_t(i)]) diskClose(r.device);
      b.refs = 0;
    } else {
      --b.refs;
    }
  }
  resetRecord(i);
}

// Filters close first, so that an encoder's end still reaches its target;
// later slots first, as a filter stacked on another usually sits above it.
void StreamTable::closeAll() {
  closeFilters();
  // General records close in ascending order, starting with the standard streams.
  for (int i = 0; i < kStreamRecords; ++i) close(i);
}

// Walks from the last record down and closes every open record, filters included, whose save level
// is at or above level. Standard streams have level 0, so they close only when level is 0.
void StreamTable::closeAbove(unsigned level) {
  for (int i = kAllRecords - 1; i >= 0; --i)
    if (!rec_[size_t(i)].free() && rec_[size_t(i)].saveLevel >= level) close(i);
}

void StreamTable::closeFilters() {
  for (int i = kAllRecords - 1; i >= kFirstFilterRecord; --i) close(i);
}

// Filter records take no buffer. Raising openCount makes objects from an earlier use of the same
// record stale.
int StreamTable::takeFilterRecord(uint16_t filterKind, uint16_t flags, uint16_t level) {
  for (int i = kFirstFilterRecord; i < kAllRecords; ++i) {
    StreamRecord& r = rec_[size_t(i)];
    if (!r.free()) continue;
    r.kind = 0;
    r.flags = flags;
    r.device = 1;
    r.buffer = -1;
    r.openCount += 1;
    r.saveLevel = level;
    r.filterKind = filterKind;
    pushed_[size_t(i - kFirstFilterRecord)] = {};
    return i;
  }
  return -1;
}

int StreamTable::filterCall(int i, int op, uint8_t* bytes, int n) {
  // Gives 0 when no handler is set or the record is closed; reads and writes also give 0 when the
  // admit hook refuses.
  if (!filterHandler || rec_[size_t(i)].free()) return 0;
  if ((op == kFilterRead || op == kFilterWrite) && hooks.admit && !hooks.admit(0)) return 0;
  return filterHandler(i - kFirstFilterRecord, op, bytes, n);
}

// Bytes put back come first, then the filter's own.
int StreamTable::filterRead(int i, uint8_t* buf, int n) {
  if (n <= 0 || rec_[size_t(i)].free() || !(rec_[size_t(i)].flags & kReadable)) return 0;
  PushedBack& p = pushed_[size_t(i - kFirstFilterRecord)];
  int got = 0;
  while (got < n && p.count > 0) buf[got++] = p.bytes[size_t(--p.count)];
  if (got < n) got += filterCall(i, kFilterRead, buf + got, n - got);
  return got;
}

void StreamTable::releaseEditText(int i) {
  StreamRecord& r = rec_[size_t(i)];
  StreamBuffer* b = bufferOf(i);
  if (r.kind != kEditText || !b) return;
  // The shared state may hold a newer edit file's text by now.
  if (b->edit.owner == i && b->edit.ownerCount == r.openCount) dropEditText(segments, b->edit);
}

// Devices and channels ---------------------------------------------------------

int StreamTable::findDevice(std::string_view name) const {
  // An entry whose state is -1 cannot be found by name.
  for (int e = 0; e < kDeviceEntries; ++e)
    if (devices_[size_t(e)].state != -1 && devices_[size_t(e)].name == name) return e;
  return -1;
}

// Switching closes every stream first. Each entry of the old ring is then marked idle (0) and each
// of the new ring active (1). Both rings are followed through next until they come back to their
// start, so next must form a closed cycle.
bool StreamTable::selectChannel(int entry) {
  if (entry < 0 || entry >= kDeviceEntries) return false;
  closeAll();
  if (channel_ >= 0) {
    int e = channel_;
    do {
      devices_[size_t(e)].state = 0;
      e = devices_[size_t(e)].next;
    } while (e != channel_);
  }
  channel_ = entry;
  int e = entry;
  do {
    // Opening a device and its control from the settings record do
    // nothing for the defined device types, and succeed.
    devices_[size_t(e)].state = 1;
    e = devices_[size_t(e)].next;
  } while (e != entry);
  return true;
}

bool StreamTable::bindStandard(unsigned mask) {
  error = 0;
  if (channel_ < 0 && !selectChannel(0)) return error = kStreamBadName, false;
  const DeviceEntry& dev = devices_[size_t(channel_)];
  if (dev.state != 1) return error = kStreamBadName, false;
  // Filled in place rather than through a general record, so binding works
  // even while every general record is in use.
  static constexpr uint16_t kModes[kStandardStreams] = {kModeRead, kModeWrite, kModeWrite};
  // Bit k of mask selects standard stream k. Stream 0 is opened for reading and the other two for
  // writing; close runs first, so the old buffer is given up before a new one is taken.
  for (int k = 0; k < kStandardStreams; ++k) {
    if (!(mask & (1u << k))) continue;
    close(k);
    int b = takeBuffer(kModes[k] == kModeRead);
    if (b < 0) return error = kStreamTableFull, false;
    StreamRecord& r = rec_[size_t(k)];
    r.kind = dev.kind;
    r.device = dev.device;
    r.flags = uint16_t(kModes[k] | kOpenedByName);
    r.buffer = int16_t(b);
    r.openCount += 1;
    r.saveLevel = 0;
  }
  return true;
}

// Mode must be exactly read or write, which are the low two bits of flags. A device name reuses a
// general record already open on the same device in the same mode, so repeated opens share one
// record. Any other name is opened as a disk file.
int StreamTable::openByName(std::string_view name, int mode, uint16_t level) {
  error = 0;
  if (name.empty() || (mode != kModeRead && mode != kModeWrite)) return error = kStreamBadName, -1;
  int dev = findDevice(name);
  if (dev >= 0) {
    const DeviceEntry& e = devices_[size_t(dev)];
    for (int i = kStandardStreams; i < kStreamRecords; ++i) {
      const StreamRecord& r = rec_[size_t(i)];
      if (!r.free() && r.kind == e.kind && r.device == e.device && (r.flags & 3) == mode) return i;
    }
  }
  int i = kStandardStreams;
  while (i < kStreamRecords && !rec_[size_t(i)].free()) ++i;
  if (i == kStreamRecords) return error = kStreamTableFull, -1;
  uint16_t kind = kDiskFile, device = 0;
  if (dev >= 0) {
    kind = devices_[size_t(dev)].kind;
    device = devices_[size_t(dev)].device;
  } else {
    int s = diskOpen(name);
    // diskOpen records an error only when every slot is busy; its other failures leave error at 0.
    if (s < 0) return -1;
    device = uint16_t(s);
  }
  int b = takeBuffer(mode == kModeRead);
  if (b < 0) {
    // The disk slot taken above is given back when no buffer is free.
    if (kind == kDiskFile) diskClose(device);
    return error = kStreamTableFull, -1;
  }
  StreamRecord& r = rec_[size_t(i)];
  r.kind = kind;
  r.device = device;
  r.flags = uint16_t(mode | kOpenedByName);
  r.buffer = int16_t(b);
  r.openCount += 1;
  r.saveLevel = level;
  r.filterKind = 0;
  r.kindBeforeEdit = 0;
  return i;
}

// Opens a general record that reads through src.read. While that reader is set, readByte skips the
// edit-text path and close leaves disk slots alone. A read buffer is taken unless flags has
// kWritable.
int StreamTable::openFree(uint16_t kind, uint16_t flags, StreamSource src, uint16_t level) {
  error = 0;
  int i = kStandardStreams;
  while (i < kStreamRecords && !rec_[size_t(i)].free()) ++i;
  if (i == kStreamRecords) return error = kStreamTableFull, -1;
  int b = takeBuffer(!(flags & kWritable));
  if (b < 0) return error = kStreamTableFull, -1;
  StreamRecord& r = rec_[size_t(i)];
  r.kind = kind;
  r.device = 0;
  r.flags = flags;
  r.buffer = int16_t(b);
  r.openCount += 1;
  r.saveLevel = level;
  custom_[size_t(i)] = std::move(src.read);
  return i;
}

// Makes target a second handle on source's stream, sharing its buffer and reader. The reference
// count rises before close(target), so a target that already shares this buffer does not release
// it. Target gets its own openCount, one past its old one, which makes objects from its previous
// open stale.
bool StreamTable::duplicateInto(int target, int source) {
  error = 0;
  if (target < 0 || target >= kStreamRecords || source < 0 || source >= kStreamRecords)
    return error = kStreamBadName, false;
  if (target == source) return true;
  const StreamRecord& src = rec_[size_t(source)];
  if (src.free()) return error = kStreamBadName, false;
  if (src.kind != kCharDevice && src.kind != kSecondDevice && src.kind != kDiskFile && src.kind != kEditText)
    return error = kStreamNotAllowed, false;
  if (src.buffer >= 0) ++buffers_[size_t(src.buffer)].refs;  // before the target lets go of its own
  close(target);
  StreamRecord& t = rec_[size_t(target)];
  uint32_t count = t.openCount + 1;
  t = rec_[size_t(source)];
  t.openCount = count;
  custom_[size_t(target)] = custom_[size_t(source)];  // the copy reads the same source
  // Standard targets get save level 0, so closeAbove closes them only at level 0.
  if (target < kStandardStreams) t.saveLevel = 0;
  return true;
}

// Opens a read-only copy of standard input (record 0) whose kind becomes kEditText, keeping the
// device kind in kindBeforeEdit. It shares record 0's buffer through duplicateInto.
int StreamTable::makeEditRecord(uint16_t level) {
  error = 0;
  if (rec_[0].free()) return error = kStreamBadName, -1;
  int i = kStandardStreams;
  while (i < kStreamRecords && !rec_[size_t(i)].free()) ++i;
  if (i == kStreamRecords) return error = kStreamTableFull, -1;
  if (!duplicateInto(i, 0)) return -1;
  StreamRecord& r = rec_[size_t(i)];
  r.kindBeforeEdit = r.kind;
  r.kind = kEditText;
  r.flags = uint16_t(r.flags & ~kWritable);
  r.saveLevel = level;
  return i;
}

// Reading ----------------------------------------------------------------------

int StreamTable::sourceRead(StreamRecord& r, uint8_t* buf, int n) {
  // Returns the count read, 0 when there is nothing yet, or -1 at the end or on error. A custom
  // reader comes before the record's kind. The record's index is found from its address, so r must
  // be an element of rec_.
  if (n <= 0) return 0;
  if (const auto& custom = custom_[size_t(&r - rec_.data())]) return custom(buf, n);
  switch (r.kind) {
    case kCharDevice:
      // The high byte of a character device's number picks the source: 0 is job input, and 1 is
      // process input, falling back to one byte from descriptor 0. Any other value is refused.
      if ((r.device >> 8) == 0) return hooks.readJobInput ? hooks.readJobInput(buf, n) : -1;
      if ((r.device >> 8) == 1) {
        if (hooks.readProcessInput) return hooks.readProcessInput(buf, n);
        return readRetrying(0, buf, 1) == 1 ? 1 : -1;
      }
      break;
    case kDiskFile: return diskRead(r.device, buf, n);
    default: break;
  }
  error = kStreamNotAllowed;
  return -1;
}

// Reads into the space after the push-back room. Empty reads are retried up to kMaxEmptyReads
// times, and -1 stops at once. The record is then marked in error if an error code is set, or else
// at end of data, and later refills fail without reading.
bool StreamTable::refill(int i) {
  StreamRecord& r = rec_[size_t(i)];
  StreamBuffer& b = buffers_[size_t(r.buffer)];
  if (r.flags & (kEndOfData | kStreamError)) return false;
  for (int tries = 0; tries < kMaxEmptyReads; ++tries) {
    int n = sourceRead(r, b.data.data() + kPushBackRoom, int(b.size - kPushBackRoom));
    if (n > 0) {
      b.pos = kPushBackRoom;
      b.count = uint32_t(std::min(n, int(b.size - kPushBackRoom)));
      return true;
    }
    if (n < 0) break;
  }
  r.flags |= error ? kStreamError : kEndOfData;
  return false;
}

// Returns the byte as 0 to 255, or -1 at the end, on error or for a record that cannot be read.
int StreamTable::readByte(int i) {
  if (i < 0 || i >= kAllRecords) return -1;
  if (isFilterRecord(i)) {
    uint8_t b;
    return filterRead(i, &b, 1) == 1 ? b : -1;
  }
  StreamRecord& r = rec_[size_t(i)];
  if (r.free() || !(r.flags & kReadable) || r.buffer < 0) return -1;
  StreamBuffer& b = buffers_[size_t(r.buffer)];
  if (r.kind == kEditText && !custom_[size_t(i)]) {
    // The shared edit text may belong to another edit record by now; only the current owner with
    // the same open count reads it.
    if (b.edit.owner != i || b.edit.ownerCount != r.openCount) return -1;
    return readEditByte(segments, b.edit);
  }
  if (b.count == 0 && !refill(i)) return -1;
  --b.count;
  return b.data[b.pos++];
}

// Pushes c back so the next read returns it, storing its low byte. A buffered record accepts this
// only while pos is above 0, so after a refill there are exactly kPushBackRoom bytes of room.
bool StreamTable::unreadByte(int i, int c) {
  if (i < 0 || i >= kAllRecords || c < 0) return false;
  StreamRecord& r = rec_[size_t(i)];
  if (isFilterRecord(i)) {
    PushedBack& p = pushed_[size_t(i - kFirstFilterRecord)];
    if (r.free() || !(r.flags & kReadable) || p.count == kFilterPushBack) return false;
    p.bytes[size_t(p.count++)] = uint8_t(c);
    return true;
  }
  if (r.free() || !(r.flags & kReadable) || r.buffer < 0) return false;
  StreamBuffer& b = buffers_[size_t(r.buffer)];
  if (r.kind == kEditText && !custom_[size_t(i)]) return b.edit.owner == i && unreadEditByte(b.edit, c);
  if (b.pos == 0) return false;
  b.data[--b.pos] = uint8_t(c);
  ++b.count;
  return true;
}

// Hands out what the buffer already holds, then reads the rest straight from the source into buf,
// bypassing the buffer. Returns -1 rather than 0 when nothing was read.
int StreamTable::readBlock(int i, uint8_t* buf, int n) {
  if (i < 0 || i >= kAllRecords || n <= 0) return -1;
  if (isFilterRecord(i)) {
    int got = filterRead(i, buf, n);
    return got ? got : -1;
  }
  StreamRecord& r = rec_[size_t(i)];
  if (r.free() || !(r.flags & kReadable) || r.buffer < 0) return -1;
  int got = 0;
  if (r.kind == kEditText && !custom_[size_t(i)]) {
    for (int c; got < n && (c = readByte(i)) >= 0;) buf[got++] = uint8_t(c);
    return got ? got : -1;
  }
  StreamBuffer& b = buffers_[size_t(r.buffer)];
  int m = std::min(int(b.count), n);
  std::memcpy(buf, b.data.data() + b.pos, size_t(m));
  b.pos += uint32_t(m);
  b.count -= uint32_t(m);
  got = m;
  // Stops when n bytes are in, at end or error, or after kMaxEmptyReads empty reads; a -1 marks
  // the record the same way refill does.
  for (int empty = 0; got < n && !(r.flags & (kEndOfData | kStreamError)) && empty < kMaxEmptyReads;) {
    int k = sourceRead(r, buf + got, n - got);
    if (k < 0) {
      r.flags |= error ? kStreamError : kEndOfData;
      break;
    }
    if (k == 0) ++empty;
    got += std::min(k, n - got);
  }
  return got ? got : -1;
}

// Writing ----------------------------------------------------------------------

void StreamTable::deviceOutput(std::string_view s) {
  // Output goes to the console hook in pieces of at most kConsolePiece bytes. If that were 100,
  // 250 bytes would go as 100, 100 and 50.
  if (!hooks.console) return;
  for (size_t at = 0; at < s.size(); at += kConsolePiece) hooks.console(s.substr(at, kConsolePiece));
}

bool StreamTable::sinkWrite(StreamRecord& r, const uint8_t* data, uint32_t n) {
  std::string_view s(reinterpret_cast<const char*>(data), n);
  switch (r.kind) {
    case kCharDevice:
      // The admit hook can refuse output by its size; the console then gets nothing and the write
      // fails.
      if (hooks.admit && !hooks.admit(s.size())) return false;
      deviceOutput(s);
      return hooks.writeOutput ? hooks.writeOutput(s) : true;
    case kDiskFile: return true;  // disk files are read only: written bytes are dropped
    default: error = kStreamNotAllowed; return false;
  }
}

// In a write buffer, pos is the number of bytes waiting and count is the room left. After a flush
// the buffer is empty even if the write failed, and a failure marks the record in error.
bool StreamTable::flushBuffer(StreamRecord& r, StreamBuffer& b) {
  if (b.pos == 0) return true;
  bool ok = sinkWrite(r, b.data.data(), b.pos);
  b.pos = 0;
  b.count = b.size;
  if (!ok) r.flags |= kStreamError;
  return ok;
}

bool StreamTable::write(int i, std::string_view s) {
  if (i < 0 || i >= kAllRecords) return false;
  StreamRecord& r = rec_[size_t(i)];
  if (isFilterRecord(i)) {
    if (r.free() || !(r.flags & kWritable)) return error = kStreamNotAllowed, false;
    if (s.empty()) return true;
    // A filter write counts as done only when the handler returns 1.
    return filterCall(i, kFilterWrite, reinterpret_cast<uint8_t*>(const_cast<char*>(s.data())), int(s.size())) == 1;
  }
  if (r.free() || !(r.flags & kWritable) || r.buffer < 0) return error = kStreamNotAllowed, false;
  StreamBuffer& b = buffers_[size_t(r.buffer)];
  while (!s.empty()) {
    // The buffer is flushed only when full, so bytes wait until it fills, or until flush or close.
    // Writing 10 bytes with 4 free copies 4, flushes, then copies 6.
    if (b.count == 0 && !flushBuffer(r, b)) return false;
    size_t m = std::min(size_t(b.count), s.size());
    std::memcpy(b.data.data() + b.pos, s.data(), m);
    b.pos += uint32_t(m);
    b.count -= uint32_t(m);
    s.remove_prefix(m);
  }
  return true;
}

bool StreamTable::writeByte(int i, uint8_t c) { return write(i, std::string_view(reinterpret_cast<char*>(&c), 1)); }

bool StreamTable::flush(int i) {
  if (i < 0 || i >= kAllRecords) return false;
  StreamRecord& r = rec_[size_t(i)];
  if (isFilterRecord(i)) {
    if (r.free()) return error = kStreamNotAllowed, false;
    pushed_[size_t(i - kFirstFilterRecord)] = {};
    return filterCall(i, kFilterFlush, nullptr, 0) == 1;
  }
  if (r.free() || r.buffer < 0) return error = kStreamNotAllowed, false;
  StreamBuffer& b = buffers_[size_t(r.buffer)];
  if (r.flags & kWritable) return flushBuffer(r, b);
  if (r.kind != kCharDevice && r.kind != kDiskFile) return true;
  // A readable stream is drained to the end of its source.
  b.count = 0;
  b.pos = kPushBackRoom;
  uint8_t scratch[kStreamBufferSize];
  // Bytes that are read are thrown away. The loop stops at the first -1 or after kMaxEmptyReads
  // empty reads.
  for (int empty = 0; empty < kMaxEmptyReads;) {
    int n = sourceRead(r, scratch, int(sizeof scratch));
    if (n < 0) break;
    if (n == 0) ++empty;
  }
  // The flag is set whatever ended the loop; the call succeeds only if no error code was recorded.
  r.flags |= error ? kStreamError : kEndOfData;
  return error == 0;
}

// Answers a control code with a value or 0, or with -1 and error set.
int StreamTable::control(int i, int code, int value) {
  if (i < 0 || i >= kAllRecords) return error = kStreamBadName, -1;
  StreamRecord& r = rec_[size_t(i)];
  if (r.free()) return error = kStreamBadName, -1;
  StreamBuffer* b = bufferOf(i);
  switch (code) {
    case kCtlAvailable:
      // The defined devices keep no count of their own.
      return (r.flags & kReadable) && r.kind != kEditText && b ? int(b->count) : 0;
    case kCtlReset:
      if (isFilterRecord(i)) {
        // A filter that can start again (a reusable stream) does; its bytes put back go.
        pushed_[size_t(i - kFirstFilterRecord)].count = 0;
        filterCall(i, kFilterReset, nullptr, 0);
        return 0;
      }
      if (b && r.kind != kEditText) {
        if (r.flags & kWritable) {
          b->pos = 0;
          b->count = b->size;
        } else {
          b->pos = kPushBackRoom;
          b->count = 0;
        }
      }
      return 0;
    // Codes 3 to 7 succeed with no effect on character devices and are refused for every other
    // kind.
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
      if (r.kind == kCharDevice) return 0;
      return error = kStreamNoControl, -1;
    // The mode bits sit three bits up in flags, so reading them shifts them down.
    case kCtlGetMode: return (r.flags & kModeBits) >> 3;
    case kCtlSetMode:
      // The new value is masked with the bits already set, so this can only keep or clear mode
      // bits, never set new ones.
      r.flags = uint16_t((r.flags & ~kModeBits) | ((unsigned(value) << 3) & r.flags & kModeBits));
      return 0;
    default: return error = kStreamUnsupported, -1;
  }
}

// Disk slots -------------------------------------------------------------------

int StreamTable::diskOpen(std::string_view name) {
  // Slot fields are reset before the name is checked; a slot counts as taken only once fd is set.
  int s = 0;
  while (s < kDiskSlots && disk_[size_t(s)].fd >= 0) ++s;
  if (s == kDiskSlots) return error = kStreamTableFull, -1;
  DiskSlot& d = disk_[size_t(s)];
  d.count = d.pos = 0;
  d.end = false;
  d.heldCtrlD = false;
  d.preamble.clear();
  d.preamblePos = 0;
  d.consoleLine.clear();
  // Before any job was set up the target name is "FakeFile": never a file.
  if (name == "FakeFile" || name.find('\0') != std::string_view::npos) return -1;

  std::filesystem::path path;
  // Windows-style names are mapped under root_ and fail when no root is set; any other name is
  // used as a host path.
  if (platform::isWindowsPath(name)) {
    if (root_.empty()) return -1;
    auto mapped = platform::mapPath(platform::Root{root_}, name);
    if (!mapped) return -1;
    path = mapped->path;
  } else {
    path = std::string(name);
  }
  // Only regular files: a device or a pipe could block the interpreter or never end.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  d.fd = fd;
  // Only the job file reports its size and gets the resolution preamble.
  if (name == targetName) {
    if (hooks.jobFileOpened) hooks.jobFileOpened(uint64_t(st.st_size));
    d.preamble = resolutionPreamble(hooks.resolution ? hooks.resolution() : Resolution{});
  }
  return s;
}

void StreamTable::diskClose(int s) {
  if (s < 0 || s >= kDiskSlots) return;
  DiskSlot& d = disk_[size_t(s)];
  if (d.fd >= 0) ::close(d.fd);
  d.fd = -1;
  d.end = false;
  d.count = d.pos = 0;
  d.heldCtrlD = false;
  d.preamble.clear();
  d.preamblePos = 0;
  d.consoleLine.clear();
}

// Serves the preamble first, then the file. Once end is set, no more reads are made until
// setPosition or diskClose clears it.
int StreamTable::diskNextByte(DiskSlot& d, int s) {
  if (d.preamblePos < d.preamble.size()) return uint8_t(d.preamble[d.preamblePos++]);
  if (d.end || d.fd < 0) return -1;
  if (s < kBufferedDiskSlots && !d.buffer.empty()) {
    if (d.count == 0) {
      ssize_t r = readRetrying(d.fd, d.buffer.data(), d.buffer.size());
      if (r <= 0) {
        d.end = true;
        return -1;
      }
      d.count = uint32_t(r);
      d.pos = 0;
    }
    --d.count;
    return d.buffer[d.pos++];
  }
  uint8_t c;
  if (readRetrying(d.fd, &c, 1) != 1) {
    d.end = true;
    return -1;
  }
  return c;
}

// Collects job-file text for the console. A carriage return or the end sends the line, and line
// feeds are dropped, so CR LF gives one line.
void StreamTable::diskConsole(DiskSlot& d, int c) {
  if (c >= 0 && c != '\n' && c != '\r' && d.consoleLine.size() < kConsoleLineLimit) d.consoleLine.push_back(char(c));
  if ((c < 0 || c == '\r') && !d.consoleLine.empty()) {
    if (hooks.console) hooks.console(d.consoleLine);
    d.consoleLine.clear();
  }
}

// The finishPageWork hook runs before every read, and a fontFileReader hook, when set, replaces
// the slot entirely. Only slot 0 is treated as the job file.
int StreamTable::diskRead(int s, uint8_t* buf, int n) {
  if (s < 0 || s >= kDiskSlots) return error = kStreamBadName, -1;
  if (hooks.finishPageWork) hooks.finishPageWork();
  if (hooks.fontFileReader) return hooks.fontFileReader(buf, n);
  DiskSlot& d = disk_[size_t(s)];
  const bool jobFile = s == 0;
  int got = 0;
  if (jobFile && d.heldCtrlD) {
    // A Ctrl-D that ended the last request: data now, else dropped.
    d.heldCtrlD = false;
    if (binaryRead) buf[got++] = kCtrlD;
  }
  int c = 0;
  while (got < n) {
    c = diskNextByte(d, s);
    if (c < 0) break;
    // With 'a', Ctrl-D, 'b' and n of 8, the first call returns 'a' and holds the Ctrl-D. The next
    // call drops it, since binaryRead is off, and goes on with 'b'. Ctrl-Ds at the start of a read
    // are skipped together.
    if (jobFile && c == kCtrlD && !binaryRead) {
      if (got > 0) {
        d.heldCtrlD = true;
        break;
      }
      do c = diskNextByte(d, s);
      while (c == kCtrlD);
      if (c < 0) break;
    }
    // With debugOx set, job-file bytes are echoed to the console as they are read.
    if (jobFile && debugOx) diskConsole(d, c);
    buf[got++] = uint8_t(c);
  }
  if (jobFile && debugOx && c < 0) diskConsole(d, -1);
  return got ? got : -1;
}

// Positions -------------------------------------------------------------------

int64_t StreamTable::position(int i) {
  // A disk file's position is the descriptor's offset less what has been read ahead but not yet
  // handed out. With an offset of 4096, 4000 bytes in the slot buffer and 50 in the record buffer,
  // the result is 46. A filter gives the handler's position less the bytes put back.
  if (i < 0 || i >= kAllRecords || rec_[size_t(i)].free() || !(rec_[size_t(i)].flags & kReadable)) return -1;
  if (isFilterRecord(i)) {
    const int at = filterCall(i, kFilterPosition, nullptr, 0);
    return at < 0 ? -1 : std::max<int64_t>(0, int64_t(at) - pushed_[size_t(i - kFirstFilterRecord)].count);
  }
  const StreamRecord& r = rec_[size_t(i)];
  if (r.kind != kDiskFile || r.device >= kDiskSlots || custom_[size_t(i)]) return -1;
  const DiskSlot& d = disk_[size_t(r.device)];
  if (d.fd < 0) return -1;
  const off_t at = ::lseek(d.fd, 0, SEEK_CUR);
  if (at < 0) return -1;
  // What the slot and the record have read ahead is not yet read.
  const StreamBuffer* b = bufferOf(i);
  int64_t ahead = int64_t(d.count) + (b ? int64_t(b->count) : 0) + (d.heldCtrlD ? 1 : 0);
  ahead -= int64_t(d.preamble.size() - d.preamblePos);
  return std::max<int64_t>(0, int64_t(at) - ahead);
}

// Seeks the file and drops all read-ahead, any held Ctrl-D and the rest of the preamble. End of
// data is cleared so reading starts again, while kStreamError stays set. A filter's position must
// fit an int, and its bytes put back are dropped.
bool StreamTable::setPosition(int i, int64_t pos) {
  if (pos < 0 || i < 0 || i >= kAllRecords || rec_[size_t(i)].free() || !(rec_[size_t(i)].flags & kReadable))
    return false;
  StreamRecord& r = rec_[size_t(i)];
  if (isFilterRecord(i)) {
    if (pos > INT32_MAX || filterCall(i, kFilterSeek, nullptr, int(pos)) != 1) return false;
    pushed_[size_t(i - kFirstFilterRecord)].count = 0;
    r.flags &= uint16_t(~kEndOfData);
    return true;
  }
  if (r.kind != kDiskFile || r.device >= kDiskSlots || custom_[size_t(i)]) return false;
  DiskSlot& d = disk_[size_t(r.device)];
  if (d.fd < 0 || ::lseek(d.fd, off_t(pos), SEEK_SET) < 0) return false;
  d.count = d.pos = 0;
  d.end = false;
  d.heldCtrlD = false;
  d.preamblePos = d.preamble.size();
  if (StreamBuffer* b = bufferOf(i)) {
    b->pos = kPushBackRoom;
    b->count = 0;
  }
  r.flags &= uint16_t(~kEndOfData);
  return true;
}

}  // namespace core
