/*
 * Holds the printer settings' built-in persistent image, plus lookups keyed by page type: paper
 * size in inches, status code, margin limits and the default halftone frequency. Settings reloads
 * the image at construction, and reloadPersistent reloads it after each job.
 * limitMarginAdjustments reads paper sizes through the device link, or from the page table when no
 * link is set.
 */
#include "env/settings.h"

#include <algorithm>
#include <cstring>

namespace env {

namespace {

constexpr std::pair<float, float> kPaperInches[24] = {
    {8.5f, 11.0f},  {8.5f, 11.0f},    {8.268f, 11.693f}, {8.268f, 11.693f},  {7.165f, 10.118f},
    {8.5f, 11.0f},  {8.5f, 14.0f},    {11.0f, 17.0f},    {11.693f, 16.535f}, {10.118f, 14.331f},
    {11.0f, 8.5f},  {11.0f, 8.5f},    {11.693f, 8.268f}, {11.693f, 8.268f},  {10.118f, 7.165f},
    {3.875f, 7.5f}, {7.25f, 10.5f},   {5.5f, 8.5f},      {5.827f, 8.268f},   {16.54f, 23.39f},
    {17.0f, 22.0f}, {14.875f, 11.0f}, {4.125f, 9.5f},    {4.3307f, 8.6614f}};

constexpr int kStatusCodes[24] = {8, 0, 2, 0, 18, 0, 24, 20, 6, 10, 8, 8, 2, 2, 18, 2, 2, 2, 2, 8, 2, 18, 18, 18};

std::array<uint8_t, kPersistentSize> makeImage() {
  std::array<uint8_t, kPersistentSize> b{};
  // Values are copied in the host's byte order, and bytes not written here stay zero.
  auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
  put32(persistent::kManualFeedTimeout, 60);
  put32(persistent::kJobTimeout, 0);
  b[persistent::kScratch] = 1;
  b[persistent::kScratch + 2] = 100;
  b[persistent::kScratch + 5] = 0xD0;
  b[persistent::kScratch + 6] = 0x07;
  put32(persistent::kWaitTimeout, 30);
  b[persistent::kPageType] = 0;
  return b;
}

// Keeps v within half the paper dimension and then within ±4 inches. For example, 5.0 on 8.5-inch
// paper gives half 4.25, which is then clamped to 4.0.
float limit(float v, float half) {
  if (v >= 0 && v > half) v = half;
  if (v < 0 && v < -half) v = -half;
  return std::clamp(v, -4.0f, 4.0f);
}

}  // namespace

Settings::Settings() {
  // Set before the first reload so the margin limits have paper sizes before the page device
  // installs its own.
  device.paperInches = pageTableInches;
  reloadPersistent();
}

const std::array<uint8_t, kPersistentSize>& Settings::builtInImage() {
  // Built once, on the first call.
  static const std::array<uint8_t, kPersistentSize> image = makeImage();
  return image;
}

void Settings::reloadPersistent() {
  block = builtInImage();
  debugSwitch = 0;
}

uint32_t Settings::block32(size_t offset) const {
  uint32_t v = 0;
  // An offset without four bytes left reads 0; setBlock32 likewise ignores such an offset.
  if (offset + 4 <= block.size()) std::memcpy(&v, &block[offset], 4);
  return v;
}

void Settings::setBlock32(size_t offset, uint32_t v) {
  if (offset + 4 <= block.size()) std::memcpy(&block[offset], &v, 4);
}

std::pair<float, float> pageTableInches(int pageType) {
  if (pageType < 0 || pageType >= 24) return {0.0f, 0.0f};
  return kPaperInches[pageType];
}

void limitMarginAdjustments(Settings& s) {
  // Only page types 0..23 are limited; the entries from 24 up to the end of the 32-entry tables
  // are left as they are.
  for (int t = 0; t < 24; ++t) {
    auto [w, h] = s.device.paperInches ? s.device.paperInches(t) : pageTableInches(t);
    s.marginX[size_t(t)] = limit(s.marginX[size_t(t)], w / 2);
    s.marginY[size_t(t)] = limit(s.marginY[size_t(t)], h / 2);
  }
}

float printerDefaultFrequency(const Settings& s) {
  int engine = s.device.engineCode();
  // Engines 0 (not yet known) and 5 get 85 at any resolution. Otherwise the x resolution decides:
  // 1200 gives 85, 1000 gives 70, and any other value, such as the default 300, gives 60.
  if (engine == 0 || engine == 5) return 85.0f;
  int xres = s.device.currentResolution().first;
  return xres == 1200 ? 85.0f : xres == 1000 ? 70.0f : 60.0f;
}

int printerStatusCode(int paperType) {
  // An out-of-range paper type, such as the -1 for an unreadable type, is answered as type 1.
  if (paperType < 0 || paperType >= 24) paperType = 1;
  return kStatusCodes[paperType];
}

}  // namespace env
