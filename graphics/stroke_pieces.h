// What the general stroker hands on: convex polygons (segment pieces,
// joins, caps) and round dots, in device space. Painting rasterises each
// one through the clip region; strokepath collects them as subpaths.
#pragma once

#include <cstdint>

#include "core/interp.h"
#include "graphics/gstate.h"
#include "graphics/stroke.h"

namespace graphics {

enum class PieceKind : uint8_t { segment, join, cap };

// A receiver of pieces. Each call returns false to stop the stroke (the
// error, if any, is raised by the receiver).
struct PieceSink {
  void* context = nullptr;
  bool (*polygon)(void* context, const Point* points, int count, PieceKind kind) = nullptr;
  bool (*dot)(void* context, Point centre, PieceKind kind) = nullptr;
  // A region of device space outside which nothing shows (painting); pieces
  // wholly outside it may be left out. Unbounded for strokepath.
  bool bounded = false;
  double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
};

// Painting receiver: rasterises into a target through the clip region.
struct PiecePainter {
  core::Interp* ip = nullptr;
  Graphics* g = nullptr;
  Pen* pen = nullptr;
  StrokeTarget target;
  bool enhanced = false;  // the fine-resolution renderer is offered every piece first
};
PieceSink painterSink(PiecePainter& painter);

// Zero-width trapezoid of the thin-line method from (x0, y0) to (x1, y1)
// in 16.16, through the clip region into the target (or to the
// fine-resolution line entry). False when that entry raised an error.
bool paintThinLine(PiecePainter& painter, int32_t x0, int32_t y0, int32_t x1, int32_t y1);

// The fine-resolution renderer's entries as the stroker calls them; each
// returns true when the renderer painted (accepted).
bool offerPieceToEnhanced(core::Interp& ip, const Point* points, int count, PieceKind kind, bool dot);
bool offerLineToEnhanced(core::Interp& ip, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
bool enhancedActive(core::Interp& ip);
// The engine code of the printer (0 while none is known).
int strokeEngineCode(core::Interp& ip);

}  // namespace graphics

namespace graphics {

// Dash steps one stroke may take before it gives up with limitcheck (a
// fine pattern over a long visible path; unresolvably fine patterns are
// skipped by arithmetic and cost nothing).
inline constexpr uint64_t kMaxDashSteps = uint64_t(1) << 22;

// The general method: every subpath of the current path (flattened at the
// pen's flatness) becomes pieces for the sink. False when the sink stopped
// or the pool ran out while flattening (limitcheck raised).
bool strokeGeneral(core::Interp& ip, Graphics& g, Pen& pen, const PieceSink& sink);

// The thin-line method: every segment (or dash piece) becomes a zero-width
// trapezoid, with no joins and no caps.
bool strokeThin(core::Interp& ip, Graphics& g, Pen& pen, PiecePainter& painter);

// The parameter range [t0, t1] of the line from (x, y) along (dx, dy),
// t in 0..1, that lies inside the box (Liang-Barsky); false when none does.
bool lineInBox(double x, double y, double dx, double dy, double xmin, double ymin, double xmax, double ymax, double* t0,
               double* t1);

}  // namespace graphics
