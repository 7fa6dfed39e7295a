// LZWDecode, LZWEncode and their other names QVDecode, QVEncode: the codec
// of filters/lzw.h on one of the two LZW records, reading the source and
// writing the target through the file layer.
#include <new>

#include "filters/filter_table.h"

namespace filters {

using core::Error;
using core::Interp;

namespace {

struct Source {
  Interp* ip;
  int record;  // -1: the source is closed or stale, it gives nothing
};

int nextByte(void* ctx) {
  auto* s = static_cast<Source*>(ctx);
  return s->record >= 0 ? s->ip->streams.readByte(s->record) : -1;
}

struct Target {
  Interp* ip;
  const FilterSlot* slot;
};

bool putBytes(void* ctx, const uint8_t* bytes, int n) {
  auto* t = static_cast<Target*>(ctx);
  return writeTarget(*t->ip, *t->slot, bytes, n);
}

int decodeBytes(Interp& ip, FilterTable& t, FilterSlot& s, uint8_t* out, int n) {
  LzwDecoder& d = *t.lzw[size_t(s.lzw)].decoder;
  Source src{&ip, sourceRecord(ip, s)};
  const int got = d.read(out, n, {nextByte, &src});
  if (got < n) {
    // The bytes before a bad code are delivered; the error comes with the
    // next read.
    if (d.status() == LzwStatus::badCode && got == 0) {
      s.ended = true;
      ip.raise(Error::ioerror);
    } else if (d.status() == LzwStatus::ended) {
      s.ended = true;
    }
  }
  return got;
}

}  // namespace

int lzwDecode(Interp& ip, FilterTable& t, int slot, uint8_t* bytes, int n) {
  FilterSlot& s = t.slots[size_t(slot)];
  switch (s.state) {
    case kStateOpen: {
      void* tables = nullptr;
      s.lzw = takeLzwRecord(ip, t, sizeof(LzwDecodeTables), &tables);
      if (s.lzw < 0) return 0;
      t.lzw[size_t(s.lzw)].decoder.emplace(static_cast<LzwDecodeTables*>(tables));
      s.state = kStateRead;
      return 1;
    }
    case kStateRead: return decodeBytes(ip, t, s, bytes, n);
    case kStateFlush: {
      // Read to the end of the data.
      uint8_t scratch[4096];
      while (!s.ended && decodeBytes(ip, t, s, scratch, int(sizeof scratch)) > 0) {}
      s.ended = true;
      return ip.failed() ? 0 : 1;
    }
    default: return 1;
  }
}

int lzwEncode(Interp& ip, FilterTable& t, int slot, uint8_t* bytes, int n) {
  FilterSlot& s = t.slots[size_t(slot)];
  Target target{&ip, &s};
  const ByteSink sink{putBytes, &target};
  switch (s.state) {
    case kStateOpen: {
      void* tables = nullptr;
      s.lzw = takeLzwRecord(ip, t, sizeof(LzwEncodeTables), &tables);
      if (s.lzw < 0) return 0;
      t.lzw[size_t(s.lzw)].encoder.emplace(static_cast<LzwEncodeTables*>(tables));
      s.state = kStateEncoderFresh;
      return 1;
    }
    case kStateEncoderFresh:
    case kStateWrite: s.state = kStateWrite; return t.lzw[size_t(s.lzw)].encoder->write(bytes, n, sink) ? 1 : 0;
    case kStateFlush: {
      const bool ok = t.lzw[size_t(s.lzw)].encoder->flush(sink);
      return ok && flushTarget(ip, s) ? 1 : 0;
    }
    case kStateClose:
      if (s.lzw >= 0) t.lzw[size_t(s.lzw)].encoder->finish(sink);
      return 1;
    default: return 1;
  }
}

}  // namespace filters
