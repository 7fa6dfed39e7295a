/*
 * Converts objects to and from the variable-length element forms of packed arrays, and builds
 * those arrays from operands. encodedSize and encodePacked choose the form with the same type
 * tests, so a written element always spans encodedSize bytes, and packedElementSize gets that size
 * back from the first byte alone. packOperands sizes the array with encodedSize, allocates and
 * zeroes it, then encodes the bottom operand first. packedElementAddr reaches element i by
 * skipping i elements, and decodePacked rebuilds one element with the level its caller passes.
 */
#include "core/packed.h"

#include <cstring>

#include "core/operator_table.h"

namespace core {

Object decodePacked(const Interp& ip, Addr a, unsigned level, uint32_t* size) {
  const Memory& m = ip.mem;
  uint8_t b = m.bytes(a, 1)[0];
  uint32_t n = packedElementSize(b);
  if (size) *size = n;
  Object o;
  switch (b >> 5) {
    // Small integers are stored plus one, so byte 0 is -1 and byte 19 is 18; 7, for instance, is
    // the single byte 8.
    case 0: o = makeInt(int32_t(b & 31) - 1); break;
    case 1: o = makeBool(b & 31); break;
    case 2:
    case 3: {
      uint16_t index = uint16_t(((b & 31) << 8) | m.bytes(a + 1, 1)[0]);
      // A 13-bit name index; tag 3 (0x60) makes the name executable.
      o = makeName(index, (b >> 5) == 3);
      break;
    }
    case 4: {
      uint16_t index = uint16_t(((b & 7) << 8) | m.bytes(a + 1, 1)[0]);
      o = Object{kOperatorHeader, index, operatorIdentity(ip, index)};
      break;
    }
    case 5: {
      uint32_t v = m.load32(a + 1);
      // Any other tag from 0xA0 to 0xBF decodes as a null, including the 0xA4 that encodePacked
      // gives null.
      Type t = b == 0xA0   ? kIntType
               : b == 0xA1 ? kRealType
               : b == 0xA2 ? kFontIdType
               : b == 0xA5 ? kMarkType
                           : kNullType;
      o = Object{makeHeader(t), 0, v};
      break;
    }
    // This returns before setLevel, so the object keeps the level encodePacked stored in it.
    default: return m.loadObject(a + 1);  // a whole object, copied unchanged
  }
  o.setLevel(level);
  return o;
}

uint32_t encodedSize(const Object& o) {
  switch (o.type()) {
    case kBoolType: return 1;
    // Example: 18 takes one byte, while 19 or -2 take a tag byte and four value bytes.
    case kIntType: return (o.integer() >= -1 && o.integer() <= 18) ? 1 : 5;
    case kNameType:
    case kOperatorType: return 2;
    case kRealType:
    case kFontIdType:
    case kNullType:
    case kMarkType: return 5;
    // Every other type is a tag byte followed by the whole 8-byte object.
    default: return 9;
  }
}

void encodePacked(Interp& ip, Addr a, const Object& o) {
  Memory& m = ip.mem;
  uint8_t* p = m.bytes(a, encodedSize(o));
  auto five = [&](uint8_t tag) {
    p[0] = tag;
    std::memcpy(p + 1, &o.value, 4);
  };
  switch (o.type()) {
    case kBoolType: p[0] = uint8_t(0x20 | (o.value & 1)); break;
    case kIntType:
      if (o.integer() >= -1 && o.integer() <= 18)
        p[0] = uint8_t(o.integer() + 1);
      else
        five(0xA0);
      break;
    case kNameType:
      // The executable or immediate bit selects tag 0x60, and the top five bits of the 13-bit
      // index go in the low bits.
      p[0] = uint8_t(((o.header & (kExecBit | kImmediateBit)) ? 0x60 : 0x40) | ((o.value >> 8) & 31));
      p[1] = uint8_t(o.value);
      break;
    case kOperatorType:
      // The registry index lives in length and is kept to 11 bits.
      p[0] = uint8_t(0x80 | ((o.length >> 8) & 7));
      p[1] = uint8_t(o.length);
      break;
    case kRealType: five(0xA1); break;
    case kFontIdType: five(0xA2); break;
    case kNullType: five(0xA4); break;
    case kMarkType: five(0xA5); break;
    default: {
      // The embedded object is given the current allocation level, which decodePacked then returns
      // unchanged.
      Object copy = o;
      copy.setLevel(ip.allocLevel());
      p[0] = 0xC0;
      std::memcpy(p + 1, &copy, 8);
    }
  }
}

Addr packedElementAddr(const Interp& ip, const Object& packed, uint32_t index) {
  Addr a = packed.value;
  // No index is kept, so reaching element i reads i first bytes.
  for (uint32_t i = 0; i < index; ++i) a += packedElementSize(ip.mem.bytes(a, 1)[0]);
  return a;
}

Object packOperands(Interp& ip, int n) {
  // In global VM, a local operand makes the call fail with invalidaccess and a null result.
  if (ip.mem.globalMode())
    for (int i = 0; i < n; ++i)
      if (ip.isLocalObject(ip.ostack.top(i))) {
        ip.raise(Error::invalidaccess);
        return makeNull();
      }
  uint32_t total = 0;
  // Example: operands 5, true and 100 need 1 + 1 + 5 = 7 bytes.
  for (int i = n - 1; i >= 0; --i) total += encodedSize(ip.ostack.top(i));
  Addr a = 0;
  // Zero operands allocate nothing, and the array's value is 0.
  if (total) {
    a = ip.mem.allocObject(total);
    if (!a) {
      ip.raise(Error::VMerror);
      return makeNull();
    }
    std::memset(ip.mem.bytes(a, total), 0, total);
  }
  Addr p = a;
  for (int i = n - 1; i >= 0; --i) {
    const Object& o = ip.ostack.top(i);
    encodePacked(ip, p, o);
    p += encodedSize(o);
  }
  Object r{makeHeader(kPackedType, false, ip.allocLevel(), kReadOnly), uint16_t(n), n ? a : 0};
  return r;
}

}  // namespace core
