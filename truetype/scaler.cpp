/*
 * Turns glyph data into device outlines and bitmaps in stages that must run in order: openFont
 * copies the font and runs its font program, setTransform derives scales and runs the control
 * value program for the size, newGlyph picks the glyph, fit loads it (recursively for composites),
 * optionally hints it and builds the raster, and scanBand renders bands. state_ enforces that
 * order, and each stage drops it back so later stages must be repeated. The interpreter is shared.
 * The size's control values, storage and twilight zone are snapshotted after the control value
 * program, and every glyph program starts from that snapshot.
 */
#include "truetype/scaler.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace fonts::tt {

namespace {

// The single-precision exponent field below 115 means a magnitude under 2^-12, so tiny rounding
// residue in a matrix element still counts as zero.
bool practicallyZero(double v) { return ((std::bit_cast<uint32_t>(float(v)) >> 23) & 0xFF) < 115; }

// Rounds a 26.6 value to the nearest whole pixel, halves upward: 95 gives 64, 96 gives 128, -33
// gives -64.
int32_t round64(int32_t v) { return int32_t((int64_t(v) + 32) & ~int64_t(63)); }

int32_t toFixed(double v) {
  // Clamps to twice kMaxCoordinate rather than letting the conversion overflow, so an out-of-range
  // point still lands beyond the raster's limit and build rejects it.
  return int32_t(std::clamp(std::lround(v), -long(kMaxCoordinate) * 2, long(kMaxCoordinate) * 2));
}

// Whether dropout control is asked for by a scan control word.
bool dropoutAsked(uint16_t sc, int32_t ppem, bool rotated, bool stretched) {
  // The low byte is a ppem threshold, and 0xFF means every size. For example, 0x0109 turns dropout
  // control on at ppem 9 and below, so ppem 8 gives true and ppem 10 gives false.
  int32_t threshold = sc & 0xFF;
  bool below = threshold == 0xFF || ppem <= threshold;
  bool on = false;
  if ((sc & 0x100) && below) on = true;
  if ((sc & 0x200) && rotated) on = true;
  if ((sc & 0x400) && stretched) on = true;
  // The three turn-off bits are tested after the three turn-on bits, so they win over them.
  if ((sc & 0x800) && !below) on = false;
  if ((sc & 0x1000) && !rotated) on = false;
  if ((sc & 0x2000) && !stretched) on = false;
  return on;
}

}  // namespace

bool gridFittable(const Matrix2& m) {
  return (practicallyZero(m.b) && practicallyZero(m.c)) || (practicallyZero(m.a) && practicallyZero(m.d));
}

int Scaler::openFont(Bytes data, bool externalGlyphs) {
  // The state is closed before anything can fail, so an error here leaves every later operation
  // refusing with kScalerOutOfOrder.
  state_ = kClosed;
  try {
    // The face keeps pointers into data_, so the copy must outlive it and is not touched again
    // until the next openFont.
    data_.assign(data.p, data.p + data.n);
  } catch (...) { return kScalerNoMemory; }
  if (!face_.open({data_.data(), data_.size()}, externalGlyphs)) return kScalerBadFont;
  const Maxp& mx = face_.maxp;
  interp_.setUp(mx.maxStackElements, mx.maxStorage, mx.maxFunctionDefs, mx.maxTwilightPoints);
  interp_.unitsPerEm = face_.unitsPerEm;
  interp_.setPrograms(face_.dir[kFpgm], face_.dir[kPrep]);
  interp_.size = SizeState{};
  // The control values are zeroed here and only filled with scaled values in setTransform, one per
  // signed 16-bit entry.
  interp_.cvt.assign(face_.dir[kCvt].n / 2, 0);
  interp_.glyph.resize(0);
  interp_.glyph.ends.clear();
  fontGs_ = GraphicsState{};
  // A failing font program leaves the font open but unhintable, and setTransform then stops before
  // running the control value program.
  fontHintable_ = interp_.run(kFontProgram, face_.dir[kFpgm], fontGs_) == kOk;
  fontGs_ = GraphicsState{};  // the font program's settings do not carry over to sizes
  state_ = kOpen;
  return 0;
}

int Scaler::setTransform(const Matrix2& m) {
  if (state_ < kOpen) return kScalerOutOfOrder;
  m_ = m;
  // The transform is accepted and 0 returned even when hinting is impossible. sizeHintable_ stays
  // false, and fit then draws unhinted through the full matrix.
  sizeHintable_ = false;
  state_ = kTransformed;
  const bool upright = practicallyZero(m.b) && practicallyZero(m.c);
  const bool turned = !upright && practicallyZero(m.a) && practicallyZero(m.d);
  if (!fontHintable_ || !(upright || turned)) return 0;
  // For a turned matrix, the x scale comes from b and the y scale from c, because the axes swap.
  double px = upright ? std::fabs(m.a) : std::fabs(m.b), py = upright ? std::fabs(m.d) : std::fabs(m.c);
  if (!(px >= 0.5 && py >= 0.5 && px < 20000 && py < 20000)) return 0;  // too small or too large to hint
  const double upem = face_.unitsPerEm, pmax = std::max(px, py);
  // The scales map font units to hint-space 26.6. With px 12 and unitsPerEm 2048, sx_ is
  // 64*12/2048 = 0.375.
  sx_ = 64 * px / upem, sy_ = 64 * py / upem;
  // post_ only restores the signs and the axis swap, because the hint-space outline already
  // carries the magnitudes.
  if (upright)
    post_ = {m.a < 0 ? -1.0 : 1.0, 0, 0, m.d < 0 ? -1.0 : 1.0};
  else
    post_ = {0, m.b < 0 ? -1.0 : 1.0, m.c < 0 ? -1.0 : 1.0, 0};
  SizeState& s = interp_.size;
  s.ppemX = int32_t(std::lround(px)), s.ppemY = int32_t(std::lround(py)), s.ppem = int32_t(std::lround(pmax));
  s.rotated = turned;
  s.stretched = std::fabs(px - py) > 0.01 * pmax;
  // The stretch factors are in 2.14, where 16384 is 1.0 on the larger axis.
  s.stretchX = int32_t(std::lround(16384 * px / pmax)), s.stretchY = int32_t(std::lround(16384 * py / pmax));
  s.scale = int64_t(std::llround(64.0 * pmax / upem * 65536.0));
  const Bytes& cvt = face_.dir[kCvt];
  for (size_t i = 0; i < interp_.cvt.size(); ++i)
    interp_.cvt[i] = int32_t(std::lround(cvt.s16(2 * i) * 64.0 * pmax / upem));
  interp_.twilight.resize(face_.maxp.maxTwilightPoints);
  sizeGs_ = fontGs_;
  interp_.glyph.resize(0);
  interp_.glyph.ends.clear();
  // A failing control value program returns success but leaves sizeHintable_ false, and the
  // snapshots below are not taken.
  if (interp_.run(kControlProgram, face_.dir[kPrep], sizeGs_) != kOk) return 0;  // glyphs of this size unhinted
  sizeCvt_ = interp_.cvt;
  sizeStorage_ = interp_.storage;
  sizeTwilight_ = interp_.twilight;
  sizeHintable_ = true;
  return 0;
}

int Scaler::newGlyph(uint32_t glyph, uint16_t* advance) {
  if (state_ < kTransformed) return kScalerOutOfOrder;
  // Out-of-range glyph ids are rejected here, so load can assume glyph_ indexes the face.
  if (glyph >= face_.numGlyphs) return kScalerBadGlyph;
  glyph_ = glyph;
  if (advance) *advance = face_.advanceWidth(glyph);
  state_ = kGlyph;
  return 0;
}

// Produces hint-space 26.6. fit sets both scales to 64 while loading unhinted, which yields plain
// font units times 64.
Vec Scaler::scale(int32_t x, int32_t y) const { return {toFixed(x * sx_), toFixed(y * sy_)}; }

void Scaler::prepareGlyphRun() {
  // Every glyph starts from what the control value program left, so glyphs
  // do not depend on the order they are drawn in.
  interp_.cvt = sizeCvt_;
  interp_.storage = sizeStorage_;
  interp_.twilight = sizeTwilight_;
  GraphicsState base = sizeGs_;
  // Bit value 2 of instructControl asks that glyph programs start from default graphics state,
  // keeping only instructControl itself.
  if (sizeGs_.instructControl & 2) {
    base = GraphicsState{};
    base.instructControl = sizeGs_.instructControl;
  }
  GraphicsState fresh;
  base.zp[0] = base.zp[1] = base.zp[2] = 1;
  base.rp[0] = base.rp[1] = base.rp[2] = 0;
  base.loop = 1;
  // Projection, freedom and dual vectors all take the default direction of a fresh state. fdotp
  // 16384 is their 2.14 dot product, 1.0.
  base.proj = base.free = base.dual = fresh.proj;
  base.fdotp = 16384;
  glyphGs_ = base;
}

int Scaler::hintPoints(Bytes code, Points& acc, size_t from, Vec phantom[2], bool composite) {
  (void)composite;
  // Only the points appended from index from onward belong to this program. For a composite, from
  // is its first component's first point, so the composite program sees all component points.
  const uint32_t n = uint32_t(acc.pts.size() - from);
  Zone& z = interp_.glyph;
  z.resize(n + 2);
  // The origin goes on the grid; the outline moves with it.
  const int32_t shift = round64(phantom[0].x) - phantom[0].x;
  for (uint32_t i = 0; i < n; ++i) {
    z.org[i] = {acc.pts[from + i].x + shift, acc.pts[from + i].y};
    z.onCurve[i] = acc.on[from + i];
  }
  z.org[n] = {phantom[0].x + shift, phantom[0].y};
  // The advance phantom is put on the grid after the shift as well.
  z.org[n + 1] = {round64(phantom[1].x + shift), phantom[1].y};
  z.cur = z.org;
  z.ends.clear();
  for (uint16_t e : acc.ends)
    if (e >= from) z.ends.push_back(uint16_t(e - from));
  prepareGlyphRun();
  int err = interp_.run(kGlyphProgram, code, glyphGs_);
  if (err) {
    hintError_ = err;
    // An error is recorded and 0 returned so loading can finish. fit then sees hintError_ and
    // reloads the glyph unhinted, and acc keeps the unhinted points meanwhile.
    return 0;
  }
  for (uint32_t i = 0; i < n; ++i) acc.pts[from + i] = z.cur[i], acc.on[from + i] = z.onCurve[i];
  phantom[0] = z.cur[n], phantom[1] = z.cur[n + 1];
  hinted_ = true;
  return 0;
}

int Scaler::load(uint32_t glyph, int depth, Points& acc, Vec phantom[2]) {
  // loads_ counts every glyph loaded for one fit, across all nesting, which bounds composites that
  // reuse components many times.
  if (depth > kMaxComponentDepth || ++loads_ > kMaxComponentLoads) return kScalerTooComplex;
  for (int i = 0; i < depth; ++i)
    if (loading_[i] == glyph) return kScalerBadGlyph;  // a composite that contains itself
  loading_[depth] = glyph;
  bool bad = false;
  Bytes data = face_.glyph(glyph, &bad);
  if (bad) return kScalerBadGlyph;
  const int32_t xMin = data.has(0, 10) ? data.s16(2) : 0;
  // The origin in font units is xMin minus the left side bearing. Both phantoms are set even for
  // an empty glyph, so spaces still get an advance.
  const int32_t origin = xMin - face_.leftSideBearing(glyph);
  phantom[0] = scale(origin, 0);
  phantom[1] = scale(origin + face_.advanceWidth(glyph), 0);
  if (data.empty()) return 0;
  if (!data.has(0, 10)) return kScalerBadGlyph;
  // A non-negative contour count marks a simple glyph, and a negative one a composite.
  return data.s16(0) >= 0 ? loadSimple(data, glyph, acc, phantom) : loadComposite(data, glyph, depth, acc, phantom);
}

int Scaler::loadSimple(Bytes d, uint32_t, Points& acc, Vec phantom[2]) {
  const uint32_t contours = uint32_t(d.s16(0));
  // Covers the contour end list and the two-byte instruction length that follows it.
  if (!d.has(10, 2 * size_t(contours) + 2)) return kScalerBadGlyph;
  uint32_t points = 0;
  for (uint32_t c = 0; c < contours; ++c) {
    uint32_t end = d.u16(10 + 2 * c);
    // The first contour is not checked, and every later end must exceed the previous one. The
    // point count is the last end plus one.
    if (end + 1 <= points && c > 0) return kScalerBadGlyph;  // contour ends must increase
    points = end + 1;
  }
  const size_t base = acc.pts.size();
  // kMaxGlyphPoints keeps base plus any end index within uint16_t when ends are stored below.
  if (base + points > kMaxGlyphPoints || acc.ends.size() + contours > kMaxGlyphPoints) return kScalerTooComplex;
  const size_t insAt = 12 + 2 * size_t(contours);
  const uint32_t insLen = d.u16(insAt - 2);
  if (!d.has(insAt, insLen)) return kScalerBadGlyph;
  Bytes code = d.sub(insAt, insLen);
  // Flags, with repeats.
  std::vector<uint8_t> flags(points);
  size_t at = insAt + insLen;
  for (uint32_t i = 0; i < points;) {
    if (at >= d.n) return kScalerBadGlyph;
    uint8_t f = d.p[at++];
    uint32_t repeat = 0;
    if (f & 8) {
      if (at >= d.n) return kScalerBadGlyph;
      repeat = d.p[at++];
    }
    // Flag bit 8 means the next byte repeats the flag that many extra times. The write stops at
    // points, so an over-long repeat cannot overrun.
    for (uint32_t k = 0; k <= repeat && i < points; ++k) flags[i++] = f;
  }
  std::vector<Vec> raw(points);
  for (int axis = 0; axis < 2; ++axis) {
    const uint8_t shortBit = axis ? 4 : 2, sameBit = axis ? 32 : 16;
    int32_t v = 0;
    for (uint32_t i = 0; i < points; ++i) {
      uint8_t f = flags[i];
      // A short coordinate is one unsigned byte, with the same bit as its sign (set means
      // positive). Without the short bit, the same bit means the value is unchanged, and otherwise
      // a signed 16-bit delta follows.
      if (f & shortBit) {
        if (at >= d.n) return kScalerBadGlyph;
        int32_t delta = d.p[at++];
        v += (f & sameBit) ? delta : -delta;
      } else if (!(f & sameBit)) {
        if (!d.has(at, 2)) return kScalerBadGlyph;
        v += d.s16(at);
        at += 2;
      }
      (axis ? raw[i].y : raw[i].x) = v;
    }
  }
  for (uint32_t i = 0; i < points; ++i) {
    acc.pts.push_back(scale(raw[i].x, raw[i].y));
    acc.on.push_back(flags[i] & 1);
  }
  for (uint32_t c = 0; c < contours; ++c) acc.ends.push_back(uint16_t(base + d.u16(10 + 2 * c)));
  // Only glyphs with instructions are hinted, and each simple glyph runs its own program even as a
  // composite component.
  if (hinting_ && insLen > 0) return hintPoints(code, acc, base, phantom, false);
  return 0;
}

int Scaler::loadComposite(Bytes d, uint32_t, int depth, Points& acc, Vec phantom[2]) {
  const size_t start = acc.pts.size();
  size_t at = 10;
  bool instructions = false;
  uint16_t flags;
  do {
    if (!d.has(at, 4)) return kScalerBadGlyph;
    flags = d.u16(at);
    const uint32_t child = d.u16(at + 2);
    at += 4;
    int32_t arg1, arg2;
    if (flags & 0x0001) {
      if (!d.has(at, 4)) return kScalerBadGlyph;
      // Flag 1 selects 16-bit arguments, and flag 2 makes them signed offsets instead of unsigned
      // point numbers.
      arg1 = (flags & 2) ? d.s16(at) : d.u16(at), arg2 = (flags & 2) ? d.s16(at + 2) : d.u16(at + 2);
      at += 4;
    } else {
      if (!d.has(at, 2)) return kScalerBadGlyph;
      arg1 = (flags & 2) ? d.s8(at) : d.u8(at), arg2 = (flags & 2) ? d.s8(at + 1) : d.u8(at + 1);
      at += 2;
    }
    double ta = 1, tb = 0, tc = 0, td = 1;  // x' = ta x + tc y, y' = tb x + td y
    bool transformed = true;
    if (flags & 0x0008) {
      if (!d.has(at, 2)) return kScalerBadGlyph;
      // The scale entries are 2.14. Flag 8 gives one scale, 0x40 gives separate x and y scales,
      // and 0x80 gives a full 2x2.
      ta = td = d.s16(at) / 16384.0;
      at += 2;
    } else if (flags & 0x0040) {
      if (!d.has(at, 4)) return kScalerBadGlyph;
      ta = d.s16(at) / 16384.0, td = d.s16(at + 2) / 16384.0;
      at += 4;
    } else if (flags & 0x0080) {
      if (!d.has(at, 8)) return kScalerBadGlyph;
      ta = d.s16(at) / 16384.0, tb = d.s16(at + 2) / 16384.0, tc = d.s16(at + 4) / 16384.0,
      td = d.s16(at + 6) / 16384.0;
      at += 8;
    } else {
      transformed = false;
    }
    instructions |= (flags & 0x0100) != 0;
    const size_t childStart = acc.pts.size();
    Vec childPhantom[2];
    if (int e = load(child, depth + 1, acc, childPhantom)) return e;
    const size_t childEnd = acc.pts.size();
    if (transformed) {
      // The component's matrix acts on font units; in hint space it is
      // conjugated by the (possibly unequal) x and y scales.
      const double kxy = sx_ / sy_, kyx = sy_ / sx_;
      for (size_t i = childStart; i < childEnd; ++i) {
        double x = acc.pts[i].x, y = acc.pts[i].y;
        acc.pts[i] = {toFixed(ta * x + tc * kxy * y), toFixed(tb * kyx * x + td * y)};
      }
    }
    Vec offset{};
    if (flags & 0x0002) {
      double ox = arg1, oy = arg2;
      // Flag 0x800 without 0x1000 runs the offset through the component's matrix before scaling.
      if (transformed && (flags & 0x0800) && !(flags & 0x1000)) {
        double tx = ta * ox + tc * oy, ty = tb * ox + td * oy;
        ox = tx, oy = ty;
      }
      offset = {toFixed(ox * sx_), toFixed(oy * sy_)};
    } else {
      // Point matching: a point of what came before meets a point of the component.
      size_t parent = start + uint32_t(arg1), own = childStart + uint32_t(arg2);
      // The parent point must come from components already placed in this composite, and the own
      // point from the component just loaded.
      if (parent >= childStart || own >= childEnd) return kScalerBadGlyph;
      offset = {acc.pts[parent].x - acc.pts[own].x, acc.pts[parent].y - acc.pts[own].y};
    }
    for (size_t i = childStart; i < childEnd; ++i) acc.pts[i].x += offset.x, acc.pts[i].y += offset.y;
  } while (flags & 0x0020);
  // The composite's instructions follow the last component, and only a composite that set flag
  // 0x100 on some component is hinted.
  if (hinting_ && instructions && d.has(at, 2)) {
    uint32_t len = d.u16(at);
    if (!d.has(at + 2, len)) return kScalerBadGlyph;
    if (len > 0) return hintPoints(d.sub(at + 2, len), acc, start, phantom, true);
  }
  return 0;
}

int Scaler::fit(bool hint) {
  if (state_ < kGlyph) return kScalerOutOfOrder;
  const bool upright = sizeHintable_;
  // Bit value 1 of instructControl switches glyph hinting off for the size.
  hinting_ = hint && upright && !(sizeGs_.instructControl & 1);
  Points acc;
  Vec phantom[2];
  hinted_ = false;
  hintError_ = 0;
  loads_ = 0;
  int err = 0;
  Matrix2 post;
  if (hinting_) {
    glyphGs_ = sizeGs_;
    err = load(glyph_, 0, acc, phantom);
    if (!err && hintError_) {
      // A glyph program failed: the glyph is drawn from its unhinted outline.
      hinting_ = false, hinted_ = false;
      acc = Points{};
      loads_ = 0;
      err = load(glyph_, 0, acc, phantom);
    }
    post = post_;
  } else {
    const double s = sx_, t = sy_;
    // Loading through scale then yields font units times 64, and post maps them through the whole
    // matrix. With m.a 12 and unitsPerEm 2048, x 1024 becomes 65536*12/2048 = 384, six pixels.
    sx_ = sy_ = 64;  // font units in 26.6, then the whole matrix
    err = load(glyph_, 0, acc, phantom);
    sx_ = s, sy_ = t;
    const double upem = face_.unitsPerEm;
    post = {m_.a / upem, m_.b / upem, m_.c / upem, m_.d / upem};
  }
  if (err) return err;
  outline_.clear();
  outline_.points.reserve(acc.pts.size());
  const Vec origin = phantom[0];
  for (const Vec& p : acc.pts) {
    // Points are made relative to the left phantom, which hinting may have moved, so the origin is
    // the fitted one.
    double x = double(p.x) - origin.x, y = double(p.y) - origin.y;
    outline_.points.push_back({toFixed(post.a * x + post.c * y), toFixed(post.b * x + post.d * y)});
  }
  outline_.onCurve = std::move(acc.on);
  outline_.ends = std::move(acc.ends);
  if (!raster_.build(outline_)) return kScalerTooComplex;
  // When hinting ran but the glyph had no program, the size's graphics state decides dropout
  // control.
  const GraphicsState& g = hinted_ ? glyphGs_ : sizeGs_;
  // Scan type 0 adds dropout pixels everywhere, 1 all but those of stubs,
  // 2 none; unhinted glyphs always get them.
  dropout_ = Dropout::withStubs;
  if (hinting_) {
    if (g.scanType == 2 ||
        !dropoutAsked(g.scanControl, interp_.size.ppem, interp_.size.rotated, interp_.size.stretched))
      dropout_ = Dropout::none;
    else if (g.scanType == 1)
      dropout_ = Dropout::withoutStubs;
  }
  state_ = kFitted;
  return 0;
}

// The state stays kFitted, so any number of bands can be rendered for one fit.
int Scaler::scanBand(int32_t row0, int32_t rows, uint32_t* words, uint32_t wordsPerRow) {
  if (state_ != kFitted) return kScalerOutOfOrder;
  raster_.render(row0, rows, words, wordsPerRow, dropout_);
  return 0;
}

}  // namespace fonts::tt
