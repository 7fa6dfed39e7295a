// Transfer functions: 8 tables of 256 entries (16384 = white), one per
// graphics-state level that set its own, in the order of the levels.
#pragma once

#include "core/interp.h"
#include "graphics/gstate.h"
#include "graphics/procedure.h"

namespace graphics {

// The table entry for a gray level (trunc(gray × 255)).
uint16_t transferMapped(const Graphics& g, float gray);

// settransfer after its operand checks: takes the next table when this
// level shares its parent's, fills it from the procedure and rebuilds the
// gray pattern when the current gray maps differently.
ProcRun setTransfer(core::Interp& ip, Graphics& g, const core::Object& proc);

// Table 0 at start-up: the empty procedure, the identity.
void startTransfer(core::Interp& ip, Graphics& g);

}  // namespace graphics
