// The show walk: one loop over the bytes of a string for show, ashow,
// widthshow, awidthshow, kshow, stringwidth and charpath, and the glyph
// under construction that the glyph sources fill in through char_build.h.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/interp.h"
#include "fonts/char_build.h"
#include "fonts/font_state.h"
#include "graphics/glyph_scan.h"
#include "graphics/raster.h"

namespace fonts {

enum class ShowMode : uint8_t { paint = 1, charpath = 2, width = 3 };

inline constexpr size_t kOutlineLimit = 200000;  // points of one glyph's outline

struct OutlinePoint {
  float x = 0, y = 0;
  uint8_t kind = graphics::kGlyphMove;
};

struct ShowBuild {
  ShowBuild* outer = nullptr;
  std::shared_ptr<ActiveFont> font;
  ShowMode mode = ShowMode::paint;
  int fontRecord = -1;
  int64_t cacheIndex = -1;               // glyph index for the cache, -1: never cached
  double accX = 0, accY = 0;             // device position of the glyph origin
  graphics::Matrix F;                    // glyph to device, translation = accumulator
  bool viaBuildChar = false;             // a Type 3 BuildChar is running for it
  core::Object glyphName{};              // for the font's Metrics
  bool metricsSideBearing = false;       // Metrics gave the side bearing: the charstring's is not used
  int32_t shiftPixX = 0, shiftPixY = 0;  // that side bearing in whole device pixels
  bool strokeForm = false;               // charpath: stroked paths join as their outlines
  bool setupDone = false;
  GlyphRoute route = GlyphRoute::skip;
  GlyphTarget target;
  double advX = 0, advY = 0;  // device advance
  bool cacheable = false;
  // The bitmap (cache shape): rows of strideWords words; the glyph origin
  // lies at bitmap pixel corner (originX, originY).
  std::vector<uint32_t> bits;
  int32_t strideWords = 0, widthBits = 0, rows = 0;
  int32_t originX = 0, originY = 0;
  std::vector<OutlinePoint> outline;
  // The page bitmap while a Type 3 glyph paints into the cache bitmap.
  bool pageRedirected = false;
  graphics::raster::Bitmap savedPage;
};

// The font's glyph-to-device matrix check and the device advance of a
// cached glyph are shared with the operators.
struct WalkRequest {
  ShowMode mode = ShowMode::paint;
  bool ashow = false, widthshow = false, kshow = false, strokeForm = false;
  // cshow: for each character, its code and advance go to proc with the
  // font that draws it as the current font; nothing is painted.
  bool cshow = false;
  core::Object rootFont{};  // cshow: the current font, set again after each call
  double ax = 0, ay = 0, cx = 0, cy = 0;
  int code = 0;
  core::Object proc{};
  core::Object string{};
  int operands = 1;  // operands the operator took
  // glyphshow: the one glyph, by name (or CID), instead of the string.
  core::Object glyph{};
  bool byGlyph = false;
  // xshow (1), yshow (2), xyshow (3): the advances in user space replace
  // the glyph widths, one number (or pair) per character.
  int displace = 0;
  std::vector<double> displacements;
};

// Runs the walk; the operands are still on the stack. Returns the
// handler's result.
int runWalk(core::Interp& ip, const WalkRequest& walk);

// The cache-device set-up for setcachedevice (Type 3).
bool setCacheDeviceOp(core::Interp& ip, double wx, double wy, const double* box);
// setcharwidth (Type 3).
bool setCharWidthOp(core::Interp& ip, double wx, double wy);

}  // namespace fonts
