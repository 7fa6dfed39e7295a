// Small helpers of the font code: reading keys, array elements and numbers
// of font dictionaries without disturbing the recorded error.
#pragma once

#include <optional>
#include <string_view>

#include "core/dict.h"
#include "core/interp.h"
#include "core/packed.h"
#include "graphics/matrix.h"

namespace fonts {

// Level 2 fonts (FontType 2, composite and CID-keyed fonts, their
// operators) exist only when the interpreter runs the Level 2 language.
inline bool levelTwo(const core::Interp& ip) { return ip.languageLevel >= 2; }

// The value of key in d, or nullopt when absent (no error is left raised).
inline std::optional<core::Object> lookup(core::Interp& ip, const core::Object& d, std::string_view key) {
  if (d.type() != core::kDictType) return std::nullopt;
  const core::Error saved = ip.error;
  const int n = core::internStatic(ip, key);
  ip.error = saved;
  if (n < 0) return std::nullopt;
  core::Found f = core::dictLookup(ip, d, core::makeName(uint16_t(n), false));
  ip.error = saved;
  if (!f) return std::nullopt;
  return f.value;
}

inline std::optional<core::Object> lookupKey(core::Interp& ip, const core::Object& d, const core::Object& key) {
  if (d.type() != core::kDictType) return std::nullopt;
  const core::Error saved = ip.error;
  core::Found f = core::dictLookup(ip, d, key);
  ip.error = saved;
  if (!f) return std::nullopt;
  return f.value;
}

// Element i of an array or packed array (i < length).
inline core::Object elementAt(const core::Interp& ip, const core::Object& a, uint32_t i) {
  if (a.type() == core::kPackedType) return core::decodePacked(ip, core::packedElementAddr(ip, a, i), a.level());
  return ip.mem.loadObject(a.value + 8 * i);
}

// An array of n numbers into out; false when it is not one.
inline bool readNumbers(const core::Interp& ip, const core::Object& a, uint32_t n, double* out) {
  if (!a.isArrayLike() || a.length != n) return false;
  for (uint32_t i = 0; i < n; ++i) {
    core::Object e = elementAt(ip, a, i);
    if (!e.isNumber()) return false;
    out[i] = e.number();
  }
  return true;
}

inline graphics::Matrix toMatrix(const double* v) {
  return {float(v[0]), float(v[1]), float(v[2]), float(v[3]), float(v[4]), float(v[5])};
}

// A new array of n nulls (object memory, or internal memory at start-up).
inline core::Object newArray(core::Interp& ip, uint32_t n, bool internal = false) {
  core::Addr a = internal ? ip.mem.allocInternal(8 * n) : ip.mem.allocObject(8 * n);
  if (!a && n) return ip.raise(core::Error::VMerror), core::makeNull();
  for (uint32_t i = 0; i < n; ++i) ip.mem.storeObject(a + 8 * i, core::makeNull(ip.saveLevel));
  return core::makeArray(a, uint16_t(n), ip.saveLevel);
}

// A matrix as a new array of six reals.
inline core::Object matrixArray(core::Interp& ip, const graphics::Matrix& m) {
  core::Object a = newArray(ip, 6);
  if (a.type() != core::kArrayType) return a;
  const float v[6] = {m.a, m.b, m.c, m.d, m.tx, m.ty};
  for (uint32_t i = 0; i < 6; ++i) ip.mem.storeObject(a.value + 8 * i, ip.realObj(v[i]));
  return a;
}

inline std::string_view nameOf(const core::Interp& ip, const core::Object& n) {
  return n.type() == core::kNameType ? core::nameText(ip, uint16_t(n.value)) : std::string_view{};
}

}  // namespace fonts
