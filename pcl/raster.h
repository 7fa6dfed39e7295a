// Raster rows as producers send them: unencoded, run-length, TIFF packbits
// or delta from the row before (the seed row).
#pragma once

#include <cstdint>

namespace pcl {

inline constexpr int kRasterModes = 4;

// Decodes the n bytes of one row sent in mode (0..3) into row, which holds
// rowBytes bytes and, for delta-row data, the seed row whose first
// seedBytes bytes are in use (the rest is zero). For modes 0..2 the row is
// replaced. Data that would reach past rowBytes are dropped, and counts
// that promise more bytes than the data hold take what is there. Returns
// the bytes in use afterwards (the rest of the row is zero).
uint32_t decodeRasterRow(int mode, const uint8_t* in, uint32_t n, uint8_t* row, uint32_t rowBytes, uint32_t seedBytes);

}  // namespace pcl
