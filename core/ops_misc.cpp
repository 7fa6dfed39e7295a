// vmstatus and the operators kept for compatibility.
#include "core/ops.h"

namespace core {

int op_vmstatus(Interp& ip, int) {
  const int32_t values[] = {int32_t(ip.saveLevel), int32_t(ip.mem.allocPointer() - ip.mem.vmStart()),
                            int32_t(ip.languageLevel >= 2 ? ip.mem.blockSize() : ip.mem.vmSize())};
  for (int32_t v : values)
    if (!ip.push(ip.intObj(v))) return 0;  // the integers already pushed stay
  return 0;
}

int op_daytime(Interp& ip, int) {
  ip.ostack.pop();
  return 0;
}

int op_nothing(Interp&, int) { return 0; }

int op_filenameforall(Interp& ip, int) {
  ip.ostack.pop(3);
  return 0;
}

}  // namespace core
