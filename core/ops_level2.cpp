// The language core's operators that exist at language level 2 only
// (entered into systemdict from group kLevel2Group).
#include "core/ops.h"

namespace core {

int op_languagelevel(Interp& ip, int) {
  ip.push(ip.intObj(2));
  return 0;
}

}  // namespace core
