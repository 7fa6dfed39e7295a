// Enhanced-resolution rendering: on engines whose horizontal resolution is
// finer than their vertical one (PageDevice::fineRes), solid black and solid
// white paint goes through this row-by-row scan converter before the general
// one. Where an edge crosses a row at a shallow angle it sets a proportion of
// the pixels along the edge, taken from a density curve tuned per engine, so
// that the fine horizontal pitch shows the edge's position within the row.
// Thin lines get one- or two-pixel renderings of their own, thin filled
// rectangles are drawn as such lines, and small glyphs get a pass that keeps
// thin horizontal features from vanishing.
//
// Every entry either paints and returns true (accepted), or returns false
// (declined) and the caller paints with the general method.
#pragma once

#include <cstdint>

#include "core/interp.h"
#include "graphics/matrix.h"
#include "graphics/raster.h"
#include "graphics/scan.h"

namespace graphics::enhanced {

// Where an entry paints.
enum class Target : uint8_t { page = 1, characterCache = 2 };

// What a stroke piece is: a joint polygon painted white and less than two
// rows high is left to the general method.
enum class PieceKind : uint8_t { segment, join, dot };

// Who draws a line: the thin-line stroker (mode 1) or the rectangle
// shortcut of the fill entry (mode 0).
enum class LineMode : uint8_t { shortcut = 0, thinLine = 1 };

// True while the page device's resolution is anisotropic and fine across
// (the renderer is offered fills, pieces and lines only then).
bool active(core::Interp& ip);

// The engine code the tuning tables are chosen by: the printer model's (0
// while it names none), unless the environment variable QV_ENGINE_CODE
// forces one (debugging, tests).
int engineCode(core::Interp& ip);

// Derives the tuning parameters and the tables for black paint and lines
// from the engine code and the resolution. Run at start-up and whenever the
// resolution is set.
void setUp(core::Interp& ip);

// fill/eofill of the current path. Declines (false) for pattern paint, a
// non-rectangular clip, small or degenerate paths and Type 3 glyphs.
bool fill(core::Interp& ip, FillRule rule, Target target);

// One polygon of the general stroker (device points; closed implicitly),
// filled with the non-zero rule.
bool strokePiece(core::Interp& ip, const Point* points, int count, Target target, PieceKind kind);

// One line in 16.16 device units. The thin-line stroker's lines are drawn
// by the line routines when the pen is thin enough, else as the pen's
// rectangle; shortcut lines always by the line routines. False (declined,
// nothing drawn) when the destination cannot be set up, e.g. pattern paint.
bool line(core::Interp& ip, int32_t x0, int32_t y0, int32_t x1, int32_t y1, LineMode mode);

// Thin-feature request of the character machinery for a small glyph; it
// has effect only while a show operator runs.
void setThinFeature(core::Interp& ip, bool on);

// The character machinery lends the bitmap of the glyph it builds (the
// character-cache destination); null when there is none.
void useCacheBitmap(core::Interp& ip, const raster::Bitmap* bitmap);

}  // namespace graphics::enhanced
