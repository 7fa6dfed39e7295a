// The scanner. Not written yet: every source reads as ended.
#include "core/scanner.h"

#include "core/ops.h"

namespace core {

bool scanToken(Interp&, Object&, Object& result) {
  result = makeEof();
  return true;
}

int op_token(Interp& ip, int) { return ip.raise(Error::unregistered), 0; }
int op_setpacking(Interp& ip, int) { ip.packing = false; ip.ostack.pop(); return 0; }
int op_currentpacking(Interp& ip, int) { return ip.push(ip.boolObj(ip.packing)), 0; }

}  // namespace core
