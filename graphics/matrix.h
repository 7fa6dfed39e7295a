// Transformation matrices [a b c d tx ty] and their arithmetic, every
// stored entry under the overflow rule.
#pragma once

#include "core/interp.h"

namespace graphics {

struct Matrix {
  float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
};

struct Point {
  float x = 0, y = 0;
};

Point transformPoint(const Matrix& m, double x, double y);
Point transformDistance(const Matrix& m, double dx, double dy);
Point inverseTransformPoint(const Matrix& m, double x, double y);
Point inverseTransformDistance(const Matrix& m, double dx, double dy);

// m1 · m2 in the PostScript sense: first m1, then m2.
Matrix multiply(const Matrix& m1, const Matrix& m2);
Matrix invert(const Matrix& m);
// The CTM changes of translate, scale and rotate (new transformation first).
void translateBy(Matrix& m, double tx, double ty);
void scaleBy(Matrix& m, double sx, double sy);
void rotateBy(Matrix& m, double degrees);
Matrix rotation(double degrees);

// Matrix operands of operators. readMatrix checks length (rangecheck),
// access (invalidaccess) and element types (typecheck); checkFillable checks
// length and that the array may be written; writeMatrix stores six reals.
// Each returns false with the error raised.
bool readMatrix(core::Interp& ip, const core::Object& array, Matrix* out);
bool checkFillable(core::Interp& ip, const core::Object& array);
bool writeMatrix(core::Interp& ip, const core::Object& array, const Matrix& m);

}  // namespace graphics
