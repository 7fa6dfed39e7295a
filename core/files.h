// File objects over the stream table.
#pragma once

#include "core/interp.h"

namespace core {

// Closes the stream of a file object that is open and not stale.
void closeSourceFile(Interp& ip, const Object& file);
// Reads one byte from a file object's stream; -1 at the end, when closed or stale.
int readFileByte(Interp& ip, const Object& file);
bool unreadFileByte(Interp& ip, const Object& file, int c);

}  // namespace core
