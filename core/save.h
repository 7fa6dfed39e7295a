// Save and restore: per save level, a log of the previous contents of every
// composite slot changed at that level, and the allocation pointer at the
// time of the save. restore replays the logs backwards.
#pragma once

#include "core/interp.h"

namespace core {

inline constexpr uint32_t kLogBlockSize = 196;  // 16 entries of 12 bytes and a link
inline constexpr int kLogEntries = 16;

// Called before a store into a slot whose level differs from the current
// one. False with VMerror raised when no log block can be had.
bool recordSlot(Interp& ip, Addr slot);

// Stores an object into an array element or other 8-byte slot, recording it
// first when needed; the stored object gets the current level.
bool storeElement(Interp& ip, Addr slot, Object value);

int op_save(Interp& ip, int);
int op_restore(Interp& ip, int);

}  // namespace core
