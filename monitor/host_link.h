// How a feeder reaches the interpreter's host: its window, its process, its standard input.
// Shared by the port monitor and the control command's feed (which plays the monitor's part
// in tests), so both find and attach to a running host the same way.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/root.h"

namespace monitor {

// True when the host window ("QVOX32" / "QVOX32 Application") exists.
bool hostWindowExists(const platform::Root& root);

// The process id the host publishes in its state file; 0 when none is published or that
// process has ended.
long hostPid(const platform::Root& root);

// True when the host `pid` has served at least `jobs` job notifications and has nothing
// running or waiting (from its state file).
bool hostDone(const platform::Root& root, long pid, uint64_t jobs);
// The job notifications the host `pid` has served so far (0 when it publishes none).
uint64_t hostJobsServed(const platform::Root& root, long pid);

// Opens the write side of the host's standard input when it is a pipe (a host reading a
// terminal or a file takes no jobs from a feeder). Non-blocking when asked. -1 on failure.
int openHostInput(long pid, bool nonblocking);

// True when the pipe end `fd` is the pipe the process reads as its standard input.
bool pipeFeeds(int fd, long pid);

// The job type of a document by its first bytes: PCL when it starts with an escape (after
// blanks), else PostScript.
uint32_t sniffJobType(std::string_view head);

}  // namespace monitor
