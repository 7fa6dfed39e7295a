// Drawing into a picture of its own instead of the page, and placing the
// picture on the page through the clip.
#pragma once

#include <functional>

#include "core/interp.h"
#include "graphics/bits.h"
#include "graphics/gstate.h"

namespace graphics {

// Runs draw with the page replaced by a width × height picture whose top
// left pixel is device pixel (x, y): the CTM ctm moved to match, the clip the
// picture's bounds, the colour black (or kept when inBlack is false). It runs twice, onto white and onto
// black, so that what it painted is told from what it left alone. False
// with the error raised (draw's handler result in *result).
bool drawPicture(core::Interp& ip, Graphics& g, const Matrix& ctm, int32_t x, int32_t y, int32_t width, int32_t height,
                 const std::function<bool(int* result)>& draw, Picture* out, int* result, bool inBlack = true);

// Paints a picture with its top left pixel at device pixel (x, y) through
// the clip: its black pixels black, the rest it painted white.
void placePicture(Graphics& g, const Picture& picture, int32_t x, int32_t y);

// Paints the 1 bits of a mask at device pixel (x, y) in the given gray,
// through the clip.
void placeBits(Graphics& g, const Bits& bits, int32_t x, int32_t y, float gray);

}  // namespace graphics
