// Text forms of objects: the simple form of cvs and =, the printed form of
// == and pstack, and the real number form both share.
#pragma once

#include <string>

#include "core/interp.h"

namespace core {

std::string realText(float f);
// The simple text form; raises invalidaccess for an unreadable string (and
// returns an empty text).
std::string simpleText(Interp& ip, const Object& o);
// Writes the printed form to standard output with line wrapping at 72
// columns; false when an error (limitcheck for deep nesting) ended it.
bool writePrinted(Interp& ip, const Object& o);

}  // namespace core
