// The stream operations the job server needs: the standard files of a job,
// the job file, draining and resetting a file, and the statement files of
// the interactive executive.
#pragma once

#include <string>

#include "core/interp.h"

namespace job {

// Clears the end and error flags of standard input.
void clearStdinFlags(core::Interp& ip);

// File objects for standard input (read-only) and standard output, literal,
// at the current save level.
core::Object stdinFile(core::Interp& ip);
core::Object stdoutFile(core::Interp& ip);

// Opens a disk file for reading as an executable file object; null when it
// cannot be opened or no stream record is free.
core::Object openJobFile(core::Interp& ip, const std::string& path);

bool fileIsOpen(core::Interp& ip, const core::Object& file);
// Bytes read ahead and not yet consumed on standard input.
size_t bytesWaiting(core::Interp& ip);
// Reads and discards the rest of a readable file, then closes it (the
// standard streams stay bound); flushes a writable one.
void flushFile(core::Interp& ip, const core::Object& file);
// Discards the buffered input of a file.
void resetFile(core::Interp& ip, const core::Object& file);
void closeFile(core::Interp& ip, const core::Object& file);

// Reads one complete statement from standard input (braces, strings,
// hexadecimal strings and comments balanced, or to the end of input),
// echoing it while echo is on, and returns it as a read-only literal file.
// At the end of input with nothing read: undefinedfilename is raised.
core::Object openStatementFile(core::Interp& ip);

}  // namespace job
