// The row scan converter of the enhanced-resolution renderer. A band of
// device rows is rendered from the straight segments of a path: every
// segment leaves one crossing record in each row it touches, telling where
// it meets the row's top and bottom lines, and each row is then filled from
// its records sorted left to right, keeping winding counts on both lines.
// Where only one line is inside, the pixels are set in proportion to the
// covered part of the row through a density table.
#pragma once

#include <cstdint>
#include <vector>

#include "graphics/enhanced_tables.h"
#include "graphics/raster.h"
#include "graphics/scan.h"

namespace graphics::enhanced {

// A bitmap painted black (set bits) or white (cleared bits); pixels outside
// it are skipped.
struct Canvas {
  raster::Bitmap bitmap;
  bool white = false;

  void pixel(int64_t x, int64_t y) const;
  // Columns x0..x1 (inclusive) of row y.
  void run(int64_t y, int64_t x0, int64_t x1) const;
};

// A straight piece of a path in 16.16 device units, y already shifted so
// that row r covers r .. r + 1.
struct Segment {
  int32_t x0, y0, x1, y1;
};

// Work area of 90000 bytes as 8-byte units: a band of R rows keeps R row
// buckets and (11250 − R) × 8 div 12 crossing records.
inline constexpr int kWorkUnits = 11250;
inline constexpr int kMaxRecords = kWorkUnits * 8 / 12;
inline constexpr int kMaxThinPoints = 2048;

// Crossing record of one segment in one row.
struct Record {
  int16_t topX = 0, bottomX = 0;  // columns where the edge meets the top and bottom line (or its end)
  int16_t slope = 0;              // position change per column, 1/16384 row; ±16383/−16384 for steep edges
  int16_t position = 0;           // shallow: position at the left end (0..16383); steep: middle column
  int16_t middle = 0;             // column where the edge crosses the row's middle
  uint8_t flags = 0;              // kMissTop, kMissBottom, kDownward
  int32_t next = -1;              // next record of the same row (newest first)
};
inline constexpr uint8_t kMissTop = 1, kMissBottom = 2, kDownward = 4;

// A sample point of the thin-feature pass (16.16).
struct ThinPoint {
  int32_t x, y;
};

// Scratch of one band render, kept between fills so that nothing is
// allocated per fill.
struct BandWork {
  std::vector<Record> records;
  std::vector<Record> sorted;
  std::vector<int32_t> heads, counts;
  int used = 0;             // records built for the band
  int64_t accumulator = 0;  // the dither accumulator, carried from row to row
  std::vector<ThinPoint> thin;
  bool thinOverflow = false;
};

// What a band render needs besides the segments.
struct BandJob {
  Canvas canvas;
  FillRule rule = FillRule::nonzero;
  bool showMode = false;           // glyph rows: no dithered gaps, no flat-run seeding
  const Table* density = nullptr;  // D for the paint
  bool flatIdentity = false;       // gaps and flat records use the identity (engine code 0)
  int32_t threshold = 13107;       // H
};

// Adds the crossing records of a segment to the rows first..last.
// False when they do not fit in the capacity.
bool addRecords(BandWork& w, const Segment& s, int first, int last, int capacity, int32_t threshold);

// Renders rows first..last, halving the band when its records do not fit.
// False when a band of fewer than 6 rows still does not fit: the rows from
// there on are left unpainted (the caller hands the path to the general
// renderer, which paints it whole).
bool renderBand(BandWork& w, const BandJob& job, const std::vector<Segment>& segments, int first, int last);

// Records the thin-feature samples of a segment (column centres it spans).
void sampleThin(BandWork& w, const Segment& s);
// Paints a pixel between each pair of close crossings in a column, so that
// thin horizontal strokes of small glyphs do not vanish.
void thinFeaturePass(BandWork& w, const Canvas& canvas);

}  // namespace graphics::enhanced
