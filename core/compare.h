// Object equality as eq defines it, shared by eq, ne and dictionary keys.
#pragma once

#include "core/interp.h"

namespace core {

// eq: numbers by value, a string equals the name it spells, arrays by
// identity, strings by contents. Raises invalidaccess for an unreadable
// string operand (and returns false).
bool objectsEqual(Interp& ip, const Object& a, const Object& b);

}  // namespace core
