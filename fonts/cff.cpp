// The compact font format reader: INDEXes, DICTs, charsets, encodings,
// Private DICTs and the FDArray / FDSelect of CID-keyed fonts.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "fonts/cff.h"
#include "fonts/encodings.h"

namespace fonts::cff {

using core::Error;

namespace {

// readDict rejects a DICT with more than this many operands before one operator.
constexpr size_t kMaxDictOperands = 48;

// A big-endian reader that fails instead of reading past the end.
struct Reader {
  Bytes d;
  size_t pos = 0;
  bool ok = true;
  // Reads n bytes big-endian; on failure ok stays false, 0 comes back and pos does not move, so
  // callers can read several values and test ok once. Bytes 01 2C with n = 2 give 300.
  uint32_t card(int n) {
    if (n < 1 || n > 4 || pos + size_t(n) > d.size()) {
      ok = false;
      return 0;
    }
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | d[pos++];
    return v;
  }
  uint32_t card8() { return card(1); }
  uint32_t card16() { return card(2); }
};

// Nibbles become text for strtod: bytes 1A 25 FF give 1 . 2 5 and stop at the first F, reading
// 1.25. Non-finite results become 0, and text over 64 characters fails.
bool readReal(Bytes dict, size_t& pos, double& out) {
  std::string s;
  for (;;) {
    if (pos >= dict.size()) return false;
    const uint8_t b = dict[pos++];
    for (const int nib : {b >> 4, b & 15}) {
      if (nib <= 9) {
        s += char('0' + nib);
      } else if (nib == 0xA) {
        s += '.';
      } else if (nib == 0xB) {
        s += 'E';
      } else if (nib == 0xC) {
        s += "E-";
      } else if (nib == 0xE) {
        s += '-';
      } else if (nib == 0xF) {
        out = s.empty() ? 0 : std::strtod(s.c_str(), nullptr);
        if (!std::isfinite(out)) out = 0;
        return true;
      } else {
        return false;  // 0xD is reserved
      }
      if (s.size() > 64) return false;
    }
  }
}

// The first entry for an operator wins when a DICT repeats one.
const DictEntry* find(const std::vector<DictEntry>& dict, int op) {
  for (const auto& e : dict)
    if (e.op == op) return &e;
  return nullptr;
}

double number(const std::vector<DictEntry>& dict, int op, double fallback, size_t at = 0) {
  const DictEntry* e = find(dict, op);
  return e && e->operands.size() > at ? e->operands[at] : fallback;
}

// A number as an int, held to the range of one (a DICT number can be any
// real, NaN included).
int intOf(double v) { return std::isfinite(v) ? int(std::clamp(v, -2147483648.0, 2147483647.0)) : 0; }

// An integer operand usable as an offset or size into the data, or -1.
long offsetOf(const std::vector<DictEntry>& dict, int op, size_t at, size_t limit) {
  const DictEntry* e = find(dict, op);
  if (!e || e->operands.size() <= at) return -1;
  const double v = e->operands[at];
  // -2 flags a present but unusable value (negative, NaN or past limit), so callers can tell it
  // apart from an absent operand (-1).
  if (!(v >= 0) || v > double(limit)) return -2;
  return long(v);
}

// Delta-coded arrays (BlueValues, StemSnapH...) to absolute values.
std::vector<double> deltas(const std::vector<DictEntry>& dict, int op) {
  std::vector<double> out;
  const DictEntry* e = find(dict, op);
  if (!e) return out;
  double acc = 0;
  // Each value is the running sum: operands -10 10 690 10 become -10 0 690 700.
  for (double v : e->operands) out.push_back(acc += v);
  return out;
}

Error readPrivate(Bytes data, const std::vector<DictEntry>& owner, Private& p) {
  const long size = offsetOf(owner, 18, 0, data.size());
  const long off = offsetOf(owner, 18, 1, data.size());
  // Both Private operands absent leaves the defaults; only one present is an error.
  if (size == -1 && off == -1) return Error::none;  // no Private: defaults
  if (size < 0 || off < 0 || size_t(off) + size_t(size) > data.size()) return Error::invalidfont;
  std::vector<DictEntry> d;
  if (readDict(data.subspan(size_t(off), size_t(size)), d) != Error::none) return Error::invalidfont;
  p.blueValues = deltas(d, 6);
  p.otherBlues = deltas(d, 7);
  p.familyBlues = deltas(d, 8);
  p.familyOtherBlues = deltas(d, 9);
  p.stemSnapH = deltas(d, 1212);
  p.stemSnapV = deltas(d, 1213);
  // Operators 1200 and up are the two-byte escape operators that readDict numbers as 1200 plus the
  // second byte.
  p.blueScale = number(d, 1209, 0.039625);
  p.blueShift = number(d, 1210, 7);
  p.blueFuzz = number(d, 1211, 1);
  p.stdHW = number(d, 10, 0);
  p.stdVW = number(d, 11, 0);
  p.forceBold = number(d, 1214, 0) != 0;
  p.languageGroup = intOf(number(d, 1217, 0));
  p.expansionFactor = number(d, 1218, 0.06);
  p.defaultWidthX = number(d, 20, 0);
  p.nominalWidthX = number(d, 21, 0);
  const long subrs = offsetOf(d, 19, 0, data.size());
  if (subrs == -2) return Error::invalidfont;
  if (subrs >= 0) {
    // The Subrs offset counts from the start of the Private DICT, not of the data.
    size_t pos = size_t(off) + size_t(subrs);
    if (pos > data.size()) return Error::invalidfont;
    if (readIndex(data, pos, p.subrs) != Error::none) return Error::invalidfont;
  }
  return Error::none;
}

Error readCharset(Bytes data, long where, Font& f) {
  const size_t n = f.charStrings.size();
  f.charset.assign(n, 0);
  // An absent (-1) or zero offset gives the identity mapping for the standard strings; higher
  // glyphs get SID 0.
  if (where <= 0) {  // ISOAdobe: glyph i is SID i
    for (size_t i = 0; i < n; ++i) f.charset[i] = uint16_t(i < size_t(kStandardStrings) ? i : 0);
    return Error::none;
  }
  // The expert charsets (1, 2) name no standard glyphs: their glyphs stay unnamed.
  if (where <= 2) return Error::none;
  Reader r{data, size_t(where)};
  const uint32_t format = r.card8();
  // Glyph 0 is always .notdef and is never listed, so entries start at glyph 1.
  size_t g = 1;
  if (format == 0) {
    for (; g < n && r.ok; ++g) f.charset[g] = uint16_t(r.card16());
  } else if (format == 1 || format == 2) {
    while (g < n && r.ok) {
      const uint32_t first = r.card16();
      const uint32_t left = format == 1 ? r.card8() : r.card16();
      // A range of first and left covers left + 1 glyphs: first 100, left 2 gives SIDs 100, 101,
      // 102 to the next three glyphs.
      for (uint32_t k = 0; k <= left && g < n; ++k) f.charset[g++] = uint16_t(first + k);
    }
  } else {
    return Error::invalidfont;
  }
  return r.ok ? Error::none : Error::invalidfont;
}

Error readEncoding(const FontSet& set, Bytes data, long where, Font& f) {
  f.encoding.fill(0);
  auto bySid = [&](uint32_t code, int sid) {
    // Supplements and the standard encoding map codes by SID, found through the charset; SIDs with
    // no glyph leave the code at 0.
    const int g = glyphOfCharsetId(f, sid);
    if (code < 256 && g > 0) f.encoding[code] = uint16_t(g);
  };
  if (where <= 0) {  // the standard encoding
    const auto& names = standardEncodingNames();
    for (uint32_t c = 0; c < 256; ++c)
      if (!names[c].empty()) bySid(c, standardSid(names[c]));
    return Error::none;
  }
  if (where == 1) return Error::none;  // the expert encoding: no standard glyphs
  Reader r{data, size_t(where)};
  const uint32_t format = r.card8();
  const size_t n = f.charStrings.size();
  // The low seven bits give the format; bit 0x80 says supplements follow the codes.
  if ((format & 0x7F) == 0) {
    const uint32_t count = r.card8();
    for (uint32_t i = 1; i <= count && r.ok; ++i) {
      const uint32_t code = r.card8();
      // Format 0 lists one code per glyph, for glyphs 1 to count in order.
      if (i < n) f.encoding[code] = uint16_t(i);
    }
  } else if ((format & 0x7F) == 1) {
    const uint32_t ranges = r.card8();
    size_t g = 1;
    for (uint32_t i = 0; i < ranges && r.ok; ++i) {
      const uint32_t first = r.card8(), left = r.card8();
      for (uint32_t k = 0; k <= left; ++k, ++g)
        if (first + k < 256 && g < n) f.encoding[first + k] = uint16_t(g);
    }
  } else {
    return Error::invalidfont;
  }
  if (format & 0x80) {
    const uint32_t sups = r.card8();
    for (uint32_t i = 0; i < sups && r.ok; ++i) {
      const uint32_t code = r.card8();
      bySid(code, int(r.card16()));
    }
  }
  (void)set;
  return r.ok ? Error::none : Error::invalidfont;
}

Error readFdSelect(Bytes data, long where, Font& f) {
  const size_t n = f.charStrings.size();
  f.fdSelect.assign(n, 0);
  if (where < 0) return Error::invalidfont;
  Reader r{data, size_t(where)};
  const uint32_t format = r.card8();
  if (format == 0) {
    for (size_t g = 0; g < n && r.ok; ++g) f.fdSelect[g] = uint8_t(r.card8());
  } else if (format == 3) {
    const uint32_t ranges = r.card16();
    uint32_t first = r.card16();
    // Format 3 needs at least one range and its first range must begin at glyph 0.
    if (ranges == 0 || first != 0) return Error::invalidfont;
    for (uint32_t i = 0; i < ranges && r.ok; ++i) {
      const uint32_t fd = r.card8();
      // Each range runs up to the next range's first glyph, and the last next is the sentinel:
      // first 0, fd 0, next 10, fd 1, next 25 puts glyphs 0 to 9 in FD 0 and 10 to 24 in FD 1.
      const uint32_t next = r.card16();
      if (next < first) return Error::invalidfont;
      for (uint32_t g = first; g < next && g < n; ++g) f.fdSelect[g] = uint8_t(fd);
      first = next;
    }
  } else {
    return Error::invalidfont;
  }
  if (!r.ok) return Error::invalidfont;
  // Every selected FD must exist, so later lookups into fdPrivates can use the value directly.
  for (uint8_t fd : f.fdSelect)
    if (fd >= f.fdPrivates.size()) return Error::invalidfont;
  return Error::none;
}

bool matrixOf(const std::vector<DictEntry>& d, std::array<double, 6>& m) {
  const DictEntry* e = find(d, 1207);
  // m is left untouched unless the FontMatrix has exactly six operands, so the caller's default
  // survives.
  if (!e || e->operands.size() != 6) return false;
  for (size_t i = 0; i < 6; ++i) m[i] = e->operands[i];
  return true;
}

Error readFont(const FontSet& set, Bytes data, Bytes topDict, Font& f) {
  std::vector<DictEntry> top;
  if (readDict(topDict, top) != Error::none) return Error::invalidfont;
  matrixOf(top, f.fontMatrix);
  if (const DictEntry* e = find(top, 5); e && e->operands.size() == 4)
    for (size_t i = 0; i < 4; ++i) f.fontBBox[i] = e->operands[i];
  f.paintType = intOf(number(top, 1205, 0));
  f.strokeWidth = number(top, 1208, 0);
  f.uniqueId = intOf(number(top, 13, -1));
  f.charstringType = intOf(number(top, 1206, 2));
  // Only Type 2 charstrings are read.
  if (f.charstringType != 2) return Error::invalidfont;
  const long cs = offsetOf(top, 17, 0, data.size());
  if (cs < 0) return Error::invalidfont;
  size_t pos = size_t(cs);
  if (readIndex(data, pos, f.charStrings) != Error::none || f.charStrings.size() == 0) return Error::invalidfont;
  if (const DictEntry* ros = find(top, 1230); ros && ros->operands.size() == 3) {
    f.cid = true;
    f.registrySid = intOf(ros->operands[0]);
    f.orderingSid = intOf(ros->operands[1]);
    f.supplement = ros->operands[2];
    // CIDCount defaults to 8720 and is held to 0..65536.
    f.cidCount = std::clamp(intOf(number(top, 1234, 8720)), 0, 65536);
  }
  const long charset = offsetOf(top, 15, 0, data.size());
  if (charset == -2) return Error::invalidfont;
  // A CID-keyed font needs a custom charset offset; absent or one of the predefined charsets (0 to
  // 2) fails.
  if (f.cid && charset <= 2) return Error::invalidfont;  // a CID-keyed font has its own charset
  if (readCharset(data, charset, f) != Error::none) return Error::invalidfont;
  if (!f.cid) {
    const long enc = offsetOf(top, 16, 0, data.size());
    if (enc == -2) return Error::invalidfont;
    if (readEncoding(set, data, enc, f) != Error::none) return Error::invalidfont;
    return readPrivate(data, top, f.priv);
  }
  const long fdArray = offsetOf(top, 1236, 0, data.size());
  if (fdArray < 0) return Error::invalidfont;
  Index fds;
  pos = size_t(fdArray);
  if (readIndex(data, pos, fds) != Error::none || fds.size() == 0 || fds.size() > kMaxFontDicts)
    return Error::invalidfont;
  for (Bytes fdDict : fds.items) {
    std::vector<DictEntry> d;
    if (readDict(fdDict, d) != Error::none) return Error::invalidfont;
    Private p;
    if (readPrivate(data, d, p) != Error::none) return Error::invalidfont;
    f.fdPrivates.push_back(std::move(p));
    // An FD without its own FontMatrix gets the 0.001 scale, and fdHasMatrix records which ones
    // had one.
    std::array<double, 6> m{0.001, 0, 0, 0.001, 0, 0};
    f.fdHasMatrix.push_back(matrixOf(d, m));
    f.fdMatrices.push_back(m);
  }
  // A missing FDSelect offset gives -1, which readFdSelect rejects.
  return readFdSelect(data, offsetOf(top, 1237, 0, data.size()), f);
}

}  // namespace

Error readIndex(Bytes data, size_t& pos, Index& out) {
  out.items.clear();
  Reader r{data, pos};
  const uint32_t count = r.card16();
  if (!r.ok) return Error::invalidfont;
  if (count == 0) {
    pos = r.pos;
    return Error::none;
  }
  const uint32_t offSize = r.card8();
  if (!r.ok || offSize < 1 || offSize > 4) return Error::invalidfont;
  // count + 1 offsets follow; the data starts right after them, and offsets count from 1 at its
  // first byte.
  const size_t offsetsEnd = r.pos + (size_t(count) + 1) * offSize;
  if (offsetsEnd > data.size()) return Error::invalidfont;
  const size_t base = offsetsEnd - 1;  // offsets count from the byte before the data
  uint32_t prev = r.card(int(offSize));
  // The first offset must be 1, so the first item starts at the data's first byte.
  if (prev != 1) return Error::invalidfont;
  out.items.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t next = r.card(int(offSize));
    // Offsets may not decrease or run past the data. Example: count 2, offSize 1, offsets 1 4 6
    // give items of 3 and 2 bytes.
    if (next < prev || base + next > data.size()) return Error::invalidfont;
    out.items.push_back(data.subspan(base + prev, next - prev));
    prev = next;
  }
  // pos moves past the last item only on success; an empty INDEX is just its two count bytes.
  pos = base + prev;
  return Error::none;
}

Error readDict(Bytes dict, std::vector<DictEntry>& out) {
  out.clear();
  std::vector<double> operands;
  size_t i = 0;
  while (i < dict.size()) {
    const uint8_t b = dict[i++];
    if (b <= 21) {
      int op = b;
      // Escape operator 12 takes the next byte: 12 7 becomes 1207.
      if (b == 12) {
        if (i >= dict.size()) return Error::invalidfont;
        op = 1200 + dict[i++];
      }
      // The operand list moves into the entry; the clear gives the next operator a defined empty
      // list.
      out.push_back({op, std::move(operands)});
      operands.clear();
      continue;
    }
    double v;
    if (b == 28) {
      if (i + 2 > dict.size()) return Error::invalidfont;
      v = int16_t(uint16_t(dict[i] << 8 | dict[i + 1]));
      i += 2;
    } else if (b == 29) {
      if (i + 4 > dict.size()) return Error::invalidfont;
      v = int32_t(uint32_t(dict[i]) << 24 | uint32_t(dict[i + 1]) << 16 | uint32_t(dict[i + 2]) << 8 | dict[i + 3]);
      i += 4;
    } else if (b == 30) {
      if (!readReal(dict, i, v)) return Error::invalidfont;
    } else if (b >= 32 && b <= 246) {
      // One byte covers -107..107.
      v = b - 139;
    } else if (b >= 247 && b <= 254) {
      if (i >= dict.size()) return Error::invalidfont;
      const int w = dict[i++];
      // Two bytes cover 108..1131 and -1131..-108: F7 00 is 108 and FA FF is 3 * 256 + 255 + 108 =
      // 1131.
      v = b <= 250 ? (b - 247) * 256 + w + 108 : -(b - 251) * 256 - w - 108;
    } else {
      return Error::invalidfont;  // 22..27, 31, 255 are reserved
    }
    if (operands.size() >= kMaxDictOperands) return Error::invalidfont;
    operands.push_back(v);
  }
  // Operands left without an operator make the DICT invalid.
  return operands.empty() ? Error::none : Error::invalidfont;
}

std::string_view FontSet::string(int sid) const {
  if (sid < 0) return {};
  // SIDs below kStandardStrings name standard strings; higher ones index the String INDEX from 0,
  // and out-of-range SIDs give an empty view.
  if (sid < kStandardStrings) return standardString(sid);
  const size_t k = size_t(sid - kStandardStrings);
  if (k >= strings.size()) return {};
  const Bytes b = strings.items[k];
  return std::string_view(reinterpret_cast<const char*>(b.data()), b.size());
}

int glyphOfCharsetId(const Font& font, int id) {
  if (id == 0) return 0;
  // Linear search from glyph 1; the first glyph with that id wins, and -1 means none.
  for (size_t g = 1; g < font.charset.size(); ++g)
    if (font.charset[g] == id) return int(g);
  return -1;
}

int glyphOfName(const FontSet& set, const Font& font, std::string_view name) {
  // A CID-keyed font's charset holds CIDs, not names, so name lookup is refused.
  if (font.cid) return -1;
  if (name == ".notdef") return 0;
  for (size_t g = 1; g < font.charset.size(); ++g)
    if (set.string(font.charset[g]) == name) return int(g);
  return -1;
}

Error parse(Bytes data, FontSet& out) {
  out = FontSet{};
  out.data = data;
  Reader r{data};
  const uint32_t major = r.card8();
  r.card8();
  const uint32_t hdrSize = r.card8();
  r.card8();
  // Only major version 1 is read; the header size must be at least 4 and lie within the data.
  if (!r.ok || major != 1 || hdrSize < 4 || hdrSize > data.size()) return Error::invalidfont;
  size_t pos = hdrSize;
  Index tops;
  // The Name, Top DICT, String and Global Subr INDEXes follow one another, each read starting
  // where the last ended.
  if (readIndex(data, pos, out.names) != Error::none || readIndex(data, pos, tops) != Error::none ||
      readIndex(data, pos, out.strings) != Error::none || readIndex(data, pos, out.globalSubrs) != Error::none)
    return Error::invalidfont;
  if (tops.size() != out.names.size() || tops.size() == 0) return Error::invalidfont;
  for (size_t i = 0; i < tops.size(); ++i) {
    Font f;
    const Bytes n = out.names.items[i];
    f.name.assign(reinterpret_cast<const char*>(n.data()), n.size());
    // A name starting with NUL marks a deleted font: it is skipped.
    if (!f.name.empty() && f.name[0] == '\0') continue;
    // A failure in any one font fails the whole set.
    if (readFont(out, data, tops.items[i], f) != Error::none) return Error::invalidfont;
    out.fonts.push_back(std::move(f));
  }
  // A set whose fonts were all deleted is invalid.
  return out.fonts.empty() ? Error::invalidfont : Error::none;
}

}  // namespace fonts::cff
