// The cache-device set-up, the glyph bands and the glyph path builder:
// what a glyph source calls while the show walk builds one glyph.
#include "fonts/char_build.h"

#include <algorithm>
#include <cmath>

#include "fonts/font_util.h"
#include "fonts/show.h"
#include "graphics/fill.h"
#include "graphics/gstate.h"
#include "graphics/halftone.h"

namespace fonts {

using core::Error;
using graphics::Matrix;

namespace {

// Device coordinates beyond ±32767 rule out the bitmap route and caching, and whole-pixel shifts
// are clamped to this range.
constexpr double kDeviceRange = 32767.0;

// Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
double roundHalfAway(double v) { return v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5); }

// Null when there is no font state or no glyph under construction; callers then raise undefined or
// return false.
ShowBuild* currentBuild(core::Interp& ip) {
  FontState* f = fontStateOf(ip);
  return f ? f->build : nullptr;
}

// The set-up shared by setcachedevice, setcharwidth (cache = false) and the
// outline fonts.
bool setUp(core::Interp& ip, ShowBuild& b, double wx, double wy, const double* boxIn, bool wantCache, bool internal) {
  FontState& f = *fontStateOf(ip);
  const ActiveFont& font = *b.font;
  double box[4] = {0, 0, 0, 0};
  if (boxIn) std::copy(boxIn, boxIn + 4, box);
  bool widened = false;
  // Only the internal set-up from outline glyph sources widens a box that is not degenerate, by 60
  // units on each side. Such a widened box then skips the 5-pixel margin added later.
  if (internal && box[0] != box[2]) {
    box[0] -= 60, box[1] -= 60, box[2] += 60, box[3] += 60;
    widened = true;
  }
  if (font.type == 42) {
    // Type 42 values come in thousandths of the FontBBox units, so the advance and the box are
    // scaled by 0.001 here.
    wx *= 0.001, wy *= 0.001;
    for (double& v : box) v *= 0.001;
  }
  if (font.paintType == 1 || font.paintType == 2) {
    // Stroked paint types grow the box by half the stroke width on each side so the stroke fits.
    const double h = font.strokeWidth / 2;
    box[0] -= h, box[1] -= h, box[2] += h, box[3] += h;
  }
  // Metrics: a width, [sbx wx] or [sbx sby wx wy] for the glyph's name. The
  // side bearing moves the glyph against its origin: bitmaps take it in
  // whole pixels beside the glyph (a cached bitmap is drawn at the origin
  // and the shift goes into its offsets, so every later paint has it too),
  // the path form exactly.
  double shiftX = 0, shiftY = 0;
  if (font.type != 3 && font.metrics.type() == core::kDictType && b.glyphName.type() == core::kNameType) {
    if (auto m = lookupKey(ip, font.metrics, b.glyphName)) {
      double v[4];
      double sx = 0, sy = 0;
      bool shift = false;
      if (m->isNumber()) {
        wx = m->number(), wy = 0;
      } else if (readNumbers(ip, *m, 2, v)) {
        sx = v[0], wx = v[1], wy = 0, shift = true;
      } else if (readNumbers(ip, *m, 4, v)) {
        sx = v[0], sy = v[1], wx = v[2], wy = v[3], shift = true;
      }
      if (shift) {
        if (font.type == 42) sx *= 0.001, sy *= 0.001;
        // Only the linear part of F moves the side bearing; the translation comes in later through
        // the walk position.
        shiftX = double(b.F.a) * sx + double(b.F.c) * sy;
        shiftY = double(b.F.b) * sx + double(b.F.d) * sy;
        b.metricsSideBearing = true;
      }
    }
  }
  const Matrix& F = b.F;
  // The advance is recorded before any early return, so width mode and skipped glyphs still move
  // the walk.
  b.advX = double(F.a) * wx + double(F.c) * wy;
  b.advY = double(F.b) * wx + double(F.d) * wy;
  b.setupDone = true;
  // The route stays skip unless a later step chooses one, so every early return below leaves skip.
  b.route = GlyphRoute::skip;

  double xmin = 1e300, ymin = 1e300, xmax = -1e300, ymax = -1e300;
  // All four corners of the box are mapped, because a rotated or skewed F can put the device
  // extremes at any corner.
  for (int i = 0; i < 4; ++i) {
    const double x = box[(i & 1) ? 2 : 0], y = box[(i & 2) ? 3 : 1];
    const double dx = double(F.a) * x + double(F.c) * y, dy = double(F.b) * x + double(F.d) * y;
    xmin = std::min(xmin, dx), xmax = std::max(xmax, dx);
    ymin = std::min(ymin, dy), ymax = std::max(ymax, dy);
  }
  if (!widened) xmin -= 5, ymin -= 5, xmax += 5, ymax += 5;
  const float ex = float(xmax - xmin), ey = float(ymax - ymin);
  int32_t bytes = 0, rows = 0;
  const bool inRange = std::isfinite(xmin) && std::isfinite(xmax) && std::isfinite(ymin) && std::isfinite(ymax) &&
                       xmin >= -kDeviceRange && xmax <= kDeviceRange && ymin >= -kDeviceRange && ymax <= kDeviceRange;
  if (inRange && ex > 1e-5f && ey > 1e-5f) {
    // The width is ex plus 2 margin pixels, rounded up to whole 16-pixel units of 2 bytes. For ex
    // = 40.3: int(43.299) = 43, (43 + 15) / 16 = 3, giving 6 bytes, which rounds up to 8 (64
    // pixels).
    bytes = 2 * int32_t((int32_t(double(ex) + 2 + 0.999) + 15) / 16);
    bytes = (bytes + 3) & ~3;  // rows of whole 32-bit words, as masks are painted
    // rows is the height plus 2 margin pixels, rounded: ey = 42.7 gives 45.
    rows = int32_t(double(ey) + 2.5);
  }
  b.shiftPixX = std::isfinite(shiftX) ? int32_t(std::clamp(roundHalfAway(shiftX), -kDeviceRange, kDeviceRange)) : 0;
  b.shiftPixY = std::isfinite(shiftY) ? int32_t(std::clamp(roundHalfAway(shiftY), -kDeviceRange, kDeviceRange)) : 0;
  const double atX = b.accX + shiftX, atY = b.accY + shiftY;  // the shifted origin
  const bool accInRange = std::fabs(atX) < kDeviceRange && std::fabs(atY) < kDeviceRange;
  // The cache limit is blimit, held to 32767; 8 bytes by 45 rows, 360 bytes, fits any limit at or
  // above that.
  const uint32_t limit = std::min<uint32_t>(f.blimit, 32767);
  b.cacheable = wantCache && f.noCache == 0 && inRange && accInRange && bytes > 0 && rows > 0 &&
                uint32_t(bytes) * uint32_t(rows) <= limit && b.cacheIndex >= 0 && b.fontRecord >= 0;
  // Width mode without a cache needs only the advance.
  if (b.mode == ShowMode::width && !b.cacheable) return true;

  const bool outline = font.type != 3;
  if (b.cacheable) {
    b.strideWords = (bytes + 3) / 4;
    b.widthBits = bytes * 8;
    b.rows = rows;
    b.bits.assign(size_t(b.strideWords) * size_t(rows), 0u);
    // Truncating xmin and ymin and adding 1 puts the box one pixel inside the bitmap, leaving room
    // for its margin.
    b.originX = 1 - int32_t(xmin);
    b.originY = 1 - int32_t(ymin);
    b.target.matrix = {F.a, F.b, F.c, F.d, float(b.originX), float(b.originY)};
    b.target.width = b.widthBits;
    b.target.height = rows;
    b.target.toCache = true;
  } else {
    // On the page the origin snaps to the pixel below the walk position, plus the whole-pixel
    // side-bearing shift.
    const double ox = std::floor(b.accX) + b.shiftPixX, oy = std::floor(b.accY) + b.shiftPixY;
    b.target.matrix = {F.a, F.b, F.c, F.d, float(ox), float(oy)};
    graphics::Graphics* g = graphics::graphicsOf(ip);
    const auto& page = graphics::pageBitmap(*g);
    b.target.width = page.width;
    b.target.height = page.height;
    b.target.toCache = false;
    // An outline glyph wholly outside the clip is skipped.
    if (outline && inRange) {
      const graphics::FixedBox& clip = g->gs().clipBox;
      // The clip box is held in 16.16 fixed point, hence the division by 65536.
      if (ox + xmax < clip.xmin / 65536.0 || ox + xmin > clip.xmax / 65536.0 || oy + ymax < clip.ymin / 65536.0 ||
          oy + ymin > clip.ymax / 65536.0)
        return true;
    }
  }
  if (outline) {
    // The path route uses the exact, unsnapped shifted origin. It is chosen when the glyph or the
    // origin is out of device range, for charpath, or for a nonzero PaintType, and it always turns
    // caching off.
    const bool pathForm = !inRange || !accInRange || b.mode == ShowMode::charpath || font.paintType != 0;
    b.route = pathForm ? GlyphRoute::path : GlyphRoute::bitmap;
    if (pathForm) {
      b.cacheable = false;
      b.target.matrix = {F.a, F.b, F.c, F.d, float(atX), float(atY)};
    }
    return true;
  }
  // Type 3: the BuildChar procedure paints with the ordinary operators.
  b.route = GlyphRoute::bitmap;
  graphics::Graphics* g = graphics::graphicsOf(ip);
  graphics::GState& gs = g->gs();
  // charpath keeps the glyph's paths where the walk stands, unsnapped.
  const bool exact = b.mode == ShowMode::charpath;
  // For Type 3, the CTM translation is set to the chosen origin, so the BuildChar procedure paints
  // where the glyph belongs.
  gs.ctm.tx = exact ? float(b.accX) : b.target.matrix.tx;
  gs.ctm.ty = exact ? float(b.accY) : b.target.matrix.ty;
  if (b.cacheable) {
    // The page bitmap is saved before the redirect so the machinery can restore it after the
    // glyph.
    b.savedPage = graphics::pageBitmap(*g);
    b.pageRedirected = true;
    graphics::usePageBitmap(*g, {b.bits.data(), b.strideWords * 4, b.widthBits, b.rows});
    // The device clip spans the cache bitmap in 16.16 fixed point, each side held to 32767 pixels.
    gs.deviceClip = {std::min(b.widthBits, 32767) << 16, std::min(b.rows, 32767) << 16, 0, 0};
    if (!graphics::initClip(ip, *g)) return false;
    // Gray 0 paints set bits, so BuildChar marks the mask whatever the current colour is.
    gs.gray = 0.0f;
    graphics::rebuildGrayPattern(*g);
  }
  return true;
}

}  // namespace

bool setCacheDevice(core::Interp& ip, double wx, double wy, double llx, double lly, double urx, double ury,
                    GlyphRoute* route, GlyphTarget* target) {
  ShowBuild* b = currentBuild(ip);
  if (!b) return ip.raise(Error::undefined), false;
  const double box[4] = {llx, lly, urx, ury};
  const bool ok = setUp(ip, *b, wx, wy, box, true, true);
  if (route) *route = b->route;
  if (target) *target = b->target;
  return ok;
}

bool setCacheDeviceOp(core::Interp& ip, double wx, double wy, const double* box) {
  ShowBuild* b = currentBuild(ip);
  return b && setUp(ip, *b, wx, wy, box, true, false);
}

bool setCharWidthOp(core::Interp& ip, double wx, double wy) {
  ShowBuild* b = currentBuild(ip);
  return b && setUp(ip, *b, wx, wy, nullptr, false, false);
}

void deliverGlyphBand(core::Interp& ip, const GlyphBand& band) {
  ShowBuild* b = currentBuild(ip);
  // Bands are dropped unless the glyph takes the bitmap route, and empty or zero-sized bands are
  // dropped too.
  if (!b || b->route != GlyphRoute::bitmap || !band.words || band.width <= 0 || band.height <= 0) return;
  if (b->target.toCache) {
    for (int32_t r = 0; r < band.height; ++r) {
      const int32_t y = band.top + r;
      if (y < 0 || y >= b->rows) continue;
      const uint32_t* src = band.words + size_t(r) * size_t(band.strideWords);
      uint32_t* dst = b->bits.data() + size_t(y) * size_t(b->strideWords);
      for (int32_t c = 0; c < band.width; ++c) {
        // Pixel c sits in word c >> 5 at bit c & 31. Pixels outside the cache bitmap are skipped,
        // which is how a band is cut to it.
        if (!((src[c >> 5] >> (c & 31)) & 1u)) continue;
        const int32_t x = band.left + c;
        if (x >= 0 && x < b->widthBits) dst[x >> 5] |= 1u << (x & 31);
      }
    }
    return;
  }
  graphics::Graphics* g = graphics::graphicsOf(ip);
  graphics::placeMask(*g, {band.words, band.strideWords, band.width, band.height}, band.left, band.top);
}

namespace {

bool addPoint(core::Interp& ip, graphics::Point p, uint8_t kind) {
  ShowBuild* b = currentBuild(ip);
  if (!b) return ip.raise(Error::undefined), false;
  // Points beyond kOutlineLimit raise limitcheck, and the outline keeps what it already holds.
  if (b->outline.size() >= kOutlineLimit) return ip.raise(Error::limitcheck), false;
  b->outline.push_back({p.x, p.y, kind});
  return true;
}

}  // namespace

bool glyphMoveTo(core::Interp& ip, graphics::Point p) { return addPoint(ip, p, graphics::kGlyphMove); }
bool glyphLineTo(core::Interp& ip, graphics::Point p) { return addPoint(ip, p, graphics::kGlyphLine); }
bool glyphCurveTo(core::Interp& ip, graphics::Point c1, graphics::Point c2, graphics::Point p) {
  // A curve is stored as three points, all tagged kGlyphCurve: two control points, then the end
  // point.
  return addPoint(ip, c1, graphics::kGlyphCurve) && addPoint(ip, c2, graphics::kGlyphCurve) &&
         addPoint(ip, p, graphics::kGlyphCurve);
}
// A close is stored as a point at (0, 0) whose kind alone marks the end of the subpath.
bool glyphClosePath(core::Interp& ip) { return addPoint(ip, {0, 0}, graphics::kGlyphClose); }

}  // namespace fonts
