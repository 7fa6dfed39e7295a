// Raster graphics: the commands that start and end a picture, say how its
// rows are encoded and how large the source is, and the rows themselves,
// decoded into the seed row and painted at the cursor.
#include "pcl/raster.h"

#include <algorithm>
#include <cstring>

#include "pcl/internal.h"

namespace pcl {

uint32_t decodeRasterRow(int mode, const uint8_t* in, uint32_t n, uint8_t* row, uint32_t rowBytes, uint32_t seedBytes) {
  seedBytes = std::min(seedBytes, rowBytes);
  if (mode == 3) {
    // Each command byte: bytes to replace (top 3 bits, + 1) and the offset
    // from the end of the last replacement (low 5 bits; 31 continues in
    // the following bytes while they are 255).
    uint32_t pos = 0, used = seedBytes, i = 0;
    while (i < n) {
      const uint8_t command = in[i++];
      const uint32_t count = (command >> 5) + 1u;
      uint32_t offset = command & 31u;
      if (offset == 31) {
        while (i < n) {
          const uint8_t more = in[i++];
          offset += more;
          if (more != 255) break;
        }
      }
      pos = uint32_t(std::min<uint64_t>(uint64_t(pos) + offset, rowBytes));
      for (uint32_t k = 0; k < count && i < n; ++k, ++i) {
        if (pos < rowBytes) {
          row[pos++] = in[i];
          used = std::max(used, pos);
        }
      }
    }
    return used;
  }
  std::memset(row, 0, seedBytes);
  uint32_t out = 0;
  if (mode == 0) {
    out = std::min(n, rowBytes);
    std::memcpy(row, in, out);
    return out;
  }
  uint32_t i = 0;
  if (mode == 1) {
    // Pairs: a repeat count (one more than given) and the byte.
    for (; i + 1 < n && out < rowBytes; i += 2) {
      const uint32_t repeat = std::min<uint32_t>(uint32_t(in[i]) + 1, rowBytes - out);
      std::memset(row + out, in[i + 1], repeat);
      out += repeat;
    }
    return out;
  }
  if (mode == 2) {
    while (i < n && out < rowBytes) {
      const int8_t control = int8_t(in[i++]);
      if (control >= 0) {
        const uint32_t literal = std::min({uint32_t(control) + 1, n - i, rowBytes - out});
        std::memcpy(row + out, in + i, literal);
        out += literal;
        i += uint32_t(control) + 1;  // past the end ends the loop
      } else if (control != -128) {
        if (i >= n) break;
        const uint32_t repeat = std::min<uint32_t>(uint32_t(1 - control), rowBytes - out);
        std::memset(row + out, in[i++], repeat);
        out += repeat;
      }
    }
    return out;
  }
  return 0;
}

namespace {

int rasterScale(const Emulation& e) { return int(e.current.rasterResolution) + 1; }

// The bytes a row may fill: the source width when one is given, else the
// widest page.
uint32_t rowCapacity(const Raster& r) {
  if (r.sourceWidth == 0) return kRasterRowBytes;
  return std::min<uint32_t>((r.sourceWidth + 7) / 8, kRasterRowBytes);
}

void clearSeed(Raster& r) {
  std::memset(r.seed.data(), 0, r.seedBytes);
  r.seedBytes = 0;
}

void startRaster(Emulation& e, bool atCursor) {
  Raster& r = e.raster;
  r.active = true;
  r.left = atCursor ? e.x / kUnitsPerDot : 0;
  r.rowsDone = 0;
  clearSeed(r);
}

void nextRow(Emulation& e, int64_t rows) { moveVertical(e, int64_t(e.y) + rows * rasterScale(e) * kUnitsPerDot); }

}  // namespace

void resetRaster(Emulation& e) {
  Raster& r = e.raster;
  clearSeed(r);
  r = Raster{};
}

void rasterCommand(Emulation& e, uint8_t group, uint8_t letter, const Value& v) {
  Raster& r = e.raster;
  const int n = v.integer();
  if (group == 'r') {
    switch (letter) {
      case 'A': startRaster(e, n != 0); break;
      case 'B': r.active = false; break;
      case 'C':
        r.active = false;
        r.compression = 0;
        break;
      // The source's size and presentation hold for the next picture.
      case 'S':
        if (!r.active && !v.negative) r.sourceWidth = uint32_t(v.whole);
        break;
      case 'T':
        if (!r.active && !v.negative) r.sourceHeight = uint32_t(v.whole);
        break;
      case 'F':
        if (!r.active && (n == 0 || n == 3)) r.presentation = uint8_t(n);
        break;
      default: break;
    }
    return;
  }
  // group 'b'
  switch (letter) {
    case 'M':
      if (n >= 0 && n < kRasterModes) r.compression = uint8_t(n);
      break;
    case 'Y':
      // Rows skipped downward; the seed row starts again from blank.
      if (!r.active) startRaster(e, false);
      clearSeed(r);
      if (!v.negative) nextRow(e, v.whole);
      break;
    case 'W':
      if (!r.active) startRaster(e, false);
      if (v.whole == 0) {
        rasterRowData(e, nullptr, 0);
      } else {
        e.parser.dataLeft = uint32_t(v.whole);
        e.parser.dataKind = kDataRaster;
        e.parser.data.clear();
      }
      break;
    default: break;
  }
}

void rasterRowData(Emulation& e, const uint8_t* data, uint32_t n) {
  Raster& r = e.raster;
  // Rows past the source height are read and dropped.
  if (r.sourceHeight && r.rowsDone >= r.sourceHeight) return;
  ++r.rowsDone;
  const uint32_t capacity = rowCapacity(r);
  if (n == 0 && r.compression != 3) {
    clearSeed(r);  // a blank row
  } else if (n > 0) {
    r.seedBytes = decodeRasterRow(r.compression, data, n, r.seed.data(), capacity, r.seedBytes);
  }
  // (An empty delta row repeats the seed row.)
  if (r.sourceWidth && r.seedBytes * 8 > r.sourceWidth && r.seedBytes == (r.sourceWidth + 7) / 8)
    r.seed[r.seedBytes - 1] &= uint8_t(0xFF00 >> (r.sourceWidth % 8));
  if (r.seedBytes > 0) rasterRow(e, r.left, e.y / kUnitsPerDot, r.seed.data(), r.seedBytes, rasterScale(e));
  nextRow(e, 1);
}

}  // namespace pcl
