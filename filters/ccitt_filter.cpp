// CCITTFaxDecode: the codec of filters/ccitt_decoder.h as a filter, or with
// FrameDirect straight into the page bitmap while the filter opens.
//
// The filter ends itself when the codec reports the end (it is closed, as
// by closefile); a decoding error raises ioerror. While it reads its source
// the binary-read flag of string reads is set, so that a Ctrl-D in fax data
// read from the job file is data.
#include <algorithm>

#include "device/page_device.h"
#include "filters/filter_table.h"

namespace filters {

using core::Error;
using core::Interp;

namespace {

constexpr int kReadBuffer = 1024;

// Bytes of the source: the first CCDataSize bytes of a plain stream in
// blocks (a short block ends the data), then one at a time.
int nextByte(void* ctx) {
  CcittState& c = *static_cast<CcittState*>(ctx);
  if (c.blockPos < c.blockLen) return c.block[c.blockPos++];
  if (c.source < 0) return -1;
  core::StreamTable& t = c.ip->streams;
  const core::StreamRecord& r = t.record(c.source);
  const bool plain = r.kind == core::kCharDevice || r.kind == core::kDiskFile;
  if (c.dataSize > 0 && plain) {
    const int want = std::min(c.dataSize, kReadBuffer);
    const int got = t.readBlock(c.source, c.block, want);
    c.dataSize = got == want ? c.dataSize - got : -1;
    if (got <= 0) return -1;
    c.blockLen = got;
    c.blockPos = 1;
    c.direct = 0;
    return c.block[0];
  }
  if (c.dataSize < 0) return -1;  // a short block ended the data
  ++c.direct;
  return t.readByte(c.source);
}

bool unreadByte(void* ctx, uint8_t b) {
  CcittState& c = *static_cast<CcittState*>(ctx);
  if (c.direct > 0) {
    --c.direct;
    return c.source >= 0 && c.ip->streams.unreadByte(c.source, b);
  }
  if (c.blockPos == 0) return false;
  c.block[--c.blockPos] = b;
  return true;
}

bool open(Interp& ip, FilterTable& t, int slot) {
  FilterSlot& s = t.slots[size_t(slot)];
  CcittState& c = t.ccitt[size_t(slot)];
  const uint16_t columns = c.params.columns;
  const size_t lineBytes = CcittDecoder::lineEntries(columns) * sizeof(uint16_t);
  const size_t rowBytes = CcittDecoder::rowBytes(columns);
  const uint32_t size = uint32_t(2 * lineBytes + core::roundUp4(uint32_t(rowBytes)) + kReadBuffer);
  const core::Addr mark = ip.mem.topLimit();
  const core::Addr block = ip.mem.takeTemp(size);
  if (!block) return false;
  c.mark = mark;
  uint8_t* p = ip.mem.bytes(block, size);
  auto* lineA = reinterpret_cast<uint16_t*>(p);
  auto* lineB = reinterpret_cast<uint16_t*>(p + lineBytes);
  uint8_t* row = p + 2 * lineBytes;
  c.block = row + core::roundUp4(uint32_t(rowBytes));
  c.blockLen = c.blockPos = 0;
  c.direct = 0;
  c.ip = &ip;
  c.decoder.init(c.params, lineA, lineB, row, {nextByte, unreadByte, &c});

  if (!c.frameDirect) {
    s.state = kStateRead;
    return true;
  }
  // The whole picture goes into the page bitmap now; there is no file.
  FrameTarget frame;
  if (const device::PageDevice* dev = device::deviceOf(ip); dev && dev->bitmap.base) {
    frame.base = dev->bitmap.base;
    frame.rowBits = dev->bitmap.rowBits;
    frame.rows = dev->bitmap.rows;
  }
  frame.xScale = uint32_t(c.xScale);
  frame.yScale = uint32_t(c.yScale);
  bool ok;
  {
    core::BinaryReadScope binary(ip.streams, core::kBinaryReadString);
    c.source = sourceRecord(ip, s);
    ok = c.decoder.decodeToFrame(frame);
  }
  if (!ok) ip.raise(Error::ioerror);
  s.state = kStateDirect;
  return false;
}

int read(Interp& ip, FilterTable& t, int slot, uint8_t* bytes, int n) {
  FilterSlot& s = t.slots[size_t(slot)];
  CcittState& c = t.ccitt[size_t(slot)];
  int got;
  {
    core::BinaryReadScope binary(ip.streams, core::kBinaryReadString);
    c.source = sourceRecord(ip, s);
    got = c.decoder.read(bytes, n);
  }
  if (got == n) return got;
  const int status = c.decoder.status();
  if (status >= kCcittBadEol && got > 0) return got;  // the error comes with the next read
  if (status >= kCcittBadEol) ip.raise(Error::ioerror);
  ip.streams.close(recordOf(slot));  // the filter ends itself
  return got;
}

}  // namespace

int ccittDecode(Interp& ip, FilterTable& t, int slot, uint8_t* bytes, int n) {
  FilterSlot& s = t.slots[size_t(slot)];
  switch (s.state) {
    case kStateOpen: return open(ip, t, slot) ? 1 : 0;
    case kStateRead: return read(ip, t, slot, bytes, n);
    case kStateFlush: {
      uint8_t scratch[4096];
      if (t.ccitt[size_t(slot)].decoder.status() < kCcittBadEol)
        while (s.kind != 0 && read(ip, t, slot, scratch, int(sizeof scratch)) > 0) {}
      if (s.kind != 0) ip.streams.close(recordOf(slot));
      return 1;
    }
    default: return 1;
  }
}

}  // namespace filters
