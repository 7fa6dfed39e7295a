#include "graphics/default_device.h"

namespace graphics {

namespace {

constexpr int kResolution = 300;
// Letter: paper 8.5 × 11 inches, imageable 8.1067 × 10.7867 inches.
constexpr double kPaperWidth = 8.5, kPaperHeight = 11.0;
constexpr double kImageableWidth = 8.1067, kImageableHeight = 10.7867;

int nearest(double v) { return int(v + 0.5); }

}  // namespace

void setDefaultDevice(GState& gs) {
  // Rows are whole 32-bit words with at least 16 pixels of slack; the
  // imageable area is centred on the paper.
  int strideBytes = ((nearest(kImageableWidth * kResolution) + 16) & ~31) / 8;
  int rows = nearest(kImageableHeight * kResolution);
  int xOffset = (nearest(kPaperWidth * kResolution) - strideBytes * 8) / 2;
  int yOffset = (nearest(kPaperHeight * kResolution) - rows) / 2;
  float scale = float(kResolution) / 72.0f;
  gs.defaultMatrix = {scale, 0, 0, -scale, float(-xOffset), float(yOffset + rows)};
  gs.deviceWidth = uint16_t(strideBytes * 8);
  gs.deviceHeight = uint16_t(rows);
  gs.deviceClip = {(gs.deviceWidth - 1) * 65536, (gs.deviceHeight - 1) * 65536, 0, 0};
  gs.savedXRes = gs.savedYRes = kResolution;
  gs.savedFineRes = 0;
  gs.frameDevice = 1;
  gs.deviceInstalled = 1;
}

}  // namespace graphics
