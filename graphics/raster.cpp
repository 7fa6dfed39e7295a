// Trapezoid rasteriser and span writer.
//
// A trapezoid covers the rows whose centres round into [y top, y bottom];
// every row gets one span. Each side is evaluated half a row further in the
// direction that widens the span, so thin and steep pieces never fall
// between pixel centres: a sliver that rounds to one column paints two, and
// the square with corners (0, 0) and (10, 10) paints 11 rows of 11 pixels.
// All arithmetic is 16.16 fixed point; slopes saturate instead of
// overflowing. Rows go out in chunks so the receiver's buffers stay small.
#include "graphics/raster.h"

#include <algorithm>

namespace graphics::raster {

namespace {

constexpr int32_t kMaxColumn = 0x7FFE;  // below the end-of-row marker

// dx/dy as a 16.16 quotient, saturated.
int32_t slope(int64_t dx, int64_t dy) {
  if (dy == 0) return dx >= 0 ? 0x7FFFFFFF : -0x7FFFFFFF;
  int64_t q = (dx * 65536) / dy;
  if (q >= 0x80000000LL) return 0x7FFFFFFF;
  if (q < -32767LL * 65536) return INT32_MIN;
  return int32_t(q);
}

int64_t roundWide(int64_t v) { return (v + 0x8000) >> 16; }

// Collects rows and hands them on in chunks.
struct Chunker {
  // The list is filled before it is read: no need to clear it for every
  // trapezoid.
  Chunker(SpanReceiver r, void* c) : receiver(r), context(c) {}

  SpanReceiver receiver;
  void* context;
  uint16_t list[kSpanBufferEntries];
  int used = 0;
  int32_t first = 0;
  int32_t rows = 0;

  void add(int32_t row, int64_t left, int64_t right) {
    if (rows == 0) first = row;
    if (right >= 0 && left <= kMaxColumn) {
      list[used++] = uint16_t(std::clamp<int64_t>(left, 0, kMaxColumn));
      list[used++] = uint16_t(std::clamp<int64_t>(right, 0, kMaxColumn));
    }
    list[used++] = kEndOfRow;
    if (++rows == kMaxChunkRows) flush();
  }
  void flush() {
    if (rows) receiver(context, SpanChunk{first, rows, list});
    rows = used = 0;
  }
};

inline void apply(uint32_t& word, uint32_t mask, const PaintSource& paint, const uint32_t* tileRow, int32_t w) {
  switch (paint.mode) {
    case PaintMode::black: word |= mask; break;
    case PaintMode::white: word &= ~mask; break;
    case PaintMode::pattern: {
      uint32_t t = tileRow ? tileRow[w % paint.tileWords] : 0;
      word = (word & ~mask) | (t & mask);
      break;
    }
  }
}

const uint32_t* tileRowFor(const PaintSource& paint, int32_t y) {
  if (paint.mode != PaintMode::pattern || !paint.tile || paint.tileRows <= 0 || paint.tileWords <= 0) return nullptr;
  return paint.tile + size_t(y % paint.tileRows) * size_t(paint.tileWords);
}

// The patfill pattern row for device row y, or null when every pixel may be painted.
const uint32_t* patternRowFor(const PaintSource& paint, int32_t y) {
  if (paint.patternMode == 0 || !paint.pattern || paint.patternRows <= 0 || paint.patternWords <= 0) return nullptr;
  return paint.pattern + size_t(y % paint.patternRows) * size_t(paint.patternStride);
}

// Whether the paint leaves every pixel alone (white paint over white in mode 2).
inline bool paintsNothing(const PaintSource& paint) { return paint.patternMode == 2 && paint.mode == PaintMode::white; }

// Bits [first, first + 32) of a mask row (bit k of the result is mask
// column first + k); columns outside the row read as 0.
uint32_t maskBits(const uint32_t* row, int32_t strideWords, int64_t first) {
  int64_t q = first >= 0 ? first / 32 : -((-first + 31) / 32);
  int shift = int(first - q * 32);
  auto word = [&](int64_t i) -> uint64_t { return i >= 0 && i < strideWords ? row[i] : 0u; };
  uint64_t both = word(q) | (word(q + 1) << 32);
  return uint32_t(both >> shift);
}

}  // namespace

void rasterise(const Trapezoid& t, SpanReceiver receiver, void* context) {
  Chunker out(receiver, context);
  const int64_t yt = t.yTop, yb = t.yBottom;
  const int64_t xlt = t.xLeftTop, xlb = t.xLeftBottom, xrt = t.xRightTop, xrb = t.xRightBottom;
  const int32_t r0 = int32_t(roundWide(yt));
  const int64_t n = roundWide(yb) - r0 + 1;
  if (n <= 1) {
    out.add(r0, roundWide(std::min(xlt, xlb)), roundWide(std::max(xrt, xrb)));
    out.flush();
    return;
  }
  const int64_t sl = yb == yt ? 0 : slope(xlb - xlt, yb - yt);
  const int64_t sr = yb == yt ? 0 : slope(xrb - xrt, yb - yt);
  int64_t f = int64_t(r0) * 65536 - yt;  // from the top to the first row's centre
  if (f > -256 && f <= 0) f = 0;
  int64_t xl = xlt + (sl >> 8) * (f >> 8);
  int64_t xr = xrt + (sr >> 8) * (f >> 8);
  bool leftStartsAtTop = false, rightStartsAtTop = false;
  if (sl <= 0) {
    xl += sl / 2;
  } else {
    xl -= sl / 2;
    leftStartsAtTop = true;
  }
  if (sr < 0) {
    xr -= sr / 2;
    rightStartsAtTop = true;
  } else {
    xr += sr / 2;
  }
  for (int64_t i = 0; i < n; ++i, xl += sl, xr += sr) {
    int64_t left = (i == 0 && leftStartsAtTop) ? xlt : xl;
    int64_t right = (i == 0 && rightStartsAtTop) ? xrt : xr;
    if (i == n - 1) {
      if (sl < 0) left = xlb;
      if (sr > 0) right = xrb;
    }
    int64_t cl = roundWide(left), cr = roundWide(right);
    if (cr <= cl) cr = cl + 1;  // a sliver paints two columns
    out.add(int32_t(r0 + i), cl, cr);
  }
  out.flush();
}

void paintRun(const Bitmap& target, const PaintSource& paint, int32_t y, int32_t left, int32_t right) {
  uint32_t* row = target.row(y);
  const uint32_t* tileRow = tileRowFor(paint, y);
  int32_t w0 = left >> 5, w1 = right >> 5;
  uint32_t first = ~0u << (left & 31), last = ~0u >> (31 - (right & 31));
  if (paint.patternMode != 0) {
    if (paintsNothing(paint)) return;
    if (const uint32_t* pattern = patternRowFor(paint, y)) {
      for (int32_t w = w0; w <= w1; ++w) {
        const uint32_t columns = (w == w0 ? first : ~0u) & (w == w1 ? last : ~0u);
        apply(row[w], columns & pattern[w % paint.patternWords], paint, tileRow, w);
      }
      return;
    }
  }
  if (w0 == w1) {
    apply(row[w0], first & last, paint, tileRow, w0);
    return;
  }
  apply(row[w0], first, paint, tileRow, w0);
  for (int32_t w = w0 + 1; w < w1; ++w) apply(row[w], ~0u, paint, tileRow, w);
  apply(row[w1], last, paint, tileRow, w1);
}

void writeSpans(const Bitmap& target, const PaintSource& paint, const SpanChunk& chunk) {
  const uint16_t* p = chunk.list;
  for (int32_t i = 0; i < chunk.rows; ++i, ++p) {
    int32_t y = chunk.firstRow + i;
    bool rowInside = y >= 0 && y < target.height;
    for (; *p != kEndOfRow; p += 2) {
      int32_t left = p[0], right = std::min<int32_t>(p[1], target.width - 1);
      if (rowInside && left <= right) paintRun(target, paint, y, left, right);
    }
  }
}

void paintMaskRow(const Bitmap& target, const PaintSource& paint, const Mask& mask, int32_t x, int32_t y,
                  int32_t maskRow, int32_t left, int32_t right) {
  if (maskRow < 0 || maskRow >= mask.height) return;
  int64_t dy = int64_t(y) + maskRow;
  if (dy < 0 || dy >= target.height) return;
  int64_t cl = std::max<int64_t>({left, x, 0});
  int64_t cr = std::min<int64_t>({right, int64_t(x) + mask.width - 1, target.width - 1});
  if (cl > cr) return;
  uint32_t* row = target.row(int32_t(dy));
  const uint32_t* bits = mask.words + size_t(maskRow) * size_t(mask.strideWords);
  const uint32_t* tileRow = tileRowFor(paint, int32_t(dy));
  if (paintsNothing(paint)) return;
  const uint32_t* pattern = patternRowFor(paint, int32_t(dy));
  for (int64_t w = cl >> 5; w <= (cr >> 5); ++w) {
    int64_t lo = std::max<int64_t>(cl, w * 32), hi = std::min<int64_t>(cr, w * 32 + 31);
    uint32_t columns = (~0u << (lo & 31)) & (~0u >> (31 - (hi & 31)));
    if (pattern) columns &= pattern[w % paint.patternWords];
    uint32_t m = maskBits(bits, mask.strideWords, w * 32 - x) & columns;
    if (m) apply(row[w], m, paint, tileRow, int32_t(w));
  }
}

}  // namespace graphics::raster
