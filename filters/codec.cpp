// What every codec shares: its source and target, its parameters, the
// handler that drives it.
#include "filters/codec.h"

#include "core/engine.h"

#include <algorithm>
#include <cstring>

#include "core/dict.h"
#include "core/limits.h"
#include "core/names.h"
#include "filters/filter_table.h"

namespace filters {

using core::Error;
using core::Interp;
using core::Object;

namespace {

// Also the size of each block read from an upstream codec; peek refills only once the previous
// block is fully consumed.
constexpr size_t kChunk = 4096;            // read ahead from a filter source
// A decoder that returns 4096 bytes a read reaches this after 16 reads, so checkLimits runs about
// once per 64 KB produced.
constexpr uint32_t kCheckEvery = 1 << 16;  // bytes between looks at the job's limits

}  // namespace

// Source ---------------------------------------------------------------------

SourceReader::SourceReader(Interp& ip, std::unique_ptr<Codec> upstream) : ip_(&ip), upstream_(std::move(upstream)) {}
// The whole string lands in chunk_ at once, and fromString_ makes peek report the end once it is
// consumed, instead of falling through to file_.
SourceReader::SourceReader(Interp& ip, std::string bytes)
    : ip_(&ip), chunk_(bytes.begin(), bytes.end()), fromString_(true) {}
SourceReader::SourceReader(SourceReader&&) noexcept = default;

// Built through the file constructor, so file_ holds the procedure; fromProc_ then makes peek
// execute it rather than treat it as a stream.
SourceReader SourceReader::procedure(Interp& ip, const core::Object& proc) {
  SourceReader r(ip, proc);
  r.fromProc_ = true;
  return r;
}
SourceReader::~SourceReader() = default;

// direct_ is cleared on every call, so a consume that follows touches a stream's buffer only when
// this very peek lent it. Leftover chunk_ bytes are always handed out before any new source read.
size_t SourceReader::peek(const uint8_t** bytes) {
  direct_ = -1;
  if (chunkPos_ < chunk_.size()) {
    *bytes = chunk_.data() + chunkPos_;
    return chunk_.size() - chunkPos_;
  }
  if (fromString_) return 0;
  if (fromProc_) {
    // The procedure runs nested; what it leaves is the next piece. An error
    // in it, or anything but a string, ends the data.
    while (!procEnded_ && chunkPos_ >= chunk_.size()) {
      // The execution stack is cut back to this depth after the nested run, so entries the
      // procedure left behind do not outlive the call.
      const uint16_t depth = ip_->estack.depth;
      const int r = core::execute(*ip_, file_);
      if (ip_->estack.depth > depth) ip_->estack.depth = depth;
      // On any of these the value on top is not popped: a non-string result stays on the operand
      // stack.
      if (r != core::kFinished || ip_->failed() || ip_->ostack.depth == 0 ||
          ip_->ostack.top().type() != core::kStringType) {
        procEnded_ = true;
        break;
      }
      const core::Object s = ip_->ostack.top();
      ip_->ostack.pop();
      // An empty string leaves chunk_ empty, so the loop exits and peek returns 0.
      if (s.length == 0) procEnded_ = true;
      const uint8_t* p = ip_->mem.bytes(s.value, s.length);
      // The bytes are copied out of VM, so the pointer peek lends stays valid even if the string
      // is changed afterwards.
      chunk_.assign(p, p + s.length);
      chunkPos_ = 0;
    }
    if (chunkPos_ >= chunk_.size()) return 0;
    *bytes = chunk_.data() + chunkPos_;
    return chunk_.size() - chunkPos_;
  }
  if (upstream_) {
    chunk_.resize(kChunk);
    // A read of 0 from the upstream codec leaves chunk_ empty and peek returns 0, the end.
    chunk_.resize(upstream_->read(chunk_.data(), kChunk));
    chunkPos_ = 0;
    *bytes = chunk_.data();
    return chunk_.size();
  }
  core::StreamTable& st = ip_->streams;
  // A closed or write-only underlying file ends the data rather than raising an error.
  if (!st.isOpen(file_)) return 0;
  const int i = st.indexOf(file_);
  if (!(st.record(i).flags & core::kReadable)) return 0;
  core::BinaryReadScope binary(st, core::kBinaryReadString);
  if (!core::StreamTable::isFilterRecord(i) && st.record(i).kind != core::kEditText && st.record(i).buffer >= 0) {
    core::StreamBuffer* b = st.bufferOf(i);
    if (!b) return 0;
    // An empty buffer is refilled by reading one byte and pushing it back, so nothing is consumed;
    // failure of either step is treated as the end.
    if (b->count == 0) {
      const int c = st.readByte(i);
      if (c < 0 || !st.unreadByte(i, c)) return 0;
    }
    direct_ = i;
    *bytes = b->data.data() + b->pos;
    return b->count;
  }
  // Another filter: a block; an edit text: a byte (it may be typed).
  chunk_.resize(st.record(i).kind == core::kEditText ? 1 : kChunk);
  const int got = st.readBlock(i, chunk_.data(), int(chunk_.size()));
  chunkPos_ = 0;
  // A negative result from readBlock counts as the end, like 0.
  chunk_.resize(got > 0 ? size_t(got) : 0);
  *bytes = chunk_.data();
  return chunk_.size();
}

void SourceReader::consume(size_t n) {
  // The count is clamped to what the buffer holds: after a peek lent 100 bytes, consume(120)
  // advances only 100.
  if (direct_ >= 0) {
    core::StreamBuffer* b = ip_->streams.bufferOf(direct_);
    n = std::min<size_t>(n, b ? b->count : 0);
    if (b) {
      b->pos += uint32_t(n);
      b->count -= uint32_t(n);
    }
    return;
  }
  chunkPos_ = std::min(chunk_.size(), chunkPos_ + n);
}

size_t SourceReader::read(uint8_t* out, size_t n) {
  size_t got = 0;
  // For n = 10000 from another filter this takes 4096, 4096, then 1808 bytes over three peeks,
  // stopping early only at the end.
  while (got < n) {
    const uint8_t* p;
    const size_t have = peek(&p);
    if (have == 0) break;
    const size_t take = std::min(have, n - got);
    std::memcpy(out + got, p, take);
    consume(take);
    got += take;
  }
  return got;
}

int SourceReader::readByte() {
  const uint8_t* p;
  if (peek(&p) == 0) return -1;
  const int c = p[0];
  consume(1);
  return c;
}

// Target ---------------------------------------------------------------------

bool TargetWriter::write(const uint8_t* bytes, size_t n) {
  core::StreamTable& st = ip_->streams;
  if (!st.isOpen(file_)) return false;
  const int i = st.indexOf(file_);
  if (!(st.record(i).flags & core::kWritable)) return false;
  // Writing zero bytes succeeds without touching the stream, as long as it is open and writable.
  return n == 0 || st.write(i, std::string_view(reinterpret_cast<const char*>(bytes), n));
}

bool TargetWriter::flush() {
  core::StreamTable& st = ip_->streams;
  if (!st.isOpen(file_)) return false;
  const bool ok = st.flush(st.indexOf(file_));
  // The stream's error is cleared here; the result reaches the caller only through the return
  // value.
  st.error = 0;
  return ok;
}

// Codec ----------------------------------------------------------------------

bool Codec::mustStop(size_t work) {
  sinceCheck_ += work;
  if (sinceCheck_ < kCheckEvery) return false;
  sinceCheck_ = 0;
  return core::checkLimits(ip_);
}

void Codec::drain() {
  uint8_t scratch[4096];
  while (error_ == Error::none && read(scratch, sizeof scratch) > 0) {}
}

size_t memoryAllowance(const Interp& ip) {
  const uint32_t free = ip.mem.freeBytes();
  // When free memory is at or below the reserve, the allowance is 0, so any size taken from job
  // data then fails its bound.
  return free > core::Memory::kReserve ? free - core::Memory::kReserve : 0;
}

// Parameters -----------------------------------------------------------------

std::optional<Object> FilterParams::value(std::string_view key) {
  if (!dict_) return std::nullopt;
  const int name = core::internStatic(ip_, key);
  // A key that cannot be interned is treated as absent, so its default applies.
  if (name < 0) return std::nullopt;
  const core::Found f = core::dictLookup(ip_, *dict_, core::makeName(uint16_t(name), false));
  if (!f) return std::nullopt;
  return f.value;
}

int32_t FilterParams::integer(std::string_view key, int32_t fallback, int32_t low, int32_t high) {
  const auto v = value(key);
  if (!v) return fallback;
  // The comma operator records the error and still returns the fallback, so parsing continues and
  // only the first error is kept.
  if (v->type() != core::kIntType) return fail(Error::typecheck), fallback;
  if (v->integer() < low || v->integer() > high) return fail(Error::rangecheck), fallback;
  return v->integer();
}

bool FilterParams::boolean(std::string_view key, bool fallback) {
  const auto v = value(key);
  if (!v) return fallback;
  if (v->type() != core::kBoolType) return fail(Error::typecheck), fallback;
  return v->value != 0;
}

std::optional<std::string> FilterParams::text(std::string_view key, bool names) {
  const auto v = value(key);
  if (!v) return std::nullopt;
  if (v->type() == core::kStringType) {
    if (!v->readable()) return fail(Error::invalidaccess), std::nullopt;
    return std::string(ip_.mem.text(v->value, v->length));
  }
  if (names && v->type() == core::kNameType) return std::string(core::nameText(ip_, uint16_t(v->value)));
  fail(Error::typecheck);
  return std::nullopt;
}

PredictorParams readPredictorParams(FilterParams& p) {
  PredictorParams r;
  r.predictor = p.integer("Predictor", 1, 1, 15);
  // The range 1..15 is checked first; this then refuses 3..9, leaving 1, 2 and 10..15.
  if (r.predictor > 2 && r.predictor < 10) p.fail(Error::rangecheck);
  r.colors = p.integer("Colors", 1, 1, 256);
  r.bitsPerComponent = p.integer("BitsPerComponent", 8, 1, 16);
  // Only powers of two pass: for 12, 12 & 11 = 8, a rangecheck; for 8, 8 & 7 = 0.
  if (r.bitsPerComponent & (r.bitsPerComponent - 1)) p.fail(Error::rangecheck);
  r.columns = p.integer("Columns", 1, 1, 1 << 24);
  // With Colors 3, BitsPerComponent 8 and Columns 1 << 24, rowBytes is 50331648, so a limitcheck
  // follows unless that many bytes plus one are still free.
  if (r.predictor > 1 && r.rowBytes() + 1 > memoryAllowance(p.interp())) p.fail(Error::limitcheck);
  return r;
}

// The handler ----------------------------------------------------------------

int codecHandler(Interp& ip, FilterTable& t, int slot, uint8_t* bytes, int n) {
  FilterSlot& s = t.slots[size_t(slot)];
  Codec* c = t.codecs[size_t(slot)].get();
  if (!c) return 0;
  const bool decode = kKinds[s.kind].decode;
  switch (s.state) {
    case kStateOpen: s.state = decode ? kStateRead : kStateWrite; return 1;
    case kStateRead: {
      const size_t got = c->read(bytes, size_t(n));
      // A read of 0 marks the filter ended, so drive refuses further reads; a codec error is
      // raised only then, after earlier bytes were delivered.
      if (got == 0) {
        s.ended = true;
        if (c->error() != Error::none) ip.raise(c->error());
      }
      return int(got);
    }
    case kStateWrite: return c->write(bytes, size_t(n)) ? 1 : 0;
    case kStateFlush:
      if (decode) {
        // flushfile on a decoder reads and discards the rest of the data, then ends the filter.
        c->drain();
        s.ended = true;
        return 1;
      }
      return c->flush() && flushTarget(ip, s) ? 1 : 0;
    case kStateClose:
      // Only encoders write their end-of-data mark on close; a decoder just stops.
      if (!decode) c->finish();
      return 1;
    default: return 1;
  }
}

}  // namespace filters
