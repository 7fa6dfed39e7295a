// FontType 2 dictionaries from compact font sets, and StartData.
#include "fonts/cff_fonts.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/dict.h"
#include "core/names.h"
#include "core/ops.h"
#include "fonts/font_ops.h"

namespace fonts {

using core::Error;
using core::Interp;
using core::Object;

namespace {

// The temporary buffer that readData takes is this size, so each readstring or readhexstring call
// asks for at most 4096 bytes; a count of 10000 is read as 4096, 4096 and 1808.
constexpr uint32_t kChunk = 4096;            // largest single read of StartData
// Both operators refuse a count above 1 << 26 (67108864 bytes) with rangecheck before any reading
// starts.
constexpr uint32_t kMaxSetBytes = 1u << 26;  // a font set larger than this is refused

Object null() { return core::makeNull(); }

// A DICT number as a real object: held to the range of a float (any real,
// NaN included, may come from the data).
Object real(Interp& ip, double v) {
  // NaN and the infinities become 0, and the clamp keeps the value inside float's range (about
  // 3.4e38), so the float conversion never overflows.
  if (!std::isfinite(v)) v = 0;
  return ip.realObj(float(std::clamp(v, -3.0e38, 3.0e38)));
}

// Strings carry a 16-bit length, so data above 65535 bytes is limitcheck. An empty span allocates
// nothing and gets address 0. The bytes are copied into VM, so the string does not depend on the
// span afterwards, and it is tagged with the current save level.
Object bytesString(Interp& ip, cff::Bytes b) {
  if (b.size() > 65535) return ip.raise(Error::limitcheck), null();
  const core::Addr a = b.empty() ? 0 : ip.mem.allocObject(uint32_t(b.size()));
  if (!b.empty() && !a) return ip.raise(Error::VMerror), null();
  if (a) std::memcpy(ip.mem.bytes(a, uint32_t(b.size())), b.data(), b.size());
  return core::makeString(a, uint16_t(b.size()), ip.saveLevel);
}

// An array of n objects made by make(i); null when one fails.
template <typename Make>
Object array(Interp& ip, size_t n, Make make) {
  if (n > 65535) return ip.raise(Error::limitcheck), null();
  const core::Addr a = n ? ip.mem.allocObject(uint32_t(8 * n)) : 0;
  if (n && !a) return ip.raise(Error::VMerror), null();
  for (size_t i = 0; i < n; ++i) {
    const Object o = make(i);
    if (ip.failed()) return null();
    ip.mem.storeObject(a + 8 * uint32_t(i), o);
  }
  return core::makeArray(a, uint16_t(n), ip.saveLevel);
}

Object numbers(Interp& ip, const std::vector<double>& v) {
  return array(ip, v.size(), [&](size_t i) { return real(ip, v[i]); });
}

Object strings(Interp& ip, const cff::Index& index) {
  return array(ip, index.size(), [&](size_t i) { return bytesString(ip, index.items[i]); });
}

// An empty name or one longer than kMaxNameLength is replaced by .notdef, so a string from the
// font never fails on length. The save level is set only when nameObject really returned a name.
Object name(Interp& ip, std::string_view s) {
  if (s.empty() || s.size() > core::kMaxNameLength) s = ".notdef";
  Object n = core::nameObject(ip, s);
  if (n.type() == core::kNameType) n.setLevel(ip.saveLevel);
  return n;
}

// Once one put fails, ok stays false and later puts are skipped. BlueValues and OtherBlues are
// always stored, as empty arrays when the font has none. The other arrays are stored only when
// present, and StdHW and StdVW only when nonzero, each as a one-element array. The same
// GlobalSubrs object is shared by every Private dictionary it is passed to.
Object privateDict(Interp& ip, const cff::Private& p, const Object& globalSubrs) {
  Object d = core::makeDict(ip, 20);
  if (d.type() != core::kDictType) return null();
  bool ok = true;
  auto put = [&](const char* key, const Object& v) { ok = ok && !ip.failed() && core::dictPut(ip, d, key, v); };
  put("BlueValues", numbers(ip, p.blueValues));
  put("OtherBlues", numbers(ip, p.otherBlues));
  if (!p.familyBlues.empty()) put("FamilyBlues", numbers(ip, p.familyBlues));
  if (!p.familyOtherBlues.empty()) put("FamilyOtherBlues", numbers(ip, p.familyOtherBlues));
  if (!p.stemSnapH.empty()) put("StemSnapH", numbers(ip, p.stemSnapH));
  if (!p.stemSnapV.empty()) put("StemSnapV", numbers(ip, p.stemSnapV));
  if (p.stdHW) put("StdHW", numbers(ip, {p.stdHW}));
  if (p.stdVW) put("StdVW", numbers(ip, {p.stdVW}));
  put("BlueScale", real(ip, p.blueScale));
  put("BlueShift", real(ip, p.blueShift));
  put("BlueFuzz", real(ip, p.blueFuzz));
  put("ForceBold", ip.boolObj(p.forceBold));
  put("LanguageGroup", ip.intObj(p.languageGroup));
  put("defaultWidthX", real(ip, p.defaultWidthX));
  put("nominalWidthX", real(ip, p.nominalWidthX));
  put("Subrs", strings(ip, p.subrs));
  put("GlobalSubrs", globalSubrs);
  return ok ? d : null();
}

}  // namespace

Object buildCffFont(Interp& ip, const cff::FontSet& set, const cff::Font& font) {
  // Only name-keyed fonts are built here; their glyph names come from the charset's SIDs.
  if (font.cid) return ip.raise(Error::invalidfont), null();
  const Object globals = strings(ip, set.globalSubrs);
  if (ip.failed()) return null();
  const size_t n = font.charStrings.size();
  // One slot per glyph plus one spare, held to the 16-bit dictionary size.
  Object charStrings = core::makeDict(ip, uint32_t(std::min<size_t>(n + 1, 65535)));
  if (charStrings.type() != core::kDictType) return null();
  for (size_t g = 0; g < n; ++g) {
    // Glyph 0 is always keyed .notdef, whatever the charset holds; every other glyph is keyed by
    // the string of its charset SID.
    const Object key = name(ip, g == 0 ? ".notdef" : set.string(font.charset[g]));
    const Object cs = bytesString(ip, font.charStrings.items[g]);
    if (ip.failed() || key.type() != core::kNameType) return null();
    if (!core::dictPut(ip, charStrings, key, cs, false)) return null();
  }
  // Encoding maps each of the 256 codes to the name of its glyph; a code whose entry is glyph 0
  // gets .notdef.
  const Object encoding = array(ip, 256, [&](size_t c) {
    const uint16_t g = font.encoding[c];
    return name(ip, g ? set.string(font.charset[g]) : ".notdef");
  });
  Object d = core::makeDict(ip, 14);
  if (ip.failed() || d.type() != core::kDictType) return null();
  const std::vector<double> matrix(font.fontMatrix.begin(), font.fontMatrix.end());
  const std::vector<double> box(font.fontBBox.begin(), font.fontBBox.end());
  bool ok = true;
  auto put = [&](const char* key, const Object& v) { ok = ok && !ip.failed() && core::dictPut(ip, d, key, v); };
  put("FontType", ip.intObj(2));
  put("FontName", name(ip, font.name));
  put("FontMatrix", numbers(ip, matrix));
  put("FontBBox", numbers(ip, box));
  put("PaintType", ip.intObj(font.paintType));
  // StrokeWidth appears only for a nonzero PaintType.
  if (font.paintType) put("StrokeWidth", real(ip, font.strokeWidth));
  // The default uniqueId of -1 means the font gave none, so UniqueID is written only for values
  // 0..0xFFFFFF.
  if (font.uniqueId >= 0 && font.uniqueId <= 0xFFFFFF) put("UniqueID", ip.intObj(font.uniqueId));
  put("Encoding", encoding);
  put("CharStrings", charStrings);
  put("Private", privateDict(ip, font.priv, globals));
  return ok ? d : null();
}

namespace {

// The count bytes of the current file right after the operator (hex
// digits when hex). False with the error raised; invalidfont when the
// file ends first.
bool readData(Interp& ip, uint32_t count, bool hex, std::vector<uint8_t>& data) {
  // currentfile pushes the current file, which is kept and then popped so the operand stack is
  // unchanged.
  core::op_currentfile(ip, 0);
  if (ip.failed()) return false;
  const Object file = ip.ostack.top(0);
  ip.ostack.pop(1);
  data.reserve(count);
  // The mark taken before takeTemp lets releaseTemp hand the buffer back on every path out of the
  // loop.
  const core::Addr mark = ip.mem.topLimit();
  const core::Addr tmp = ip.mem.takeTemp(kChunk);
  if (!tmp) return ip.raise(Error::VMerror), false;
  while (data.size() < count) {
    // For the hex form, want still counts decoded bytes, because readhexstring fills the string
    // with bytes rather than digits.
    const uint32_t want = std::min<uint32_t>(kChunk, count - uint32_t(data.size()));
    // If operand room runs out, the loop stops; the checks after the release turn that into false.
    if (!ip.needOperandRoom(2)) break;
    ip.ostack.push(file);
    ip.ostack.push(core::makeString(tmp, uint16_t(want), ip.saveLevel));
    hex ? core::op_readhexstring(ip, 2) : core::op_readstring(ip, 2);
    if (ip.failed()) break;
    const Object got = ip.ostack.top(1);
    ip.ostack.pop(2);
    const uint8_t* p = ip.mem.bytes(got.value, got.length);
    data.insert(data.end(), p, p + got.length);
    // A short read means the file ended; the size check below then raises invalidfont.
    if (got.length < want) break;  // the file ended
  }
  ip.mem.releaseTemp(mark);
  if (ip.failed()) return false;
  if (data.size() < count) return ip.raise(Error::invalidfont), false;
  return true;
}

}  // namespace

// (Binary)|(Hex) count .cidstartdata GlyphData: the binary data of a
// CIDFontType 0 font read from the current file, as a string or, past the
// length of one string, an array of strings.
int op_cidStartData(Interp& ip, int) {
  // Operands are count on top and the form string (Binary or Hex) beneath it.
  const Object countObj = ip.ostack.top(0), form = ip.ostack.top(1);
  if (countObj.integer() < 0 || uint32_t(countObj.integer()) > kMaxSetBytes) return ip.raise(Error::rangecheck), 0;
  const std::string_view formText(ip.mem.text(form.value, form.length));
  if (formText != "Binary" && formText != "Hex") return ip.raise(Error::rangecheck), 0;
  std::vector<uint8_t> data;
  if (!readData(ip, uint32_t(countObj.integer()), formText == "Hex", data)) return 0;
  Object result;
  if (data.size() <= 65535) {
    result = bytesString(ip, data);
  } else {
    // Data past one string is cut into ceil(size / 65535) strings. For 150000 bytes, n = 215534 /
    // 65535 = 3, and the pieces are 65535, 65535 and 18930 bytes.
    const size_t n = (data.size() + 65534) / 65535;
    result = array(ip, n, [&](size_t i) {
      const size_t from = i * 65535;
      return bytesString(ip, cff::Bytes(data.data() + from, std::min<size_t>(65535, data.size() - from)));
    });
  }
  if (ip.failed() || result.type() == core::kNullType) return 0;
  // The operands are popped only after success, so on error they stay on the stack.
  ip.ostack.pop(2);
  ip.ostack.push(result);
  return 0;
}

int op_startData(Interp& ip, int) {
  const Object countObj = ip.ostack.top(0);
  if (countObj.integer() < 0 || uint32_t(countObj.integer()) > kMaxSetBytes) return ip.raise(Error::rangecheck), 0;
  const uint32_t count = uint32_t(countObj.integer());
  std::vector<uint8_t> data;
  // data must outlive set, because the parsed set keeps spans into these bytes.
  if (!readData(ip, count, false, data)) return 0;
  cff::FontSet set;
  // Any parse error is reported to the program as invalidfont.
  if (cff::parse(data, set) != Error::none) return ip.raise(Error::invalidfont), 0;
  ip.ostack.pop(2);
  // Fonts are defined in set order. The first one that fails stops the walk, and fonts defined
  // before it stay defined.
  for (const cff::Font& font : set.fonts) {
    const Object dict = buildCffFont(ip, set, font);
    if (dict.type() != core::kDictType) {
      if (!ip.failed()) ip.raise(Error::invalidfont);
      return 0;
    }
    if (!ip.needOperandRoom(2)) return 0;
    ip.ostack.push(name(ip, font.name));
    ip.ostack.push(dict);
    op_definefont(ip, 2);
    if (ip.failed()) return 0;
    // definefont leaves the font on the stack; it is popped so StartData leaves nothing behind.
    ip.ostack.pop(1);
  }
  return 0;
}

}  // namespace fonts
