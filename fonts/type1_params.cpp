// The Type 1 font parameters, read at activation.
#include <cmath>

#include "fonts/font_util.h"
#include "fonts/type1.h"

namespace fonts::type1 {

using core::Error;

namespace {

// Up to max numbers of an array key; false when an element is no number.
bool numbers(core::Interp& ip, const core::Object& d, const char* key, size_t max, std::vector<double>& out) {
  // The output is cleared first, so a missing key leaves it empty rather than holding numbers from
  // an earlier call; `v` below is reused for StdVW and StdHW.
  out.clear();
  auto a = lookup(ip, d, key);
  // A missing key or a value that is no array counts as success with no numbers.
  if (!a || !a->isArrayLike()) return true;
  // Elements past max are ignored and not checked for being numbers.
  for (uint32_t i = 0; i < a->length && out.size() < max; ++i) {
    core::Object e = elementAt(ip, *a, i);
    if (!e.isNumber()) return false;
    out.push_back(e.number());
  }
  return true;
}

double numberOr(core::Interp& ip, const core::Object& d, const char* key, double fallback) {
  auto v = lookup(ip, d, key);
  return v && v->isNumber() ? v->number() : fallback;
}

}  // namespace

// Works in place. Each plain byte is the cipher byte XORed with the high byte of r, and r then
// advances from the cipher byte, so r must be the key in force at the first byte of the span.
void decrypt(std::span<uint8_t> bytes, uint16_t r) {
  for (uint8_t& b : bytes) {
    const uint8_t c = b;
    b = uint8_t(c ^ (r >> 8));
    r = uint16_t((c + r) * 52845u + 22719u);
  }
}

Error activate(core::Interp& ip, ActiveFont& font) {
  Type1Params p;
  double bb[4];
  auto box = lookup(ip, font.dict, "FontBBox");
  // A missing FontBBox is accepted only when cidType is 0; then the box comes from font.bbox
  // divided by 1000.
  if (!box && font.cid.cidType == 0) {
    // A font of a CIDFont's FDArray: the CIDFont's box.
    for (int i = 0; i < 4; ++i) bb[i] = font.bbox[size_t(i)] / 1000.0;
  } else if (!box || !readNumbers(ip, *box, 4, bb)) {
    return Error::undefinedresult;
  }
  // Clamped before the int32 conversion, so a huge box value cannot overflow it.
  for (int i = 0; i < 4; ++i) p.box[size_t(i)] = int32_t(std::clamp(bb[i], -1.0e9, 1.0e9));
  const core::Object priv = font.priv;
  if (priv.type() != core::kDictType) return Error::undefinedresult;
  auto lenIV = lookup(ip, priv, "lenIV");
  // lenIV counts only as an integer; a missing or real value gives 4.
  p.lenIV = lenIV && lenIV->type() == core::kIntType ? lenIV->integer() : 4;
  std::vector<double> other, blues, v;
  if (!numbers(ip, priv, "OtherBlues", 10, other) || !numbers(ip, priv, "BlueValues", 14, blues) ||
      !numbers(ip, priv, "StemSnapV", 12, p.snapV) || !numbers(ip, priv, "StemSnapH", 12, p.snapH))
    return Error::undefinedresult;
  // Each OtherBlues pair is stored second number first; an odd trailing number is dropped.
  for (size_t i = 0; i + 1 < other.size(); i += 2) p.zones.emplace_back(other[i + 1], other[i]);
  // Only the first BlueValues pair is swapped. For example [-15 0 480 490] gives zones (0, -15)
  // and (480, 490).
  for (size_t i = 0; i + 1 < blues.size(); i += 2) {
    if (i == 0)
      p.zones.emplace_back(blues[1], blues[0]);
    else
      p.zones.emplace_back(blues[i], blues[i + 1]);
  }
  // Only the first StdVW number is read; an empty or missing array gives 0.
  if (!numbers(ip, priv, "StdVW", 1, v)) return Error::undefinedresult;
  p.stdVW = v.empty() ? 0 : v[0];
  if (!numbers(ip, priv, "StdHW", 1, v)) return Error::undefinedresult;
  p.stdHW = v.empty() ? 0 : v[0];
  p.blueScale = numberOr(ip, priv, "BlueScale", 0.039625);
  p.blueShift = numberOr(ip, priv, "BlueShift", 7);
  p.blueFuzz = numberOr(ip, priv, "BlueFuzz", 1);
  if (auto s = lookup(ip, priv, "Subrs")) p.subrs = *s;
  if (auto s = lookup(ip, priv, "OtherSubrs")) p.otherSubrs = *s;
  // font.t1 is replaced only on success, so every early return leaves the previous parameters in
  // place.
  font.t1 = std::move(p);
  return Error::none;
}

}  // namespace fonts::type1
