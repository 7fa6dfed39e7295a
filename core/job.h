// Running standard input as one job: the engine runs the input file; an
// error ends the job with the error report and the rest of the input is
// read and discarded.
#pragma once

#include "core/interp.h"

namespace core {

void runStdinJob(Interp& ip);

}  // namespace core
