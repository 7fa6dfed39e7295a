// The execution engine: runs objects from the execution stack, with the
// loop constructs kept there as control markers.
#pragma once

#include <string_view>

#include "core/interp.h"

namespace core {

enum ControlOp : uint16_t {
  kExecMarker = 0,
  kIForMarker,
  kRForMarker,
  kLoopMarker,
  kRepeatMarker,
  kStoppedMarker,
  kArrayForallMarker,
  kDictForallMarker,
  kStringForallMarker,
  kExitMarker,
  kControlCount
};

// Invocation results.
enum ExecResult { kFinished = 0, kStopped = 1, kQuit = 2, kExited = 3 };

// Runs obj in a new engine invocation until that invocation's base marker is
// consumed. After kStopped and kExited one extra entry remains on the
// execution stack, which the caller pops.
int execute(Interp& ip, const Object& obj);
// The same for callers that only want the result: whatever a stopped or
// exited invocation leaves on the execution stack is removed (also when
// the invocation could not start and left nothing).
int executeAndUnwind(Interp& ip, const Object& obj);

Object controlMarker(const Interp& ip, ControlOp op);
std::string_view controlName(uint16_t index);
bool isControlMarker(const Object& o);

// Checks an operator's operand signature; returns the matched form's count,
// or -1 with stackunderflow or typecheck raised.
int checkSignature(Interp& ip, uint16_t registryIndex);

}  // namespace core
