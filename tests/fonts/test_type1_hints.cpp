// Type 1 hints: orientation classes, blue-zone capture at the two scales.
#include <gtest/gtest.h>

#include <cmath>

#include "fonts/type1_hints.h"

namespace {

using fonts::Type1Params;
using fonts::type1::Hints;

Type1Params params() {
  Type1Params p;
  p.box = {0, -200, 1000, 800};
  p.zones = {{0, -15}, {500, 512}};  // a bottom zone and a top zone at 500 (overshoot 512)
  return p;
}

// The device y of a stem edge at character y after hstem (y, dy).
double placed(double scale, double edge) {
  const Type1Params p = params();
  Hints h;
  h.setUp({float(scale), 0, 0, float(scale), 0, 0}, p, true);
  h.hstem(edge, 30);
  return h.transform(0, edge).y;
}

TEST(Type1Hints, OrientationClasses) {
  const Type1Params p = params();
  struct Case {
    graphics::Matrix m;
    int cls;
  };
  const double s = 0.05;
  const double r = s * std::sqrt(0.5);
  for (const Case& c : {Case{{float(s), 0, 0, float(-s), 0, 0}, 3}, Case{{0, float(s), float(s), 0, 0, 0}, 1},
                        Case{{float(r), float(r), float(-r), float(r), 0, 0}, 8}, Case{{9, 0, 0, 9, 0, 0}, 8}}) {
    Hints h;
    h.setUp(c.m, p, true);
    EXPECT_EQ(h.orientation(), c.cls);
  }
}

TEST(Type1Hints, BlueZonesAtTwoScales) {
  // Suppression on (scale 0.03 <= BlueScale): a captured edge goes to the flat edge.
  EXPECT_NEAR(placed(0.03, 510), std::round(500 * 0.03), 1e-3);
  // Suppression off (0.06): 10 units beyond (0.6 pixel) keeps its own position...
  EXPECT_NEAR(placed(0.06, 510), std::round(510 * 0.06), 1e-3);
  // ...5 units beyond (0.3 pixel) goes to the flat edge.
  EXPECT_NEAR(placed(0.06, 505), std::round(500 * 0.06), 1e-3);
}

TEST(Type1Hints, StemEdgesLandOnWholePixels) {
  const Type1Params p = params();
  Hints h;
  h.setUp({0.037f, 0, 0, 0.037f, 0.25f, 0}, p, true);
  h.vstem(113, 87);
  const double left = h.transform(113, 0).x - 0.25, right = h.transform(200, 0).x - 0.25;
  EXPECT_NEAR(left, std::round(left), 1e-4);
  EXPECT_NEAR(right, std::round(right), 1e-4);
  EXPECT_GE(right - left, 3.0);
}

}  // namespace
