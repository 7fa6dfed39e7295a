// Error dispatch and the error machinery of errordict and $error.
#pragma once

#include "core/interp.h"

namespace core {

// Called by the engine when an error is recorded after an object: makes room
// on the stacks, pushes the offending object and schedules errordict's
// procedure for the error.
void dispatchError(Interp& ip, const Object& offending);

// errordict's procedure for one ordinary error (and for interrupt).
template <Error E>
int op_errorproc(Interp& ip, int count);

// Moves the whole operand stack into a new array and pushes it.
bool packOperandStack(Interp& ip);

}  // namespace core
