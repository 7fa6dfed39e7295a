// File objects over the stream table: opening by name with the rules of the
// `file` operator, closing, and the byte reader the scanner and the engine
// use for executable files.
#pragma once

#include <string_view>

#include "core/interp.h"

namespace core {

enum class OpenStatus {
  opened,   // result is the file object
  failed,   // an error is raised
  aborted,  // the job abort request ended an edit: the caller drops its operands
};

// Opens name with an access string ("r" or "w") as `file` does: the special
// names %stdin, %stdout, %stderr, %lineedit and %statementedit, the job
// channel's device names, else a disk file (read only). The result is a
// literal file object at the current save level. Also used by `run` and by
// the job server to open a job file.
OpenStatus openFile(Interp& ip, std::string_view name, std::string_view access, Object& result);

// closefile: an open, not stale file is closed; a standard stream is bound
// again at once.
void closeFile(Interp& ip, const Object& file);
// The end of an executed file: its stream is closed unless it is one of the
// standard streams, which stay bound for the job.
void closeSourceFile(Interp& ip, const Object& file);
// The read operators at the end of the data: the file closes, unless it is a
// reusable stream.
void closeAtEnd(Interp& ip, const Object& file);

// Reads one byte from a file object's stream; -1 at the end, when closed or stale.
int readFileByte(Interp& ip, const Object& file);
bool unreadFileByte(Interp& ip, const Object& file, int c);

}  // namespace core
