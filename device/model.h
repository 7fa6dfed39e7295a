// The printer model as the page device sees it: which resolutions the
// engine accepts and the engine code that tunes the screens. The page
// output installs the model of the installed printer when it starts
// (device/output.h, modelSetup); an interpreter without page output (the
// fuzzer, the benchmarks) keeps the default model below (the pairs of a
// 600-dpi engine, with 300 × 300 as the resolution at start-up).
#pragma once

#include <array>
#include <cstdint>

namespace device {

struct Resolution {
  int x = 300, y = 300;
  bool operator==(const Resolution&) const = default;
};

struct PrinterModel {
  int engineCode = 0;  // 0: not yet known
  Resolution defaultResolution{300, 300};
  std::array<Resolution, 4> allowed{};  // highest pair first
  int allowedCount = 0;
};

inline constexpr PrinterModel kDefaultModel{0, {300, 300}, {{{600, 600}, {300, 300}}}, 2};

// The resolution rule of the models: an allowed pair stays; otherwise the
// lowest pair when the highest is finer in x but the request is coarser in
// y, else the highest pair.
inline Resolution applyModelRule(const PrinterModel& m, Resolution want) {
  if (m.allowedCount == 0) return want;
  for (int i = 0; i < m.allowedCount; ++i)
    if (m.allowed[size_t(i)] == want) return want;
  const Resolution high = m.allowed[0];
  if (high.x > want.x && want.y < high.y) return m.allowed[size_t(m.allowedCount - 1)];
  return high;
}

}  // namespace device
