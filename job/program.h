// The qvox32 program: `qvox32 FILE...` runs each file as one job, in
// order, in one interpreter; `-` is standard input read to its end as one
// job. Job output goes to standard output, the debug console to standard
// error when "Debug Output" is on.
#pragma once

namespace job {

// Exit status: 0 when the jobs were run, whatever they did; non-zero when
// the program itself could not start.
int runProgram(int argc, char** argv);

}  // namespace job
