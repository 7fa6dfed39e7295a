/*
 * Draws a procedure into a bitmap of its own and later paints the result through the page clip.
 * drawPicture runs the procedure twice through drawOnto, once onto a bitmap filled with 0 bits and
 * once onto one filled with 1 bits. Each run happens inside a pushed graphics level that is
 * pointed at the picture and restored afterwards. placePicture then paints the pixels found black
 * in gray 0 and the rest that were painted in gray 1, through placeBits.
 */
#include "graphics/offscreen.h"

#include "graphics/fill.h"
#include "graphics/halftone.h"
#include "graphics/ops.h"

namespace graphics {

using core::Error;
using core::Interp;

namespace {

// The page bitmap is read before the push so it can be put back before grestore. Draw's error is
// held aside while grestore runs and then raised again, so the level is popped even when draw
// failed.
bool drawOnto(Interp& ip, Graphics& g, const Matrix& ctm, int32_t x, int32_t y, Bits* bits,
              const std::function<bool(int* result)>& draw, int* result, bool inBlack) {
  const raster::Bitmap page = pageBitmap(g);
  if (!pushLevel(ip, g, kPushedByGsave)) return false;
  GState& gs = g.gs();
  usePageBitmap(g, bits->bitmap());
  gs.deviceWidth = uint16_t(bits->width);
  gs.deviceHeight = uint16_t(bits->height);
  // Clip limits are scaled by 65536, so a picture 100 pixels wide gives 99 × 65536.
  gs.deviceClip = {(bits->width - 1) * 65536, (bits->height - 1) * 65536, 0, 0};
  // Not a frame of the page device: a grestore inside draw must not bring
  // the page's frame back, nor erasepage clear the page.
  gs.frameDevice = 0;
  bool ok = initClip(ip, g);
  gs.ctm = ctm;
  // Moving the CTM by −x, −y puts device pixel (x, y) at picture pixel (0, 0).
  gs.ctm.tx -= float(x);
  gs.ctm.ty -= float(y);
  if (inBlack) {
    gs.colourSpace = gs.colourPattern = core::makeNull();
    gs.colourFamily = 0;
    gs.colourCount = 1;
    gs.colourValues.fill(0.0f);
    gs.gray = 0.0f;
  }
  rebuildGrayPattern(g);
  ok = ok && draw(result);
  usePageBitmap(g, page);
  const Error failed = ip.error;
  ip.error = Error::none;
  op_grestore(ip, 0);
  if (failed != Error::none) ip.raise(failed);
  return ok && !ip.failed();
}

}  // namespace

bool drawPicture(Interp& ip, Graphics& g, const Matrix& ctm, int32_t x, int32_t y, int32_t width, int32_t height,
                 const std::function<bool(int* result)>& draw, Picture* out, int* result, bool inBlack) {
  // The limit of 0xFFFF keeps the sizes within the uint16_t device width and height.
  if (width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF) return ip.raise(Error::limitcheck), false;
  out->black.allocate(width, height, 0u);
  out->painted.allocate(width, height, ~0u);
  if (!drawOnto(ip, g, ctm, x, y, &out->black, draw, result, inBlack) ||
      !drawOnto(ip, g, ctm, x, y, &out->painted, draw, result, inBlack))
    return false;
  // Painted: black on white, or anything but black on black.
  const uint32_t lastWord = (width & 31) ? (1u << (width & 31)) - 1 : ~0u;
  // lastWord clears the padding bits past the width that ~p would set. For example, width 70
  // leaves 70 & 31 = 6 bits, so the mask is 0x3F.
  for (int32_t r = 0; r < height; ++r) {
    uint32_t* p = out->painted.row(r);
    const uint32_t* b = out->black.row(r);
    for (int32_t k = 0; k < out->painted.stride; ++k) p[k] = b[k] | ~p[k];
    p[out->painted.stride - 1] &= lastWord;
  }
  return true;
}

void placeBits(Graphics& g, const Bits& bits, int32_t x, int32_t y, float gray) {
  GState& gs = g.gs();
  const float before = gs.gray;
  if (gs.gray != gray) {
    gs.gray = gray;
    rebuildGrayPattern(g);
  }
  placeMask(g, bits.mask(), x, y);
  if (gs.gray != before) {
    gs.gray = before;
    rebuildGrayPattern(g);
  }
}

void placePicture(Graphics& g, const Picture& picture, int32_t x, int32_t y) {
  Bits white = picture.painted;
  for (size_t k = 0; k < white.words.size(); ++k) white.words[k] &= ~picture.black.words[k];
  placeBits(g, picture.black, x, y, 0.0f);
  placeBits(g, white, x, y, 1.0f);
}

}  // namespace graphics
