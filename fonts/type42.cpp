// The Type 42 entry points: activation opens the font's data in a scaler,
// and a glyph is rendered through the cache-device set-up into bands of the
// glyph bitmap, or handed out as a path. Scalers of recently used fonts are
// kept open (by the content of their data), so that switching between a few
// fonts does not run their font programs again.
#include "fonts/type42.h"

#include <optional>

#include "fonts/font_util.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "core/dict.h"
#include "core/packed.h"
#include "fonts/char_build.h"
#include "fonts/type42_data.h"
#include "graphics/gstate.h"
#include "truetype/scaler.h"

namespace fonts::type42 {

using core::Error;
using core::Interp;
using core::Object;

namespace {

// Once this many scalers are open, activation replaces the least recently used one.
constexpr size_t kOpenFonts = 6;            // scalers kept open
// Bounds each band of rows so the buffer stays near 64 KiB whatever the glyph height.
constexpr uint32_t kBandBytes = 64 * 1024;  // largest band handed over at once

uint64_t contentHash(const std::vector<uint8_t>& d) {
  // Seeded with the length; 8-byte words are mixed first, then the remaining tail bytes one at a
  // time.
  uint64_t h = 1469598103934665603ull ^ d.size();
  size_t i = 0;
  for (; i + 8 <= d.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, d.data() + i, 8);
    h = (h ^ w) * 1099511628211ull;
    h ^= h >> 29;
  }
  for (; i < d.size(); ++i) h = (h ^ d[i]) * 1099511628211ull;
  return h;
}

// Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
double roundAway(double v) { return v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5); }

}  // namespace

struct State {
  struct OpenFont {
    uint64_t hash = 0;
    size_t size = 0;
    uint64_t used = 0;
    std::unique_ptr<tt::Scaler> scaler;
    bool haveMatrix = false;
    tt::Matrix2 matrix;
  };
  std::vector<OpenFont> fonts;
  int current = -1;  // the font last activated
  uint64_t clock = 0;
  std::vector<uint8_t> data;   // the concatenated sfnts of the font being activated
  std::vector<uint32_t> band;  // glyph bitmap band
};

State* newState() { return new State; }
void deleteState(State* s) { delete s; }

Error activate(Interp& ip, const Object& font) {
  State* st = stateOf(ip);
  if (!st) return Error::invalidfont;
  // Cleared first, so a failed activation leaves no current font, and renderGlyph and glyphPath
  // then raise invalidfont.
  st->current = -1;
  Object sfnts = core::dictGet(ip, font, "sfnts");
  if (!sfntsData(ip, sfnts, st->data) || st->data.empty()) return Error::invalidfont;
  // Level 2 incremental fonts: the glyphs are the strings of GlyphDirectory
  // (a dictionary or array by glyph index), read when drawn.
  std::optional<Object> directory = levelTwo(ip) ? lookup(ip, font, "GlyphDirectory") : std::nullopt;
  if (directory && directory->type() != core::kDictType && !directory->isArrayLike()) return Error::invalidfont;
  const bool external = directory.has_value();
  // The external flag is mixed in, so the same sfnts with and without a GlyphDirectory take
  // separate slots.
  const uint64_t hash = contentHash(st->data) ^ (external ? 0x9e3779b97f4a7c15ull : 0);
  auto useDirectory = [&](tt::Scaler& scaler) {
    if (!external) return;
    const Object gd = *directory;
    // gd is captured by value and ip by reference. A dictionary is keyed by the integer glyph
    // index and an array is indexed by it. Missing or null gives empty bytes; any other non-string
    // sets *bad.
    scaler.setGlyphSource([&ip, gd](uint32_t g, bool* bad) -> tt::Bytes {
      std::optional<Object> v;
      if (gd.type() == core::kDictType)
        v = lookupKey(ip, gd, ip.intObj(int32_t(g)));
      else if (g < gd.length)
        v = elementAt(ip, gd, g);
      if (!v || v->type() == core::kNullType) return {};
      if (v->type() != core::kStringType) return *bad = true, tt::Bytes{};
      return {ip.mem.bytes(v->value, v->length), v->length};
    });
  };
  // A match needs both the hash and the data size.
  for (size_t i = 0; i < st->fonts.size(); ++i)
    if (st->fonts[i].hash == hash && st->fonts[i].size == st->data.size()) {
      st->fonts[i].used = ++st->clock;
      st->current = int(i);
      // The source is installed again on reuse, because an equal sfnts may arrive with a different
      // GlyphDirectory object.
      useDirectory(*st->fonts[i].scaler);
      return Error::none;
    }
  auto scaler = std::make_unique<tt::Scaler>();
  // A scaler that fails to open leaves the cache unchanged.
  if (scaler->openFont({st->data.data(), st->data.size()}, external) != 0) return Error::invalidfont;
  useDirectory(*scaler);
  size_t slot = st->fonts.size();
  // When full, the slot with the smallest use stamp is replaced; for example, stamps 3, 9 and 4
  // pick the first.
  if (slot >= kOpenFonts) {
    slot = 0;
    for (size_t i = 1; i < st->fonts.size(); ++i)
      if (st->fonts[i].used < st->fonts[slot].used) slot = i;
  } else {
    st->fonts.emplace_back();
  }
  State::OpenFont& f = st->fonts[slot];
  // haveMatrix is false, so the first prepare sets the transform on the new scaler.
  f = State::OpenFont{hash, st->data.size(), ++st->clock, std::move(scaler), false, {}};
  st->current = int(slot);
  return Error::none;
}

namespace {

State::OpenFont* currentFont(Interp& ip) {
  State* st = stateOf(ip);
  if (!st || st->current < 0 || size_t(st->current) >= st->fonts.size()) return nullptr;
  return &st->fonts[size_t(st->current)];
}

// Prepares glyph g under the glyph-to-pixel matrix m; 0 or a scaler error.
int prepare(State::OpenFont& f, const graphics::Matrix& m, uint32_t glyph) {
  // Only the linear part goes to the scaler; the translation is applied later, to path points or
  // band positions.
  tt::Matrix2 m2{m.a, m.b, m.c, m.d};
  // setTransform runs only when the 2x2 part differs from the one last set on this scaler.
  if (!f.haveMatrix || m2.a != f.matrix.a || m2.b != f.matrix.b || m2.c != f.matrix.c || m2.d != f.matrix.d) {
    if (int e = f.scaler->setTransform(m2)) return e;
    f.matrix = m2, f.haveMatrix = true;
  }
  return f.scaler->newGlyph(glyph);
}

// Hands the fitted outline to the glyph path builder, translated by (tx, ty).
bool emitPath(Interp& ip, const tt::Outline& o, double tx, double ty) {
  // Outline coordinates are 26.6 fixed; x = 96 becomes tx + 1.5.
  auto at = [&](tt::Vec v) { return graphics::Point{float(tx + v.x / 64.0), float(ty + v.y / 64.0)}; };
  auto mid = [](tt::Vec a, tt::Vec b) {
    // The sums are taken in 64 bits so two large coordinates cannot overflow.
    return tt::Vec{int32_t((int64_t(a.x) + b.x) / 2), int32_t((int64_t(a.y) + b.y) / 2)};
  };
  uint32_t first = 0;
  for (uint16_t lastIndex : o.ends) {
    const uint32_t last = lastIndex;
    // Contour ends must be in range and not go backwards; the first bad end stops the walk,
    // keeping what was emitted.
    if (last >= o.points.size() || last < first) break;
    const uint32_t n = last - first + 1;
    auto pt = [&](uint32_t i) { return o.points[first + i % n]; };
    auto on = [&](uint32_t i) { return o.onCurve[first + i % n] & 1; };
    tt::Vec start;
    uint32_t from, count;
    // The start is point 0 if it is on-curve, else the last point if that one is, else the implied
    // midpoint of the two, in which case all n points are walked.
    if (on(0))
      start = pt(0), from = 1, count = n - 1;
    else if (on(n - 1))
      start = pt(n - 1), from = 0, count = n - 1;
    else
      start = mid(pt(n - 1), pt(0)), from = 0, count = n;
    if (!glyphMoveTo(ip, at(start))) return false;
    tt::Vec cur = start, control{};
    bool haveControl = false;
    auto quad = [&](tt::Vec q, tt::Vec p) {
      // Quadratic to cubic: each cubic control lies two thirds of the way from an end point toward
      // q.
      const double c1x = cur.x + 2.0 / 3 * (q.x - cur.x), c1y = cur.y + 2.0 / 3 * (q.y - cur.y);
      const double c2x = p.x + 2.0 / 3 * (q.x - p.x), c2y = p.y + 2.0 / 3 * (q.y - p.y);
      return glyphCurveTo(ip, {float(tx + c1x / 64), float(ty + c1y / 64)},
                          {float(tx + c2x / 64), float(ty + c2y / 64)}, at(p));
    };
    for (uint32_t k = 0; k < count; ++k) {
      const tt::Vec p = pt(from + k);
      if (on(from + k)) {
        if (!(haveControl ? quad(control, p) : glyphLineTo(ip, at(p)))) return false;
        cur = p, haveControl = false;
      } else if (haveControl) {
        // Two off-curve points in a row imply an on-curve point at their midpoint.
        const tt::Vec m = mid(control, p);
        if (!quad(control, m)) return false;
        cur = m, control = p;
      } else {
        control = p, haveControl = true;
      }
    }
    // A pending control closes the contour with a curve back to the start.
    if (haveControl && !quad(control, start)) return false;
    if (!glyphClosePath(ip)) return false;
    first = last + 1;
  }
  return true;
}

bool readBox(Interp& ip, const Object& font, double box[4]) {
  Object bb = core::dictGet(ip, font, "FontBBox");
  box[0] = box[1] = box[2] = box[3] = 0;
  // The box is zeroed first, so a bad FontBBox yields zeros; renderGlyph ignores the result.
  if (!bb.isArrayLike() || bb.length != 4) return false;
  for (uint32_t i = 0; i < 4; ++i) {
    Object e = bb.type() == core::kPackedType ? core::decodePacked(ip, core::packedElementAddr(ip, bb, i), bb.level())
                                              : ip.mem.loadObject(bb.value + 8 * i);
    if (!e.isNumber()) return false;
    box[i] = e.number();
  }
  return true;
}

}  // namespace

bool renderGlyph(Interp& ip, const Object& font, uint32_t glyph) {
  State::OpenFont* f = currentFont(ip);
  if (!f) return ip.raise(Error::invalidfont), false;
  tt::Scaler& s = *f->scaler;
  if (glyph >= s.face().numGlyphs) return ip.raise(Error::invalidfont), false;
  const double upem = s.face().unitsPerEm;
  // The advance is scaled to 1000 units and rounded; with 2048 units per em, 1229 gives 600.
  const double wx = std::trunc(s.face().advanceWidth(glyph) / upem * 1000.0 + 0.5);
  double box[4];
  readBox(ip, font, box);
  // A FontBBox in the font's units rather than the em (as converters of
  // PDF files write it) would make every glyph too large for the cache: at
  // level 2 the head table's box stands in for it.
  if (levelTwo(ip) && std::max({std::fabs(box[0]), std::fabs(box[1]), std::fabs(box[2]), std::fabs(box[3])}) > 64) {
    const tt::Bytes& head = s.face().dir[tt::kHead];
    // The head table holds four signed 16-bit box values starting at offset 36, divided here by
    // units per em.
    for (int i = 0; i < 4; ++i) box[i] = head.s16(36 + 2 * size_t(i)) / upem;
  }
  GlyphRoute route = GlyphRoute::skip;
  GlyphTarget target;
  if (!setCacheDevice(ip, wx, 0, box[0] * 1000, box[1] * 1000, box[2] * 1000, box[3] * 1000, &route, &target))
    return false;
  // Skip needs no outline, so the scaler is not touched.
  if (route == GlyphRoute::skip) return true;
  int e = prepare(*f, target.matrix, glyph);
  if (route == GlyphRoute::path) {
    // The path route does not grid-fit the outline.
    if (!e) e = s.fit(false);
    if (e) return ip.raise(Error::invalidfont), false;
    return emitPath(ip, s.outline(), target.matrix.tx, target.matrix.ty);
  }
  // Grid fitting is requested only when gridFittable accepts the linear part of the matrix.
  if (!e) e = s.fit(tt::gridFittable({target.matrix.a, target.matrix.b, target.matrix.c, target.matrix.d}));
  if (e) return ip.raise(Error::invalidfont), false;
  const tt::PixelBox b = s.box();
  if (b.empty()) return true;
  const double ox = roundAway(target.matrix.tx), oy = roundAway(target.matrix.ty);
  // An origin this far off draws nothing but is not an error.
  if (std::fabs(ox) > 1e9 || std::fabs(oy) > 1e9) return true;
  // One bit per pixel in 32-bit words; a width of 40 gives 2 words per row.
  const uint32_t wpr = (uint32_t(b.width()) + 31) / 32;
  // With 2 words per row, a band holds 65536 / 8 = 8192 rows; it always holds at least one.
  const int32_t rowsPerBand = int32_t(std::max<uint32_t>(1, kBandBytes / (4 * wpr)));
  State* st = stateOf(ip);
  for (int32_t row = 0; row < b.height(); row += rowsPerBand) {
    const int32_t rows = std::min(rowsPerBand, b.height() - row);
    // The band buffer lives in State and is reused across bands and glyphs.
    st->band.resize(size_t(wpr) * size_t(rows));
    if (s.scanBand(b.y0 + row, rows, st->band.data(), wpr) != 0) return ip.raise(Error::invalidfont), false;
    GlyphBand band;
    band.words = st->band.data();
    band.strideWords = int32_t(wpr);
    band.width = b.width();
    band.height = rows;
    // Band positions are the scaler's pixel box offset by the rounded origin, plus the rows
    // already delivered.
    band.left = int32_t(ox) + b.x0;
    band.top = int32_t(oy) + b.y0 + row;
    deliverGlyphBand(ip, band);
    if (ip.failed()) return false;
  }
  return true;
}

bool glyphPath(Interp& ip, const Object&, uint32_t glyph, double* wx, double* wy) {
  State::OpenFont* f = currentFont(ip);
  if (!f || !ip.graphics) return ip.raise(Error::invalidfont), false;
  tt::Scaler& s = *f->scaler;
  if (glyph >= s.face().numGlyphs) return ip.raise(Error::invalidfont), false;
  // The path is fitted under the CTM itself, without grid fitting, and the width is returned in em
  // units, not the 1000-unit space used by renderGlyph.
  const graphics::Matrix m = ip.graphics->gs().ctm;
  int e = prepare(*f, m, glyph);
  if (!e) e = s.fit(false);
  if (e) return ip.raise(Error::invalidfont), false;
  *wx = s.face().advanceWidth(glyph) / double(s.face().unitsPerEm);
  *wy = 0;
  return emitPath(ip, s.outline(), m.tx, m.ty);
}

}  // namespace fonts::type42
