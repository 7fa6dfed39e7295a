// The kind table, the slots and the handler the file layer calls.
#include "filters/filter_table.h"

namespace filters {

using core::Interp;

// Indexed by a slot's kind; rows 0 and 1 are empty because kind 0 marks a free slot. A slot that
// holds a codec is driven by codecHandler whatever its row names.
const std::array<KindRow, kFilterKinds> kKinds = {{
    {{}, 0, false, nullptr},
    {{}, 0, false, nullptr},
    {"ASCIIHexEncode", 2, false, asciiHexEncode},
    {"ASCIIHexDecode", 2, true, asciiHexDecode},
    {"LZWEncode", 2, false, lzwEncode},
    {"LZWDecode", 2, true, lzwDecode},
    {"QVEncode", 2, false, lzwEncode},
    {"QVDecode", 2, true, lzwDecode},
    {"CCITTFaxEncode", 3, false, nullptr},  // refused by `filter`
    {"CCITTFaxDecode", 3, true, ccittDecode},
    {"ASCII85Encode", 2, false, codecHandler},
    {"ASCII85Decode", 2, true, codecHandler},
    {"RunLengthEncode", 3, false, codecHandler},
    {"RunLengthDecode", 2, true, codecHandler},
    {"SubFileDecode", 4, true, codecHandler},
    {"NullEncode", 2, false, codecHandler},
    {"ReusableStreamDecode", 2, true, codecHandler},
    {"FlateEncode", 2, false, codecHandler},
    {"FlateDecode", 2, true, codecHandler},
    {"DCTDecode", 2, true, codecHandler},
}};

bool level2Filters(const Interp& ip) { return ip.languageLevel >= 2; }

namespace {

// What a closed slot leaves behind: its LZW record and temporary block go.
void releaseSlot(Interp& ip, FilterTable& t, int slot) {
  FilterSlot& s = t.slots[size_t(slot)];
  // The LZW record and the CCITT temporary block each go back to the mark taken before their
  // allocation.
  if (s.lzw >= 0) freeLzwRecord(ip, t, s.lzw);
  CcittState& c = t.ccitt[size_t(slot)];
  if (c.mark) ip.mem.releaseTemp(c.mark);
  c = CcittState{};
  t.codecs[size_t(slot)].reset();
  // Resetting the slot sets kind to 0, which drive treats as closed.
  s = FilterSlot{};
  s.ended = true;
}

// The file layer's entry: the operation code goes into the state field
// and the kind's handler does the work.
int drive(Interp& ip, int slot, int op, uint8_t* bytes, int n) {
  if (!ip.filterState || slot < 0 || slot >= core::kFilterSlots) return 0;
  FilterTable& t = *ip.filterState;
  FilterSlot& s = t.slots[size_t(slot)];
  if (s.kind == 0) return 0;
  // A codec in the slot takes precedence over the kind's own handler.
  const KindHandler handler = t.codecs[size_t(slot)] ? codecHandler : kKinds[s.kind].handler;
  switch (op) {
    case core::kFilterRead:
      // Reads stop after the end has been seen, and an encoder cannot be read.
      if (s.ended || !kKinds[s.kind].decode) return 0;
      s.state = kStateRead;
      return handler(ip, t, slot, bytes, n);
    case core::kFilterWrite:
      if (kKinds[s.kind].decode) return 0;
      // An encoder still in kStateEncoderFresh keeps that state, so its handler can tell a first
      // write.
      if (s.state != kStateEncoderFresh) s.state = kStateWrite;
      return handler(ip, t, slot, bytes, n);
    case core::kFilterFlush: {
      const uint16_t before = s.state;
      s.state = kStateFlush;
      const int r = handler(ip, t, slot, nullptr, 0);
      // A handler may close the filter during a flush (ccittDecode does); kind is then 0 and the
      // freed slot is left alone.
      if (s.kind != 0) s.state = before;  // unless the flush closed the filter
      return r;
    }
    case core::kFilterReset:
      // Only a codec whose rewind succeeds may be read again; other kinds ignore the reset and
      // still return 1.
      if (t.codecs[size_t(slot)] && t.codecs[size_t(slot)]->rewind()) s.ended = false;
      return 1;
    case core::kFilterPosition: {
      const Codec* c = t.codecs[size_t(slot)].get();
      const int64_t at = c ? c->position() : -1;
      // A position the codec cannot tell, or one beyond INT32_MAX, is reported as -1.
      return at < 0 || at > INT32_MAX ? -1 : int(at);
    }
    case core::kFilterSeek:
      if (!t.codecs[size_t(slot)] || !t.codecs[size_t(slot)]->seek(size_t(n))) return 0;
      s.ended = false;
      return 1;
    case core::kFilterClose:
      s.state = kStateClose;
      // The handler sees the close before the slot's memory and codec are released.
      handler(ip, t, slot, nullptr, 0);
      releaseSlot(ip, t, slot);
      return 1;
    default: return 0;
  }
}

}  // namespace

FilterTable& filterTable(Interp& ip) {
  if (!ip.filterState) {
    // The table is made on first use and the file layer's filter hook installed with it; the hook
    // holds ip by reference.
    ip.filterState = {new FilterTable, [](FilterTable* p) { delete p; }};
    ip.streams.filterHandler = [&ip](int slot, int op, uint8_t* bytes, int n) { return drive(ip, slot, op, bytes, n); };
  }
  return *ip.filterState;
}

int sourceRecord(Interp& ip, const FilterSlot& s) {
  if (!ip.streams.isOpen(s.underlying)) return -1;
  const int i = ip.streams.indexOf(s.underlying);
  // -1 when the underlying file is closed or not readable.
  return (ip.streams.record(i).flags & core::kReadable) ? i : -1;
}

int targetRecord(Interp& ip, const FilterSlot& s) {
  if (!ip.streams.isOpen(s.underlying)) return -1;
  const int i = ip.streams.indexOf(s.underlying);
  return (ip.streams.record(i).flags & core::kWritable) ? i : -1;
}

bool writeTarget(Interp& ip, const FilterSlot& s, const uint8_t* bytes, int n) {
  const int i = targetRecord(ip, s);
  if (i < 0) return false;
  return ip.streams.write(i, std::string_view(reinterpret_cast<const char*>(bytes), size_t(n)));
}

bool flushTarget(Interp& ip, const FilterSlot& s) {
  const int i = targetRecord(ip, s);
  if (i < 0) return false;
  const bool ok = ip.streams.flush(i);
  ip.streams.error = 0;
  return ok;
}

int takeLzwRecord(Interp& ip, FilterTable& t, uint32_t n, void** tables) {
  for (int r = 0; r < kLzwRecords; ++r) {
    LzwRecord& rec = t.lzw[size_t(r)];
    if (rec.inUse) continue;
    const core::Addr mark = ip.mem.topLimit();
    const core::Addr block = ip.mem.takeTemp(n);
    // A failed allocation returns -1 at once, without trying later free records.
    if (!block) return -1;
    rec.inUse = true;
    rec.mark = mark;
    *tables = ip.mem.bytes(block, n);
    return r;
  }
  return -1;
}

void freeLzwRecord(Interp& ip, FilterTable& t, int record) {
  if (record < 0 || record >= kLzwRecords) return;
  LzwRecord& rec = t.lzw[size_t(record)];
  // Only a record in use has memory to give back; an out-of-range index is ignored.
  if (rec.inUse) ip.mem.releaseTemp(rec.mark);
  rec = LzwRecord{};
}

}  // namespace filters
