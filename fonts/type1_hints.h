// Type 1 hinting: stem hints and blue zones turned into a piecewise-linear
// map per axis from character space to device pixels, and the orientation
// class that decides which axes are hinted.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "fonts/font_state.h"
#include "graphics/matrix.h"

namespace fonts::type1 {

class Hints {
 public:
  static constexpr int kBreakpoints = 100;

  // Sets up for a glyph-to-device matrix and the font's parameters.
  void setUp(const graphics::Matrix& m, const Type1Params& p, bool hinting);
  void reset();  // empties both tables (seac, hint replacement)
  // dotsection in the unequal-resolution mode: hinting on or off for the
  // rest of the glyph (the stems given so far are kept either way).
  void toggleHinting();
  void vstem(double x, double dx);
  void hstem(double y, double dy);
  void vstem3(const double* v);
  void hstem3(const double* v);
  // Character point to device pixels.
  graphics::Point transform(double x, double y);
  int orientation() const { return class_; }
  double xScale() const { return xs_; }
  double yScale() const { return ys_; }
  double sbx = 0, sby = 0;  // side-bearing point, added to the stems

 private:
  struct Axis {
    int n = 0;
    std::array<double, kBreakpoints> chr{}, dev{}, scale{}, offset{};
    bool has(double c) const;
    void add(double c, double d);
    void finish(double s, double lo, double hi);
    double map(double v) const;
  };
  double width(double w, double s, const std::vector<double>& snaps, double stdw) const;
  void stem3(Axis& axis, double s, const double* v, double side, bool vertical);

  graphics::Matrix m_, raw_;  // insignificant elements cleared; as given
  const Type1Params* p_ = nullptr;
  int class_ = 8, natural_ = 8;  // in use; what the matrix gives with hinting on
  bool hinting_ = true;
  double xs_ = 0, ys_ = 0;
  bool suppress_ = false;
  bool dirty_ = true;
  Axis x_, y_;
};

}  // namespace fonts::type1
