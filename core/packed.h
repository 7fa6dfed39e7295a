// Packed arrays: elements encoded in 1, 2, 5 or 9 bytes by the top three
// bits of their first byte.
#pragma once

#include "core/interp.h"

namespace core {

// Encoded size of an element starting with this byte.
constexpr uint32_t packedElementSize(uint8_t first) {
  switch (first >> 5) {
    case 0:
    case 1: return 1;
    case 2:
    case 3:
    case 4: return 2;
    case 5: return 5;
    default: return 9;
  }
}

// Decodes the element at a; returns its address-advance in *size.
Object decodePacked(const Interp& ip, Addr a, unsigned level, uint32_t* size = nullptr);
uint32_t encodedSize(const Object& o);
// Writes o's encoding at a (size encodedSize(o)).
void encodePacked(Interp& ip, Addr a, const Object& o);
// Address of element index of a packed array (skipping without decoding).
Addr packedElementAddr(const Interp& ip, const Object& packed, uint32_t index);
// Packs the top n operands (bottom first) into a new read-only packed array;
// a null object with VMerror raised on failure.
Object packOperands(Interp& ip, int n);

}  // namespace core
