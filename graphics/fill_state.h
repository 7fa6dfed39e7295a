// What painting needs besides the graphics state: the scan converter's
// working tables and the bitmap the page is painted into. One record per
// graphics record, so every interpreter has its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "graphics/matrix.h"
#include "graphics/raster.h"
#include "graphics/scan.h"
#include "graphics/zeroed_words.h"

namespace graphics {

// The default page: letter at 300 dpi, laid out as the page device lays it
// out (2432 × 3236 pixels, 304 bytes a row).
inline constexpr int32_t kDefaultPageWidth = 2432;
inline constexpr int32_t kDefaultPageHeight = 3236;
inline constexpr int32_t kDefaultPageStride = 304;

struct FillState {
  ScanWork scan;               // edge table of the fill or clip that runs
  raster::Bitmap page;         // the page bitmap painted into; lent by the page device
  ZeroedWords defaultPage;     // the page used until a page device lends one
  std::vector<Point> polygon;  // scratch: one subpath cut to the fixed-point range
  // Debug: when the environment variable QV_DUMP_BITMAP names a file at
  // start-up, the page is written there as PBM when a job's outermost save
  // is restored and, for the own page, when the record is dropped; tests
  // look at pixels through it until pages are printed.
  std::string dumpPath;

  FillState() = default;
  FillState(const FillState&) = delete;
  FillState& operator=(const FillState&) = delete;
  ~FillState();
};

}  // namespace graphics
