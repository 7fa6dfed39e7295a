// Where the stroker meets the fine-resolution renderer: while the device is
// anisotropic and fine across, every polygon piece and dot and every
// thin-line trapezoid bound for the page is offered to it first.
#include "graphics/enhanced.h"
#include "graphics/stroke_pieces.h"

namespace graphics {

bool enhancedActive(core::Interp& ip) { return enhanced::active(ip); }

int strokeEngineCode(core::Interp& ip) { return enhanced::engineCode(ip); }

bool offerPieceToEnhanced(core::Interp& ip, const Point* points, int count, PieceKind kind, bool dot) {
  const enhanced::PieceKind as = dot                       ? enhanced::PieceKind::dot
                                 : kind == PieceKind::join ? enhanced::PieceKind::join
                                                           : enhanced::PieceKind::segment;
  return enhanced::strokePiece(ip, points, count, enhanced::Target::page, as);
}

bool offerLineToEnhanced(core::Interp& ip, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  return enhanced::line(ip, x0, y0, x1, y1, enhanced::LineMode::thinLine);
}

}  // namespace graphics
