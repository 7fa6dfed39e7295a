// Where the stroker meets the fine-resolution renderer: while the device is
// anisotropic and fine across, every polygon piece and dot and every
// thin-line trapezoid is offered to it first.
#include "device/page_device.h"
#include "graphics/stroke_pieces.h"

namespace graphics {

bool enhancedActive(core::Interp& ip) {
  const device::PageDevice* dev = device::deviceOf(ip);
  return dev && dev->fineRes != 0;
}

// ENHANCED-RESOLUTION CALL SITE: until the fine-resolution renderer is
// built, both offers are declined and the general rasteriser paints.
bool offerPieceToEnhanced(core::Interp&, const Point*, int, PieceKind, bool) { return false; }
bool offerLineToEnhanced(core::Interp&, int32_t, int32_t, int32_t, int32_t) { return false; }

}  // namespace graphics
