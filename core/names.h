// Interned names. A name is a 16-bit index into a table of 6000 slots: slots
// 0-4750 are reached by hash, 4751-5999 are handed out in order when a hash
// slot is taken (at level 2: 65535 slots, 49157 of them by hash). Each name entry heads the chain of dictionary entries that
// use the name as a key (shallow binding) and caches the visible one.
#pragma once

#include <string_view>

#include "core/interp.h"

namespace core {

// Name entry fields (18 bytes in object memory).
namespace name_entry {
inline constexpr uint32_t kChars = 0;   // 32-bit address of the characters
inline constexpr uint32_t kLevel = 4;   // save level at creation
inline constexpr uint32_t kLength = 6;  // byte length, 0-127
inline constexpr uint32_t kStamp = 8;   // generation of the cached definition
inline constexpr uint32_t kNext = 10;   // next index in the hash chain
inline constexpr uint32_t kCacheValid = 12;
inline constexpr uint32_t kHead = 14;  // chain head: entry address, or own index when none
inline constexpr uint32_t kSize = 18;
}  // namespace name_entry

inline constexpr int kMaxNameLength = 127;

uint16_t nameHash(const Interp& ip, std::string_view s);

// Interns s, copying its characters into object memory; returns the index,
// or -1 with limitcheck or VMerror raised.
int intern(Interp& ip, std::string_view s);
// The same for the names of the program: characters go to the static area.
int internStatic(Interp& ip, std::string_view s);

Addr nameEntry(const Interp& ip, uint16_t index);
std::string_view nameText(const Interp& ip, uint16_t index);

// A name object (literal or executable) for text; a null object on failure.
Object nameObject(Interp& ip, std::string_view s, bool exec = false);

// Removes every name created at level or above and unlinks the dictionary
// entries stored at level or above from every definition chain (restore).
void removeNamesAbove(Interp& ip, unsigned level);

}  // namespace core
