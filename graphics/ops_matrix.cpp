// The matrix operators. Forms that take a matrix operand work on that
// matrix and leave it as the result; the others work on the CTM.
#include "graphics/operands.h"
#include "graphics/ops.h"

namespace graphics {

using core::Interp;
using core::Object;

namespace {

// Fills the matrix on top of the stack after popping `below` operands under it.
int fillAndReturn(Interp& ip, int below, const Matrix& m) {
  // The matrix is copied before the pop so that the same array can be pushed back. If writeMatrix
  // fails, nothing is popped.
  Object target = ip.ostack.top();
  if (!writeMatrix(ip, target, m)) return 0;
  // Pops the `below` operands and the matrix itself, then pushes the filled matrix. For `tx ty m
  // translate` (below = 2) three objects go and m alone remains.
  ip.ostack.pop(below + 1);
  ip.ostack.push(target);
  return 0;
}

template <class Apply>
int transformOp(Interp& ip, int count, Apply apply) {
  Graphics* g = need(ip);
  if (!g) return 0;
  Matrix m = g->gs().ctm;
  // With a matrix operand (count 3) it sits on top, so x and y are at depths 2 and 1 instead of 1
  // and 0.
  int at = 0;
  if (count == 3) {
    if (!readMatrix(ip, ip.ostack.top(), &m)) return 0;
    at = 1;
  }
  Point r = apply(m, number(ip, at + 1), number(ip, at));
  // Replaces all `count` operands, the matrix included, with the two result reals.
  replaceWithReals(ip, count, {r.x, r.y});
  return 0;
}

}  // namespace

int op_matrix(Interp& ip, int) {
  // Room is checked before allocating, so no array is allocated that could not be pushed.
  if (!ip.needOperandRoom(1)) return 0;
  // There are six elements, each stored in an 8-byte object slot.
  core::Addr a = ip.mem.allocObject(6 * 8);
  if (!a) return ip.raise(core::Error::VMerror), 0;
  const float identity[6] = {1, 0, 0, 1, 0, 0};
  for (int i = 0; i < 6; ++i) ip.mem.storeObject(a + 8 * i, ip.realObj(identity[i]));
  ip.ostack.push(core::makeArray(a, 6, ip.saveLevel));
  return 0;
}

// A default-constructed Matrix serves as the identity here. translate and scale rely on this when
// they set only tx/ty or a/d.
int op_identmatrix(Interp& ip, int) { return fillAndReturn(ip, 0, Matrix{}); }

int op_defaultmatrix(Interp& ip, int) {
  Graphics* g = need(ip);
  return g ? fillAndReturn(ip, 0, g->gs().defaultMatrix) : 0;
}

int op_currentmatrix(Interp& ip, int) {
  Graphics* g = need(ip);
  return g ? fillAndReturn(ip, 0, g->gs().ctm) : 0;
}

int op_setmatrix(Interp& ip, int) {
  Graphics* g = need(ip);
  Matrix m;
  if (!g || !readMatrix(ip, ip.ostack.top(), &m)) return 0;
  g->gs().ctm = m;
  ip.ostack.pop();
  return 0;
}

int op_initmatrix(Interp& ip, int) {
  if (Graphics* g = need(ip)) g->gs().ctm = g->gs().defaultMatrix;
  return 0;
}

int op_translate(Interp& ip, int count) {
  // Matrix form `tx ty m`: the two numbers are at depths 2 and 1, and the CTM is left untouched.
  if (count == 3) {
    Matrix m;
    m.tx = fit(number(ip, 2));
    m.ty = fit(number(ip, 1));
    return fillAndReturn(ip, 2, m);
  }
  Graphics* g = need(ip);
  if (!g) return 0;
  translateBy(g->gs().ctm, number(ip, 1), number(ip, 0));
  ip.ostack.pop(2);
  return 0;
}

int op_scale(Interp& ip, int count) {
  if (count == 3) {
    Matrix m;
    m.a = fit(number(ip, 2));
    m.d = fit(number(ip, 1));
    return fillAndReturn(ip, 2, m);
  }
  Graphics* g = need(ip);
  if (!g) return 0;
  scaleBy(g->gs().ctm, number(ip, 1), number(ip, 0));
  ip.ostack.pop(2);
  return 0;
}

int op_rotate(Interp& ip, int count) {
  // The matrix form of rotate has two operands: the angle at depth 1, with the matrix on top.
  if (count == 2) return fillAndReturn(ip, 1, rotation(number(ip, 1)));
  Graphics* g = need(ip);
  if (!g) return 0;
  rotateBy(g->gs().ctm, number(ip, 0));
  ip.ostack.pop();
  return 0;
}

int op_concat(Interp& ip, int) {
  Graphics* g = need(ip);
  Matrix m;
  if (!g || !readMatrix(ip, ip.ostack.top(), &m)) return 0;
  // The operand matrix is applied before the CTM: CTM' = m × CTM.
  g->gs().ctm = multiply(m, g->gs().ctm);
  ip.ostack.pop();
  return 0;
}

int op_concatmatrix(Interp& ip, int) {
  Matrix m1, m2;
  // Operands are m1 (depth 2), m2 (depth 1) and the result array on top. The result receives m1 ×
  // m2.
  if (!readMatrix(ip, ip.ostack.top(2), &m1) || !readMatrix(ip, ip.ostack.top(1), &m2)) return 0;
  return fillAndReturn(ip, 2, multiply(m1, m2));
}

int op_invertmatrix(Interp& ip, int) {
  Matrix m;
  if (!readMatrix(ip, ip.ostack.top(1), &m)) return 0;
  return fillAndReturn(ip, 1, invert(m));
}

int op_transform(Interp& ip, int count) {
  // The four transform operators differ only in the mapping; all share transformOp's operand
  // handling.
  return transformOp(ip, count, [](const Matrix& m, double x, double y) { return transformPoint(m, x, y); });
}

int op_dtransform(Interp& ip, int count) {
  return transformOp(ip, count, [](const Matrix& m, double x, double y) { return transformDistance(m, x, y); });
}

int op_itransform(Interp& ip, int count) {
  return transformOp(ip, count, [](const Matrix& m, double x, double y) { return inverseTransformPoint(m, x, y); });
}

int op_idtransform(Interp& ip, int count) {
  return transformOp(ip, count, [](const Matrix& m, double x, double y) { return inverseTransformDistance(m, x, y); });
}

}  // namespace graphics
