// Matrix arithmetic. Every entry and coordinate is computed in double
// precision and stored as a float through the overflow rule, so a huge or
// singular input gives the overflow value and never an error.
#include "graphics/matrix.h"

#include <cmath>

#include "core/packed.h"
#include "core/save.h"
#include "graphics/numeric.h"

namespace graphics {

using core::Error;
using core::Object;

Point transformPoint(const Matrix& m, double x, double y) {
  return {fit(m.a * x + m.c * y + m.tx), fit(m.b * x + m.d * y + m.ty)};
}

Point transformDistance(const Matrix& m, double dx, double dy) {
  return {fit(m.a * dx + m.c * dy), fit(m.b * dx + m.d * dy)};
}

Point inverseTransformPoint(const Matrix& m, double x, double y) {
  // A zero determinant divides by zero, which the overflow rule turns into
  // the overflow value (see the note in invert).
  double det = fit(double(m.a) * m.d - double(m.b) * m.c);
  double ux = x - m.tx, uy = y - m.ty;
  return {fit((ux * m.d - uy * m.c) / det), fit((uy * m.a - ux * m.b) / det)};
}

Point inverseTransformDistance(const Matrix& m, double dx, double dy) {
  double det = fit(double(m.a) * m.d - double(m.b) * m.c);
  return {fit((dx * m.d - dy * m.c) / det), fit((dy * m.a - dx * m.b) / det)};
}

Matrix multiply(const Matrix& p, const Matrix& q) {
  Matrix r;
  r.a = fit(double(p.a) * q.a + double(p.b) * q.c);
  r.b = fit(double(p.a) * q.b + double(p.b) * q.d);
  r.c = fit(double(p.c) * q.a + double(p.d) * q.c);
  r.d = fit(double(p.c) * q.b + double(p.d) * q.d);
  r.tx = fit(double(p.tx) * q.a + double(p.ty) * q.c + q.tx);
  r.ty = fit(double(p.tx) * q.b + double(p.ty) * q.d + q.ty);
  return r;
}

Matrix invert(const Matrix& m) {
  // A singular matrix is not an error: every entry divides by zero and so
  // becomes the overflow value, as callers of the inverse transform expect.
  double det = fit(double(m.a) * m.d - double(m.b) * m.c);
  Matrix r;
  r.a = fit(m.d / det);
  r.b = fit(-m.b / det);
  r.c = fit(-m.c / det);
  r.d = fit(m.a / det);
  r.tx = fit((double(m.c) * m.ty - double(m.d) * m.tx) / det);
  r.ty = fit((double(m.b) * m.tx - double(m.a) * m.ty) / det);
  return r;
}

void translateBy(Matrix& m, double tx, double ty) {
  m.tx = fit(m.a * tx + m.c * ty + m.tx);
  m.ty = fit(m.b * tx + m.d * ty + m.ty);
}

void scaleBy(Matrix& m, double sx, double sy) {
  m.a = fit(m.a * sx);
  m.b = fit(m.b * sx);
  m.c = fit(m.c * sy);
  m.d = fit(m.d * sy);
}

void rotateBy(Matrix& m, double degrees) {
  if (float(degrees) == kOverflow) {
    m.a = m.b = m.c = m.d = kOverflow;
    return;
  }
  double r = degrees * 0.017453292519944444;
  double cs = std::cos(r), sn = std::sin(r);
  // Snapping keeps right-angle rotations exact.
  if (std::fabs(cs) < 1e-10) cs = 0.0;
  if (std::fabs(sn) < 1e-10) sn = 0.0;
  Matrix o = m;
  m.a = fit(sn * o.c + cs * o.a);
  m.b = fit(sn * o.d + cs * o.b);
  m.c = fit(cs * o.c - sn * o.a);
  m.d = fit(cs * o.d - sn * o.b);
}

Matrix rotation(double degrees) {
  Matrix m;
  rotateBy(m, degrees);
  return m;
}

namespace {

Object element(const core::Interp& ip, const Object& array, uint32_t i) {
  if (array.type() == core::kPackedType)
    return core::decodePacked(ip, core::packedElementAddr(ip, array, i), array.level());
  return ip.mem.loadObject(array.value + 8 * i);
}

}  // namespace

bool readMatrix(core::Interp& ip, const Object& array, Matrix* out) {
  if (array.length != 6) return ip.raise(Error::rangecheck), false;
  if (!array.readable()) return ip.raise(Error::invalidaccess), false;
  float v[6];
  for (uint32_t i = 0; i < 6; ++i) {
    Object e = element(ip, array, i);
    if (!e.isNumber()) return ip.raise(Error::typecheck), false;
    v[i] = e.type() == core::kIntType ? float(e.integer()) : e.real();
  }
  *out = {v[0], v[1], v[2], v[3], v[4], v[5]};
  return true;
}

bool checkFillable(core::Interp& ip, const Object& array) {
  if (array.length != 6) return ip.raise(Error::rangecheck), false;
  // Packed arrays are read-only by nature.
  if (array.type() != core::kArrayType || !array.writable()) return ip.raise(Error::invalidaccess), false;
  return true;
}

bool writeMatrix(core::Interp& ip, const Object& array, const Matrix& m) {
  if (!checkFillable(ip, array)) return false;
  const float v[6] = {m.a, m.b, m.c, m.d, m.tx, m.ty};
  for (uint32_t i = 0; i < 6; ++i)
    if (!core::storeElement(ip, array.value + 8 * i, ip.realObj(v[i]))) return false;
  return true;
}

}  // namespace graphics
