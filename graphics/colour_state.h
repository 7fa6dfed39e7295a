// What colour painting keeps besides the graphics-state records: the
// transfer tables, the threshold pool of the halftone screens, the cache of
// gray-pattern tiles, the paint selector and the 8 × 8 pattern tile. One
// record per graphics record, so every interpreter has its own.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace graphics {

inline constexpr int kTransferTables = 8;
inline constexpr uint16_t kTransferOne = 16384;  // 1.0 (white) in the transfer tables
inline constexpr int kThresholdPoolSize = 28000;
inline constexpr int kTileBuckets = 64;
inline constexpr int kTileSlots = 256;
inline constexpr int kTileAreaBytes = 16384;
inline constexpr int kFallbackTileBytes = 11264;   // a 512 × 176 tile
inline constexpr uint16_t kNoScreen = 0xFFFF;      // halftone slot: screen rebuilt, no pattern yet
inline constexpr uint16_t kStalePattern = 0xFFFE;  // halftone slot: pattern belongs to another level
inline constexpr int kPatternMaxWidth = 320, kPatternMaxHeight = 32;

// The halftone cell a level built (kept in its GState).
struct HalftoneCell {
  uint16_t builtHere = 0;  // this level owns the threshold block at start
  int16_t start = 0;       // offset of the block in the threshold pool
  int16_t a = 0, b = 0;    // cell vector along the screen angle (pixels)
  int16_t c = 0, d = 0;    // second cell vector
  int16_t w = 0, h = 0;    // brick that tiles the plane
  int16_t rw = 0, rh = 0;  // repeat tile (whole bricks, no shift)
  int16_t n = 0;           // pixels in one cell: distinct thresholds
};

// Paint selector kinds, as the span writers' paint modes are derived.
enum class PaintKind : uint8_t { white = 0, pattern = 7, black = 0xFF };

struct TileDescriptor {
  uint16_t level = 0;   // white pixels per cell
  uint32_t offset = 0;  // bytes into the tile area
  int16_t next = -1;    // next descriptor of the bucket
};

struct ColourState {
  std::array<std::array<uint16_t, 256>, kTransferTables> transfer{};  // 16384 = white
  std::array<uint16_t, kThresholdPoolSize> thresholds{};              // ranks of every level's brick
  int32_t nextThreshold = 0;                                          // first free entry of the pool
  int xRes = 300, yRes = 300;                                         // resolution the screens are built for

  // Gray-pattern tiles by level, emptied at every new screen.
  std::array<int16_t, kTileBuckets> bucketFirst{}, bucketLast{};
  std::array<TileDescriptor, kTileSlots> tiles{};
  int tilesUsed = 0, tileCapacity = 0;
  uint32_t tileBytes = 0;  // one tile: whole-word rows × rh
  alignas(4) std::array<uint8_t, kTileAreaBytes> tileArea{};
  alignas(4) std::array<uint8_t, kFallbackTileBytes> fallback{};

  // The paint selector: what the span writers paint with.
  PaintKind paint = PaintKind::black;
  const uint8_t* tile = nullptr;           // current gray-pattern tile
  uint16_t tileWidth = 0, tileHeight = 0;  // rw × rh
  // The tile widened to a whole number of 32-bit words per row, as the span
  // writers repeat it; rebuilt when the tile changes.
  std::vector<uint32_t> strip;
  int32_t stripWords = 0;
  const uint8_t* stripOf = nullptr;
  uint16_t stripLevel = 0xFFFF;

  // setpattern and patfill.
  std::array<uint32_t, kPatternMaxHeight*(kPatternMaxWidth / 32)> pattern{};
  uint16_t patternWidth = 0, patternHeight = 0;
  uint8_t patternMode = 0;  // 0 off, 1 over a background, 2 over white
};

}  // namespace graphics
