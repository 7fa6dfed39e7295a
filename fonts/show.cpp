// The show walk and the building of one glyph per font type.
#include "fonts/show.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "core/dict.h"
#include "fonts/cache.h"
#include "fonts/cid_fonts.h"
#include "fonts/composite.h"
#include "fonts/font_ops.h"
#include "fonts/font_util.h"
#include "fonts/type1.h"
#include "fonts/type2.h"
#include "fonts/type42.h"
#include "graphics/fill.h"
#include "graphics/gstate.h"
#include "graphics/procedure.h"
#include "graphics/stroke.h"

namespace fonts {

using core::Error;
using core::Interp;
using core::Object;
using graphics::Matrix;

namespace {

// Compared with the raw bits of the determinant. For non-negative finite floats, the unsigned bit
// pattern grows with the value, so a smaller pattern means a smaller determinant.
constexpr uint32_t kSingularBits = 0x283424DC;               // 1.0e-14
// Glyph boxes whose area exceeds this, 4096 × 4096 = 16,777,216 pixels, are filled as paths
// instead of being rasterized into a temporary buffer.
constexpr int64_t kLargestPageGlyph = int64_t(4096) * 4096;  // pixels of a temporary glyph bitmap

// The glyph-to-device matrix and the cache font of the walk's font.
struct FontSelection {
  // The font matrix times the CTM. Each glyph build copies it and replaces its translation with
  // the accumulated origin.
  Matrix F;
  // Stays -1 when cacheFont gives no record, and the walk skips cache lookups while it is
  // negative.
  int record = -1;
};

// Returns false without raising when F or its determinant is not finite, so stringwidth can answer
// infinity. A singular F raises undefinedresult. The cache record is keyed by the font id and
// scaleMatrix times the CTM, not by F.
bool selectFont(Interp& ip, FontState& f, const ActiveFont& font, const Matrix& ctm, FontSelection* out) {
  out->F = graphics::multiply(font.fontMatrix, ctm);
  const Matrix K = graphics::multiply(font.scaleMatrix, ctm);
  const Matrix& F = out->F;
  const float det = std::fabs(F.a * F.d - F.b * F.c);
  if (!std::isfinite(det) || !std::isfinite(F.a) || !std::isfinite(F.b) || !std::isfinite(F.c) || !std::isfinite(F.d))
    return false;
  // fabs made det non-negative, so this bit comparison orders it as a value comparison would.
  if (std::bit_cast<uint32_t>(det) < kSingularBits) return ip.raise(Error::undefinedresult), false;
  out->record = cacheFont(f, font.id, K);
  return true;
}

// The device position of the current point.
bool currentPoint(graphics::GState& gs, double* x, double* y) {
  // A no-point sentinel in x means there is no current point.
  if (graphics::isNoPoint(gs.current.x)) return false;
  *x = gs.current.x;
  *y = gs.current.y;
  return true;
}

// Paints a glyph bitmap with its origin at the device position (x, y).
// Solid black inside a rectangular clip (the common case of text) is or'ed
// into the page a word at a time; everything else goes through the clip.
void paintBits(graphics::Graphics& g, const uint32_t* words, int32_t strideWords, int32_t width, int32_t rows,
               int32_t xOffset, int32_t yOffset, double x, double y) {
  // Origins more than a million device units away draw nothing, which also keeps floor() inside
  // int32 range.
  if (std::fabs(x) > 1e6 || std::fabs(y) > 1e6) return;
  const int32_t left = int32_t(std::floor(x)) + xOffset, top = int32_t(std::floor(y)) + yOffset;
  const graphics::GState& gs = g.gs();
  const graphics::raster::Bitmap& page = graphics::pageBitmap(g);
  // The clip box is in 16.16 fixed point, so the glyph's first and last pixel corners are shifted
  // left by 16 before comparing.
  const int64_t l = int64_t(left) << 16, t = int64_t(top) << 16;
  const int64_t r = (int64_t(left) + width - 1) << 16, b = (int64_t(top) + rows - 1) << 16;
  // The fast path needs a word-addressed page and a single rectangular clip holding the whole
  // glyph. The glyph must also lie within the page's rows and within its stride in bits.
  if (page.words && gs.singleRect && l >= gs.clipBox.xmin && r <= gs.clipBox.xmax && t >= gs.clipBox.ymin &&
      b <= gs.clipBox.ymax && left >= 0 && top >= 0 && top + rows <= page.height &&
      int64_t(left) + width <= int64_t(page.strideBytes) * 8) {
    const graphics::raster::PaintSource paint = graphics::currentPaint(g);
    if (paint.mode == graphics::raster::PaintMode::black && paint.patternMode == 0) {
      // Example: left = 70 gives first = 2 and shift = 6. Each source word is ORed into page word
      // first + w shifted by 6, and its top 6 bits spill into the following word.
      const int32_t shift = left & 31, first = left >> 5, pageWords = page.strideBytes / 4;
      for (int32_t row = 0; row < rows; ++row) {
        const uint32_t* src = words + size_t(row) * size_t(strideWords);
        uint32_t* dst = page.row(top + row) + first;
        for (int32_t w = 0; w < strideWords; ++w) {
          const uint32_t v = src[w];
          // Empty source words are skipped, which is the common case in the margins of a glyph.
          if (!v) continue;
          dst[w] |= v << shift;
          // The spill is written only while the next word lies inside the page row. With shift 0
          // the words align and nothing spills.
          if (shift && first + w + 1 < pageWords) dst[w + 1] |= v >> (32 - shift);
        }
      }
      return;
    }
  }
  // Non-black paint, patterns, complex clips and glyphs partly off the page go through placeMask
  // at the integer origin.
  graphics::placeMask(g, {words, strideWords, width, rows}, left, top);
}

// Scan-converts the collected outline of an outline glyph into its bitmap
// (cache) or onto the page; the path route fills or keeps the outline.
bool finishOutline(Interp& ip, FontState& f, ShowBuild& b) {
  graphics::Graphics& g = *graphics::graphicsOf(ip);
  if (b.route == GlyphRoute::path) {
    // charpath appends the glyph to the caller's current path. show builds it in a pushed gsave
    // level, fills it and pops, so the caller's path is untouched.
    const bool keep = b.mode == ShowMode::charpath;
    if (!keep && !graphics::pushLevel(ip, g, graphics::kPushedByGsave)) return false;
    if (!keep) {
      graphics::freeLevelPath(g, g.level);
      g.gs().current = {graphics::noPoint(), 0};
    }
    bool ok = true;
    for (size_t i = 0; ok && i < b.outline.size(); ++i) {
      const OutlinePoint& p = b.outline[i];
      switch (p.kind) {
        case graphics::kGlyphMove: ok = graphics::appendMoveto(g, {p.x, p.y}); break;
        case graphics::kGlyphLine: ok = graphics::appendLineto(g, {p.x, p.y}); break;
        case graphics::kGlyphCurve:
          // A curve consumes this point and the next two. A curve cut short at the end of the
          // outline is dropped.
          if (i + 2 < b.outline.size()) {
            ok = graphics::appendCurve(g, {p.x, p.y}, {b.outline[i + 1].x, b.outline[i + 1].y},
                                       {b.outline[i + 2].x, b.outline[i + 2].y});
            i += 2;
          }
          break;
        case graphics::kGlyphClose: ok = graphics::appendClosepath(g); break;
        default: break;
      }
    }
    // A failed append raises limitcheck.
    if (!ok) ip.raise(Error::limitcheck);
    if (!keep) {
      if (ok) ok = graphics::fillPath(ip, g, graphics::FillRule::nonzero);
      // The pushed level is restored whether or not the fill succeeded.
      graphics::grestore(g);
    }
    return ok;
  }
  // The skip route, or a bitmap glyph with an empty outline, needs no scan conversion.
  if (b.route != GlyphRoute::bitmap || b.outline.empty()) return true;
  std::vector<graphics::GlyphNode> nodes;
  nodes.reserve(b.outline.size());
  for (const OutlinePoint& p : b.outline) {
    // Clamps to ±32000 and converts to 16.16, then rounds to the nearest multiple of 1024.
    // Example: 1.5 gives 98304, plus 512 is 98816, and masking gives 98304. Likewise 0.01 gives
    // 655, then 1167, then 1024.
    auto fix = [](float v) {
      const double s = std::clamp(double(v), -32000.0, 32000.0) * 65536.0;
      return int32_t(uint32_t(int32_t(s) + 512) & ~1023u);
    };
    nodes.push_back({fix(p.x), fix(p.y), p.kind});
  }
  graphics::GlyphScanner& scanner = f.glyphScanner;
  // An outline the scanner cannot take raises limitcheck.
  if (scanner.prepare(nodes) != graphics::GlyphScanStatus::ok) return ip.raise(Error::limitcheck), false;
  // The cache target renders into the glyph's own bitmap, with its origin at bitmap pixel (0, 0).
  if (b.target.toCache) {
    scanner.render({b.bits.data(), b.strideWords, b.widthBits, b.rows, 0, 0});
    return true;
  }
  const graphics::GlyphBox box = scanner.box();
  if (box.empty()) return true;
  // The area is computed in int64 so that huge boxes cannot overflow. Example: a 5000 × 4000 box
  // is 20,000,000 pixels, over the limit, so it switches to the path route.
  if (int64_t(box.x1 - box.x0 + 1) * int64_t(box.y1 - box.y0 + 1) > kLargestPageGlyph) {
    // Too large for a temporary bitmap: filled as a path instead.
    b.route = GlyphRoute::path;
    // The recursive call takes the path branch and returns from it, so it never comes back here.
    return finishOutline(ip, f, b);
  }
  const int32_t width = box.x1 - box.x0 + 1, rows = box.y1 - box.y0 + 1;
  // Rounds up to whole words. Example: a width of 33 gives 2 words.
  const int32_t stride = (width + 31) / 32;
  std::vector<uint32_t> words(size_t(stride) * size_t(rows), 0u);
  // The box origin offsets make device pixel (box.x0, box.y0) land at bitmap pixel (0, 0).
  scanner.render({words.data(), stride, width, rows, box.x0, box.y0});
  graphics::placeMask(g, {words.data(), stride, width, rows}, box.x0, box.y0);
  (void)f;
  return true;
}

// Cuts a glyph bitmap to the rows and 32-bit columns that hold ink: the
// cache box is the whole font box and more, and every later paint of the
// glyph walks what is kept. Empty: no rows at all.
void trimToInk(ShowBuild& b, GlyphRecord& r, std::vector<uint32_t>& out) {
  // The sentinels top = rows and bottom = -1 stay in place when no word holds ink.
  int32_t top = b.rows, bottom = -1, first = b.strideWords, last = -1;
  for (int32_t y = 0; y < b.rows; ++y) {
    const uint32_t* row = b.bits.data() + size_t(y) * size_t(b.strideWords);
    for (int32_t w = 0; w < b.strideWords; ++w) {
      if (!row[w]) continue;
      top = std::min(top, y), bottom = y;
      first = std::min(first, w), last = std::max(last, w);
    }
  }
  out.clear();
  // A blank glyph keeps its advance with zero width and height, so later paints skip it.
  if (bottom < 0) {
    r.width = 0;
    r.height = 0;
    return;
  }
  const int32_t words = last - first + 1;
  out.reserve(size_t(words) * size_t(bottom - top + 1));
  for (int32_t y = top; y <= bottom; ++y) {
    const uint32_t* row = b.bits.data() + size_t(y) * size_t(b.strideWords) + first;
    out.insert(out.end(), row, row + words);
  }
  // Offsets move by the cut. Example: with ink only in words 1..2 of rows 5..9, 2 words × 5 rows
  // are kept. xOffset grows by 32, yOffset by 5, and width becomes 64.
  r.xOffset += first * 32;
  r.yOffset += top;
  // The width is counted in whole words of bits, so later paints derive the stride as width / 32.
  r.width = uint16_t(words * 32);
  r.height = int16_t(bottom - top + 1);
}

// Stores and paints a glyph built into its bitmap.
void finishBitmap(Interp& ip, FontState& f, ShowBuild& b) {
  // When the glyph's set-up did not mark it cacheable, nothing is stored or painted here.
  if (!b.cacheable) return;
  GlyphRecord r;
  r.wx = float(b.advX);
  r.wy = float(b.advY);
  // The offset from the glyph origin to the bitmap's first pixel is the whole-pixel side bearing
  // minus the origin's place inside the bitmap.
  r.xOffset = b.shiftPixX - b.originX;
  r.yOffset = b.shiftPixY - b.originY;
  // A scratch buffer reused from FontState across glyphs.
  std::vector<uint32_t>& ink = f.inkScratch;
  trimToInk(b, r, ink);
  // Storing needs both a cache index, which -1 rules out, and a font record.
  if (b.cacheIndex >= 0 && b.fontRecord >= 0) storeGlyph(f, b.fontRecord, uint32_t(b.cacheIndex), r, ink);
  // Only show paints. charpath and stringwidth just store the glyph.
  if (b.mode == ShowMode::paint && r.height > 0)
    paintBits(*graphics::graphicsOf(ip), ink.data(), r.width / 32, r.width, r.height, r.xOffset, r.yOffset, b.accX,
              b.accY);
}

// charpath over a Type 3 font: the paths that BuildChar fills join the
// glyph's outline instead of being painted; stroked ones join as they are,
// or as the outline of the stroke when charpath asked for that form.
bool takeGlyphPath(Interp& ip, graphics::PathUse use) {
  // Returns false, touching nothing, unless a charpath glyph is being built through BuildChar.
  FontState* f = fontStateOf(ip);
  graphics::Graphics* g = graphics::graphicsOf(ip);
  ShowBuild* b = f ? f->build : nullptr;
  if (!g || !b || b->mode != ShowMode::charpath || !b->viaBuildChar) return false;
  // With strokeForm, the stroke is first turned into its outline, so the collected path is the
  // stroke's shape.
  if (use == graphics::PathUse::stroke && b->strokeForm && !graphics::strokeToPath(ip, *g)) return true;
  graphics::NodePool& p = g->pool;
  bool full = false;
  // Walks each subpath of the current level's path and copies its nodes into the glyph outline.
  const graphics::Walk w = graphics::traverse(*g, g->level, 0, 0.0f, [&](uint16_t sub) {
    uint32_t guard = 0;
    // guard bounds each subpath walk by the pool size, so a cycle in the next links cannot loop
    // forever.
    for (uint16_t n = sub; n != graphics::kNoNode && guard < p.size(); n = p.next(n), ++guard) {
      // Reaching kOutlineLimit stops the traversal, and limitcheck is raised after it.
      if (b->outline.size() >= kOutlineLimit) return full = true, false;
      const uint8_t t = p.type(n);
      const graphics::Point q = p.point(n);
      if (t == graphics::kCurve) {
        // A curve node and the next two nodes form one curve. If either is missing, the rest of
        // the subpath is dropped.
        const uint16_t c2 = p.next(n), c3 = c2 == graphics::kNoNode ? graphics::kNoNode : p.next(c2);
        if (c3 == graphics::kNoNode) break;
        for (uint16_t c : {n, c2, c3}) b->outline.push_back({p.point(c).x, p.point(c).y, graphics::kGlyphCurve});
        n = c3;
      } else if (t == graphics::kClose) {
        b->outline.push_back({0, 0, graphics::kGlyphClose});
      } else {
        // Any node type other than curve, close or lineto is recorded as a move.
        b->outline.push_back({q.x, q.y, t == graphics::kLineto ? graphics::kGlyphLine : graphics::kGlyphMove});
      }
    }
    return true;
  });
  if (full || w == graphics::Walk::noNodes) ip.raise(Error::limitcheck);
  // The collected path is removed from the level, and the current point is cleared.
  graphics::freeLevelPath(*g, g->level);
  g->gs().current = {graphics::noPoint(), 0};
  return true;
}

// Builds one glyph of a Type 3 font through BuildChar.
int buildType3(Interp& ip, FontState& f, ShowBuild& b, int code, bool* ok) {
  *ok = false;
  graphics::Graphics& g = *graphics::graphicsOf(ip);
  // Room is needed for the font dictionary and the code or name.
  if (!ip.needOperandRoom(2)) return 0;
  // Remembers the level so that any gsaves left behind can be unwound down to it.
  const int16_t base = g.level;
  if (!graphics::pushLevel(ip, g, graphics::kPushedByGsave)) return 0;
  graphics::GState& gs = g.gs();
  // BuildChar runs in glyph space placed at the accumulated origin.
  gs.ctm = b.F;
  graphics::freeLevelPath(g, g.level);
  gs.current = {graphics::noPoint(), 0};
  // Kept so the page bitmap can be put back after the procedure, whatever mode redirected it.
  const graphics::raster::Bitmap page = graphics::pageBitmap(g);
  // Width only (and charpath, whose Type 3 parts are not collected): the
  // procedure paints nothing.
  if (b.mode != ShowMode::paint) graphics::usePageBitmap(g, {});
  if (b.mode == ShowMode::charpath) g.takePath = takeGlyphPath;
  // BuildGlyph (level 2) takes the glyph's name; BuildChar the code.
  const bool byName = b.font->buildGlyph.type() != core::kNullType;
  ip.ostack.push(b.font->dict);
  ip.ostack.push(byName ? b.glyphName : ip.intObj(code));
  // Lets setcachedevice, setcharwidth and takeGlyphPath recognize this build.
  b.viaBuildChar = true;
  ++f.buildDepth;
  graphics::ProcRun run = graphics::runProcedure(ip, byName ? b.font->buildGlyph : b.font->buildChar);
  --f.buildDepth;
  // The page is put back before unwinding the levels.
  graphics::usePageBitmap(g, page);
  // Back below the level pushed here (BuildChar may leave gsaves behind).
  while (g.level > base && g.levels[size_t(g.level)].saveKind == graphics::kPushedByGsave) graphics::grestore(g);
  // On failure, *ok stays false and the procedure's result is returned.
  if (!run.ok) return run.result;
  *ok = true;
  return 0;
}

}  // namespace

namespace {

// The glyph of one code: its font-specific key and whether it exists.
struct GlyphKey {
  bool exists = false;
  // -1 means the glyph is never looked up in or stored to the cache.
  int64_t cacheIndex = -1;
  Object charstring{};  // FontType 1/2/4
  uint32_t glyph = 0;   // FontType 42
  Object name{};        // the glyph's name (FontType 1, 4, 42)
  int fd = -1;          // CIDFontType 0: the FDArray font that draws it
};

// The glyph of a CID in a CIDFont (cached under its glyph index in
// CIDFontType 2, under the CID in CIDFontType 0).
GlyphKey cidGlyph(Interp& ip, const ActiveFont& font, uint32_t cid) {
  // In CIDFontType 2 every CID counts as existing, and k.glyph holds what cidGlyphIndex stores.
  GlyphKey k;
  if (font.cid.cidType == 2) {
    cidGlyphIndex(ip, font, cid, &k.glyph);
    k.exists = true;
    k.cacheIndex = k.glyph;
    return k;
  }
  // In CIDFontType 0 a CID without a charstring does not exist, and the walk skips it.
  if (!cidCharstring(ip, font, cid, &k.charstring, &k.fd)) return k;
  k.exists = true;
  k.cacheIndex = cid;
  return k;
}

// A Type 42 glyph by name: CharStrings gives its glyph index, that of
// .notdef when the name is missing.
GlyphKey type42Glyph(Interp& ip, const ActiveFont& font, const Object& name) {
  GlyphKey k;
  k.name = name;
  auto v = lookupKey(ip, font.charStrings, name);
  if (!v) v = lookup(ip, font.charStrings, ".notdef");
  // Only a non-negative integer entry makes the glyph exist.
  if (!v || v->type() != core::kIntType || v->integer() < 0) return k;
  k.exists = true;
  k.glyph = v->value;
  k.cacheIndex = v->integer();
  return k;
}

// A CIDFont takes the code as a CID. Type 3 always exists, cached under the code. Other fonts map
// the code through Encoding. An out-of-range code, or a name with no glyph index or CharStrings
// entry, does not exist and draws nothing.
GlyphKey glyphFor(Interp& ip, const ActiveFont& font, int code) {
  if (font.cid.cidType >= 0) return cidGlyph(ip, font, uint32_t(code));
  GlyphKey k;
  if (font.type == 3) {
    k.exists = true;
    k.cacheIndex = code;
    // BuildGlyph needs a name, and a code outside Encoding becomes .notdef.
    if (font.buildGlyph.type() != core::kNullType) {
      k.name = font.encoding.isArrayLike() && uint32_t(code) < font.encoding.length
                   ? elementAt(ip, font.encoding, uint32_t(code))
                   : core::nameObject(ip, ".notdef");
    }
    return k;
  }
  if (!font.encoding.isArrayLike() || uint32_t(code) >= font.encoding.length) return k;
  const Object name = elementAt(ip, font.encoding, uint32_t(code));
  k.name = name;
  if (font.type == 42) return type42Glyph(ip, font, name);
  // The glyph index serves as the cache index.
  const int index = glyphIndexOf(font, name);
  if (index < 0) return k;
  auto cs = lookupKey(ip, font.charStrings, name);
  if (!cs) return k;
  k.exists = true;
  k.cacheIndex = index;
  k.charstring = *cs;
  return k;
}

// The glyph of a name (glyphshow): FontType 1, 2, 4 and 42 through
// CharStrings, FontType 3 through BuildGlyph (never cached).
GlyphKey glyphByName(Interp& ip, const ActiveFont& font, const Object& name) {
  GlyphKey k;
  k.name = name;
  if (font.type == 3) {
    // A Type 3 glyph shown by name exists only through BuildGlyph, and its cacheIndex stays -1.
    k.exists = font.buildGlyph.type() != core::kNullType;
    return k;
  }
  if (font.type == 42) return type42Glyph(ip, font, name);
  Object key = name;
  auto cs = lookupKey(ip, font.charStrings, key);
  if (!cs) {
    key = core::nameObject(ip, ".notdef");
    cs = lookupKey(ip, font.charStrings, key);
  }
  if (!cs) return k;
  // The name becomes the key actually found, .notdef after the fallback.
  k.name = key;
  k.exists = true;
  // A negative glyph index leaves the glyph uncached.
  k.cacheIndex = glyphIndexOf(font, key);
  k.charstring = *cs;
  return k;
}

// Pushes the saved operands back after a failed walk.
void restoreOperands(Interp& ip, const Object* saved, int n) {
  // saved holds the operands deepest first, so pushing them in order rebuilds the stack. Pushing
  // stops once the stack is full.
  for (int i = 0; i < n && !ip.ostack.full(); ++i) ip.ostack.push(saved[i]);
}

// One character of cshow: its code and advance (device space, turned into
// user space) for proc, run with font as the current font. False when the
// procedure failed (*result: what the operator returns).
bool cshowStep(Interp& ip, const Object& proc, int code, double advX, double advY, const Object& font, int* result) {
  graphics::Graphics* g = graphics::graphicsOf(ip);
  if (!ip.needOperandRoom(3)) return false;
  // The device advance goes back to user space through the inverse of the current CTM.
  const graphics::Point u = graphics::inverseTransformDistance(g->gs().ctm, advX, advY);
  ip.ostack.push(ip.intObj(code));
  ip.ostack.push(ip.realObj(u.x));
  ip.ostack.push(ip.realObj(u.y));
  // The drawing font is current only while proc runs, and runWalk sets rootFont back afterwards.
  g->gs().font = font;
  graphics::ProcRun run = graphics::runProcedure(ip, proc);
  *result = run.ok ? 0 : run.result;
  return run.ok;
}

}  // namespace

int runWalk(Interp& ip, const WalkRequest& walk) {
  graphics::Graphics* g = graphics::graphicsOf(ip);
  FontState* f = fontStateOf(ip);
  if (!g || !f) return ip.raise(Error::undefined), 0;
  const bool widthOnly = walk.mode == ShowMode::width;
  double accX = 0, accY = 0;
  // stringwidth needs no current point. The other modes start at it.
  if (!widthOnly && !currentPoint(g->gs(), &accX, &accY)) return ip.raise(Error::nocurrentpoint), 0;
  if (g->gs().font.type() != core::kDictType) return ip.raise(Error::invalidaccess), 0;
  std::shared_ptr<ActiveFont> font = validateFont(ip, g->gs().font);
  // A missing BuildChar is tolerated here and raised only when a glyph actually needs building.
  if (font->error != Error::none && !font->missingBuildChar) return ip.raise(font->error), 0;
  if (widthOnly && !ip.needOperandRoom(1)) return 0;  // pops one, pushes two

  const Object str = walk.string;
  const int n = walk.operands;
  // Six slots cover awidthshow, the operator taking the most operands.
  Object saved[6];
  for (int i = 0; i < n; ++i) saved[i] = ip.ostack.top(n - 1 - i);
  // An empty string pops the operands. stringwidth and kshow-free width walks push 0 0, and
  // nothing else happens.
  if (str.length == 0 && !walk.byGlyph) {
    ip.ostack.pop(n);
    if (widthOnly && !walk.cshow) {
      ip.ostack.push(ip.realObj(0.0f));
      ip.ostack.push(ip.realObj(0.0f));
    }
    return 0;
  }
  const Matrix& ctm = g->gs().ctm;
  // The ashow and widthshow extras are moved into device space once, with the CTM at entry.
  const graphics::Point ad = graphics::transformDistance(ctm, walk.ax, walk.ay);
  const graphics::Point cd = graphics::transformDistance(ctm, walk.cx, walk.cy);
  // Reduces the code to a byte. Example: 321 % 256 = 65, and -1 % 256 = -1 becomes 255 through
  // int8 to uint8.
  const uint8_t selected = uint8_t(int8_t(walk.code % 256));
  ip.ostack.pop(n);

  FontSelection sel;
  // stringwidth over a non-finite matrix answers an infinite pair. Otherwise the operands are put
  // back.
  if (!selectFont(ip, *f, *font, g->gs().ctm, &sel)) {
    if (!ip.failed() && widthOnly) {
      ip.ostack.push(ip.realObj(std::bit_cast<float>(core::kInfinityBits)));
      ip.ostack.push(ip.realObj(std::bit_cast<float>(core::kInfinityBits)));
      return 0;
    }
    restoreOperands(ip, saved, n);
    return 0;
  }
  // Counted up while charpath runs, and counted down on every path that reaches the end or fails
  // decoding.
  if (walk.mode == ShowMode::charpath) ++f->noCache;
  // A walk started from inside a BuildChar never reads the cache.
  const bool inType3 = f->build && f->build->viaBuildChar;
  int result = 0;
  bool failed = false;
  // Copied out of interpreter memory, so the walk sees fixed bytes while kshow or cshow procedures
  // run.
  std::vector<uint8_t> bytes(ip.mem.bytes(str.value, str.length), ip.mem.bytes(str.value, str.length) + str.length);
  if (walk.byGlyph) {
    // glyphshow walks one dummy byte for its single glyph.
    bytes.assign(1, 0);
    // A CIDFont shows a CID, the others a glyph name.
    const bool cid = font->cid.cidType >= 0;
    const bool fits = walk.glyph.type() == (cid ? core::kIntType : core::kNameType);
    if (font->type == 0 || (font->type == 3 && font->buildGlyph.type() == core::kNullType) || !fits ||
        (cid && walk.glyph.integer() < 0)) {
      // A wrong operand type gives typecheck, a negative CID gives rangecheck, and a Type 0 font
      // or a Type 3 font without BuildGlyph gives invalidfont.
      ip.raise(!fits ? Error::typecheck : cid ? Error::rangecheck : Error::invalidfont);
      restoreOperands(ip, saved, n);
      return 0;
    }
  }
  // xshow, yshow, xyshow: the advances in device space.
  std::vector<graphics::Point> moves;
  // xshow and yshow take one number per character, xyshow two. Example: xyshow with [10 0 12 0]
  // gives two moves. A lone trailing number gives a move with dy 0.
  for (size_t k = 0; walk.displace && k < walk.displacements.size();) {
    const double dx = walk.displace & 1 ? walk.displacements[k++] : 0;
    const double dy = walk.displace & 2 && k < walk.displacements.size() ? walk.displacements[k++] : 0;
    moves.push_back(graphics::transformDistance(ctm, dx, dy));
  }
  // A composite font maps the bytes to characters of its descendants first.
  const bool composite = font->type == 0;
  std::vector<ShownChar> chars;
  if (composite) {
    // kshow is refused over a composite font.
    if (walk.kshow || !decodeComposite(ip, *font, bytes, chars)) {
      if (!ip.failed()) ip.raise(Error::invalidfont);
      if (walk.mode == ShowMode::charpath) --f->noCache;
      restoreOperands(ip, saved, n);
      return 0;
    }
  }
  std::shared_ptr<ActiveFont> active = font;
  const size_t count = composite ? chars.size() : bytes.size();
  for (size_t i = 0; i < count; ++i) {
    const int code = composite ? chars[i].code : bytes[i];
    if (composite && chars[i].font != active) {
      // The descendant becomes the font being drawn (a TrueType one is made
      // ready again) with its own glyph-cache record.
      active = chars[i].font;
      // Revalidating the descendant's dictionary makes it ready again before its cache record is
      // chosen.
      std::shared_ptr<ActiveFont> base = validateFont(ip, active->dict);
      if (base->error != Error::none || !selectFont(ip, *f, *active, g->gs().ctm, &sel)) {
        if (!ip.failed()) ip.raise(base->error != Error::none ? base->error : Error::invalidfont);
        failed = true;
        break;
      }
    }
    const std::shared_ptr<ActiveFont>& glyphFont = composite ? active : font;
    // Between characters, kshow pushes the previous and current codes and sets the current point
    // to the accumulator. After the procedure runs, the walk continues from wherever it left the
    // point.
    if (walk.kshow && i > 0) {
      if (!ip.needOperandRoom(2)) {
        failed = true;
        break;
      }
      ip.ostack.push(ip.intObj(bytes[i - 1]));
      ip.ostack.push(ip.intObj(code));
      if (!graphics::appendMoveto(*g, {float(accX), float(accY)})) {
        ip.raise(Error::limitcheck);
        failed = true;
        break;
      }
      const Object before = g->gs().font;
      graphics::ProcRun run = graphics::runProcedure(ip, walk.proc);
      if (!run.ok) {
        result = run.result;
        return result;
      }
      if (!currentPoint(g->gs(), &accX, &accY)) {
        ip.raise(Error::nocurrentpoint);
        return 0;
      }
      // A procedure that changed the font makes the walk go on in the new one.
      if (!(g->gs().font == before) || f->current != font) {
        if (g->gs().font.type() != core::kDictType) {
          ip.raise(Error::invalidaccess);
          return 0;
        }
        font = validateFont(ip, g->gs().font);
        if (font->error != Error::none && !font->missingBuildChar) {
          ip.raise(font->error);
          return 0;
        }
      }
      if (!selectFont(ip, *f, *font, g->gs().ctm, &sel)) return 0;
    }
    const GlyphKey key = !walk.byGlyph ? glyphFor(ip, *glyphFont, code)
                         : walk.glyph.type() == core::kIntType
                             ? cidGlyph(ip, *glyphFont, uint32_t(walk.glyph.integer()))
                             : glyphByName(ip, *glyphFont, walk.glyph);
    if (ip.failed()) {
      failed = true;
      break;
    }
    // Fewer displacements than characters raise rangecheck.
    if (walk.displace && i >= moves.size()) {
      ip.raise(Error::rangecheck);
      failed = true;
      break;
    }
    double advX = 0, advY = 0;
    // A missing glyph paints nothing and has no width, yet xshow's displacement still moves the
    // origin. cshow goes on so that proc sees a zero advance.
    if (!key.exists && !walk.cshow) {
      if (walk.displace) accX += moves[i].x, accY += moves[i].y;
      continue;
    }
    const GlyphRecord* cached = nullptr;
    // The cache is read only outside charpath and Type 3 builds, and only with both a record and
    // an index.
    if (walk.mode != ShowMode::charpath && !inType3 && sel.record >= 0 && key.cacheIndex >= 0)
      cached = cachedGlyph(*f, sel.record, uint32_t(key.cacheIndex));
    if (walk.byGlyph && glyphFont->type == 3) cached = nullptr;
    if (cached) {
      advX = cached->wx;
      advY = cached->wy;
      if (!widthOnly && cached->height > 0) {
        std::vector<uint32_t>& bits = f->bitsScratch;
        const uint32_t* words;
        // Compressed records are expanded into scratch. Others are read in place at their offset
        // in the cache area.
        if (cached->flags & kGlyphCompressed) {
          glyphBits(*f, *cached, bits);
          words = bits.data();
        } else {
          words = reinterpret_cast<const uint32_t*>(f->area.data() + cached->bitmap);
        }
        // The stride rounds the width up to words. Example: a width of 40 gives 2.
        paintBits(*g, words, cached->width / 32 + ((cached->width % 32) ? 1 : 0), cached->width, cached->height,
                  cached->xOffset, cached->yOffset, accX, accY);
      }
    } else if (key.exists) {  // (cshow of a character without a glyph: no advance)
      // The missing procedure's name is pushed with undefined, after the operands go back.
      if (glyphFont->missingBuildChar) {
        restoreOperands(ip, saved, n);
        ip.push(core::nameObject(ip, "BuildChar"));
        ip.raise(Error::undefined);
        failed = true;
        break;
      }
      ShowBuild b;
      // Builds nest when a BuildChar shows text, and the outer one is restored after this glyph.
      b.outer = f->build;
      // A CIDFontType 0 glyph is drawn by its FDArray font, whose matrix is composed into F below.
      b.font = key.fd >= 0 ? glyphFont->cid.fds[size_t(key.fd)] : glyphFont;
      b.mode = walk.mode;
      b.fontRecord = sel.record;
      // Indexes at or above kCachedIndexLimit are built but never cached.
      b.cacheIndex = key.cacheIndex < kCachedIndexLimit ? key.cacheIndex : -1;
      if (walk.byGlyph && glyphFont->type == 3) b.cacheIndex = -1;
      b.accX = accX;
      b.accY = accY;
      b.F = key.fd >= 0 ? graphics::multiply(b.font->fontMatrix, sel.F) : sel.F;
      // Places glyph space at the accumulated origin.
      b.F.tx = float(accX);
      b.F.ty = float(accY);
      b.glyphName = key.name;
      b.strokeForm = walk.strokeForm;
      // f->build points at this stack-local build and is reset before the block ends.
      f->build = &b;
      bool ok = true;
      if (glyphFont->type == 3) {
        result = buildType3(ip, *f, b, code, &ok);
      } else if (glyphFont->type == 42) {
        // The Type 42 renderer works from gs.ctm, so the CTM is set to F only for the call.
        graphics::GState& gs = g->gs();
        const Matrix savedCtm = gs.ctm;
        gs.ctm = b.F;
        ok = type42::renderGlyph(ip, glyphFont->dict, key.glyph);
        gs.ctm = savedCtm;
      } else if (b.font->type == 2) {
        ok = type2::renderGlyph(ip, *b.font, key.charstring);
      } else {
        ok = type1::renderGlyph(ip, *b.font, key.charstring);
      }
      // A Type 3 glyph under charpath finishes through the path route with what takeGlyphPath
      // collected.
      if (ok && glyphFont->type == 3 && walk.mode == ShowMode::charpath) b.route = GlyphRoute::path;
      // A Type 3 glyph in show or stringwidth painted itself, so it has no outline to finish.
      if (ok && (glyphFont->type != 3 || walk.mode == ShowMode::charpath)) ok = finishOutline(ip, *f, b);
      if (ok && b.route == GlyphRoute::bitmap) finishBitmap(ip, *f, b);
      f->build = b.outer;
      if (!ok) {
        failed = true;
        break;
      }
      advX = b.advX;
      advY = b.advY;
    }
    // cshow hands the advance to proc instead of moving the origin. It then resets the root font
    // and reselects the font for the next character.
    if (walk.cshow) {
      if (!cshowStep(ip, walk.proc, code, advX, advY, glyphFont->dict, &result)) {
        g->gs().font = walk.rootFont;
        return result;
      }
      // The procedure may have changed the font: the walk's goes on.
      g->gs().font = walk.rootFont;
      font = validateFont(ip, walk.rootFont);
      active = font;
      if (font->error != Error::none || !selectFont(ip, *f, composite ? *chars[i].font : *font, g->gs().ctm, &sel)) {
        failed = true;
        break;
      }
      active = composite ? chars[i].font : font;
      continue;
    }
    // Example: awidthshow with code 32 and ax = 1 gives a space its width, plus ad, plus cd.
    if (walk.displace) advX = moves[i].x, advY = moves[i].y;
    accX += advX;
    accY += advY;
    if (walk.ashow) accX += ad.x, accY += ad.y;
    if (walk.widthshow && code == selected) accX += cd.x, accY += cd.y;
  }
  // Balances the count taken when charpath started.
  if (walk.mode == ShowMode::charpath) --f->noCache;
  if (walk.cshow) {
    g->gs().font = walk.rootFont;
    return result;
  }
  if (failed) {
    // After a failure, the current point moves to the origin reached. The operands go back only
    // when an error is pending and they fit.
    graphics::appendMoveto(*g, {float(accX), float(accY)});
    if (ip.failed() && ip.ostack.depth + n <= ip.ostack.capacity()) restoreOperands(ip, saved, n);
    return result;
  }
  if (widthOnly) {
    // Example: with a CTM scaling by 2, a device total of 20 answers 10.
    const graphics::Point u = graphics::inverseTransformDistance(g->gs().ctm, accX, accY);
    ip.ostack.push(ip.realObj(u.x));
    ip.ostack.push(ip.realObj(u.y));
    return 0;
  }
  // show and charpath leave the current point just past the last glyph.
  if (!graphics::appendMoveto(*g, {float(accX), float(accY)})) ip.raise(Error::limitcheck);
  return 0;
}

}  // namespace fonts
