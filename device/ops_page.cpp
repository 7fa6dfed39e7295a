// Page sizes, resolution, proof mode, and the frame and null devices.
#include "core/dict.h"
#include "device/ops.h"
#include "device/page_device.h"
#include "graphics/matrix.h"

namespace device {

using core::Error;
using core::Interp;
using core::Object;

namespace {

// Frames larger than this cannot be addressed by the 16-bit device size
// and the 16.16 rasteriser.
constexpr int32_t kMaxFramePixels = 16384;

PageDevice* need(Interp& ip) {
  PageDevice* dev = deviceOf(ip);
  if (!dev) ip.raise(Error::undefined);
  return dev;
}

}  // namespace

int selectPageTypeOperator(Interp& ip, int type) { return need(ip) ? selectPageType(ip, type, false).result : 0; }

// Operands are x at depth 1 and y on top: 300 600 setresolution asks for x = 300, y = 600.
int op_setresolution(Interp& ip, int) {
  if (!need(ip)) return 0;
  const Resolution want{ip.ostack.top(1).integer(), ip.ostack.top(0).integer()};
  const int depth = ip.ostack.depth;
  graphics::ProcRun run = applyResolution(ip, want, true, true);
  // The two operands are popped only when applyResolution succeeded and left the stack at its old
  // depth, so anything a procedure it ran pushed is not removed in their place.
  if (run.ok && ip.ostack.depth == depth) ip.ostack.pop(2);
  return run.result;
}

int op_proofmode(Interp& ip, int) {
  PageDevice* dev = need(ip);
  if (!dev || !ensurePageDictionary(ip, *dev)) return 0;
  const Resolution cur = dev->resolution;
  // A true operand makes the resolution square on its y value (800 × 300 becomes 300 × 300); false
  // keeps the current one.
  const Resolution want = ip.ostack.top().value != 0 ? Resolution{cur.y, cur.y} : cur;
  if (!core::dictPut(ip, dev->pagedict, "dxres", core::makeInt(want.x)) ||
      !core::dictPut(ip, dev->pagedict, "dyres", core::makeInt(want.y)))
    return 0;
  const int depth = ip.ostack.depth;
  graphics::ProcRun run = applyResolution(ip, want, true, false);
  // The boolean is popped under the same condition as in setresolution.
  if (run.ok && ip.ostack.depth == depth) ip.ostack.pop();
  return run.result;
}

int op_largelegal(Interp& ip, int) {
  if (ip.needOperandRoom(1)) ip.ostack.push(ip.boolObj(true));
  return 0;
}

int op_checkpapertray(Interp& ip, int) {
  PageDevice* dev = need(ip);
  if (dev && ip.needOperandRoom(1)) ip.ostack.push(ip.intObj(dev->pageType));
  return 0;
}

int op_framedevice(Interp& ip, int) {
  if (!need(ip)) return 0;
  const Object proc = ip.ostack.top(0);
  graphics::Matrix m;
  // The matrix operand, four deep, must hold exactly six elements before it is read.
  if (ip.ostack.top(3).length != 6) return ip.raise(Error::rangecheck), 0;
  if (!graphics::readMatrix(ip, ip.ostack.top(3), &m)) return 0;
  // The width operand counts bytes, so 100 gives 800 pixels; both it and the row count must fall
  // between 1 and the frame limit.
  const double width = ip.ostack.top(2).number() * 8.0, rows = ip.ostack.top(1).number();
  if (!(width >= 1.0 && width <= kMaxFramePixels && rows >= 1.0 && rows <= kMaxFramePixels))
    return ip.raise(Error::rangecheck), 0;
  // The four operands stay on the stack when installFrame fails.
  if (installFrame(ip, m, int32_t(width), int32_t(rows), proc)) ip.ostack.pop(4);
  return 0;
}

int op_nulldevice(Interp& ip, int) {
  if (need(ip)) installNullDevice(ip);
  return 0;
}

}  // namespace device
