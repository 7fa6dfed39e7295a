// Running a PostScript procedure from inside an operator (spot functions,
// transfer procedures, the device procedure).
#pragma once

#include "core/engine.h"
#include "core/interp.h"
#include "core/ops.h"

namespace graphics {

struct ProcRun {
  bool ok = false;  // the procedure finished without error
  int result = 0;   // what the calling operator's handler returns when not ok
};

// Runs proc in a nested invocation. A stop inside it (the errordict
// procedures end with one) goes on outward through the caller; an error
// that kept it from starting stays raised.
inline ProcRun runProcedure(core::Interp& ip, const core::Object& proc) {
  const uint16_t depth = ip.estack.depth;
  const int r = core::execute(ip, proc);
  if (ip.estack.depth > depth) ip.estack.depth = depth;
  switch (r) {
    case core::kFinished: return {!ip.failed(), 0};
    case core::kQuit: return {false, -3};
    case core::kExited: return {false, 0};
    default: return {false, ip.failed() ? 0 : core::op_stop(ip, 0)};
  }
}

}  // namespace graphics
