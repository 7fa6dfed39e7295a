// The scanner: turns the characters of a file or string into objects, one
// token at a time.
#pragma once

#include "core/interp.h"

namespace core {

// Scans one token from source (a file or string object). A string source is
// advanced in place (value forward, length down). At the end of the source
// the result is the executable end-of-file marker and the call still counts
// as produced. Returns false with an error recorded on failure.
bool scanToken(Interp& ip, Object& source, Object& result);

}  // namespace core
