// The 24 page types the interpreter knows and the page arrays computed from
// them at a resolution: where the imageable area of each paper lies in
// pixels, and the default matrix that maps it.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "graphics/matrix.h"

namespace device {

inline constexpr int kPageTypes = 24;

// Sizes in inches, single precision as the table was written.
struct PageSize {
  std::string_view name;
  float paperWidth, paperHeight;
  float imageWidth, imageHeight;
};

inline constexpr std::array<PageSize, kPageTypes> kPageTable{{
    {"letter", 8.5f, 11.0f, 8.1067f, 10.7867f},
    {"lettersmall", 8.5f, 11.0f, 7.68f, 10.16f},
    {"a4", 8.268f, 11.693f, 7.84f, 11.44f},
    {"a4small", 8.268f, 11.693f, 7.52f, 10.85f},
    {"b5", 7.165f, 10.118f, 6.6667f, 9.8133f},
    {"note", 8.5f, 11.0f, 8.0f, 10.78f},
    {"legal", 8.5f, 14.0f, 8.1067f, 13.7867f},
    {"tabloid", 11.0f, 17.0f, 10.583f, 16.5f},
    {"a3", 11.693f, 16.535f, 11.193f, 15.9794f},
    {"b4", 10.118f, 14.331f, 9.8133f, 13.831f},
    {"letter_lef", 11.0f, 8.5f, 10.7867f, 8.1067f},
    {"lettersmall_lef", 11.0f, 8.5f, 10.16f, 7.68f},
    {"a4_lef", 11.693f, 8.268f, 11.44f, 7.84f},
    {"a4small_lef", 11.693f, 8.268f, 10.85f, 7.52f},
    {"b5_lef", 10.118f, 7.165f, 9.8133f, 6.6667f},
    {"monenvelop", 3.875f, 7.5f, 3.625f, 7.1389f},
    {"executivesize", 7.25f, 10.5f, 6.7639f, 10.0417f},
    {"statement", 5.5f, 8.5f, 5.25f, 8.25f},
    {"a5", 5.827f, 8.268f, 5.535f, 7.937f},
    {"a2", 16.54f, 23.39f, 16.04f, 22.89f},
    {"c_size", 17.0f, 22.0f, 15.73f, 21.5f},
    {"fanfold", 14.875f, 11.0f, 14.375f, 10.5f},
    {"com10envelope", 4.125f, 9.5f, 3.8333f, 9.1f},
    {"dlenvelope", 4.3307f, 8.6614f, 4.2323f, 8.563f},
}};

// Types 10..14 are the long-edge-feed forms of types 0..4.
inline constexpr bool isLongEdgeFeed(int type) { return type >= 10 && type <= 14; }

// The six integers of a page array.
struct PageArray {
  int32_t xMargin = 0, yMargin = 0;  // added to the margins by the device procedure
  int32_t widthBytes = 0;            // row stride of the bitmap
  int32_t rows = 0;
  int32_t xOffset = 0, yOffset = 0;  // imageable area within the paper, in pixels
  std::array<int32_t, 6> elements() const { return {xMargin, yMargin, widthBytes, rows, xOffset, yOffset}; }
};

PageArray pageArray(int type, int xres, int yres);

// The bytes of the largest page bitmap of the table at a resolution: a frame
// buffer this large holds every page type whole.
uint64_t largestPageBytes(int xres, int yres);

// The default matrix of a page type: y grows downward from the top of the
// imageable area; long-edge-feed pages are turned a quarter.
graphics::Matrix pageMatrix(int type, const PageArray& a, int xres, int yres);

// The paper class the page output reads for a page type.
int paperClass(int type);

}  // namespace device
