// Compact font format (CFF): the reader of a font set (header, the name,
// DICT, string and subroutine INDEXes, charsets, encodings, Private DICTs,
// the FDArray and FDSelect of CID-keyed fonts). Every offset and count is
// checked against the data; a set that does not hold together is
// invalidfont. The reader keeps spans into the caller's bytes, which must
// outlive the FontSet.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"

namespace fonts::cff {

using Bytes = std::span<const uint8_t>;

inline constexpr int kStandardStrings = 391;  // SIDs 0..390 are predefined
inline constexpr size_t kMaxGlyphs = 65535;
inline constexpr size_t kMaxFontDicts = 256;  // FDSelect's FD index is one byte

// The predefined string of a SID below kStandardStrings.
std::string_view standardString(int sid);
// The SID of a predefined name, or -1.
int standardSid(std::string_view name);

// The entries of an INDEX, in order.
struct Index {
  std::vector<Bytes> items;
  size_t size() const { return items.size(); }
};

// The hinting and width parameters of a Private DICT, and its local
// subroutines.
struct Private {
  std::vector<double> blueValues, otherBlues, familyBlues, familyOtherBlues;
  std::vector<double> stemSnapH, stemSnapV;
  double blueScale = 0.039625, blueShift = 7, blueFuzz = 1;
  double stdHW = 0, stdVW = 0;
  bool forceBold = false;
  int languageGroup = 0;
  double expansionFactor = 0.06;
  double defaultWidthX = 0, nominalWidthX = 0;
  Index subrs;
};

// One font of a set.
struct Font {
  std::string name;
  std::array<double, 6> fontMatrix{0.001, 0, 0, 0.001, 0, 0};
  std::array<double, 4> fontBBox{};
  int paintType = 0;
  double strokeWidth = 0;
  int uniqueId = -1;
  int charstringType = 2;
  Index charStrings;
  // Glyph index to SID (name-keyed) or CID (CID-keyed); glyph 0 is .notdef / CID 0.
  std::vector<uint16_t> charset;
  // Code to glyph index, 0 where the code has no glyph (name-keyed fonts).
  std::array<uint16_t, 256> encoding{};
  // Code to SID for the supplements of a custom encoding and the
  // predefined ones (resolved through the charset into `encoding`).
  Private priv;  // name-keyed fonts
  // CID-keyed fonts.
  bool cid = false;
  int registrySid = -1, orderingSid = -1;
  double supplement = 0;
  int cidCount = 8720;
  std::vector<Private> fdPrivates;
  std::vector<std::array<double, 6>> fdMatrices;
  std::vector<bool> fdHasMatrix;
  std::vector<uint8_t> fdSelect;  // glyph index to FD index
};

struct FontSet {
  Bytes data;
  Index names, strings, globalSubrs;
  std::vector<Font> fonts;
  // The string of a SID (predefined or from the string INDEX); "" when out of range.
  std::string_view string(int sid) const;
};

// Reads a whole font set. Error::none, or invalidfont when the data does
// not hold together (the set is then partly filled).
core::Error parse(Bytes data, FontSet& out);

// The glyph index of a CID (CID-keyed) or of a SID (name-keyed) through
// the charset, or -1.
int glyphOfCharsetId(const Font& font, int id);
// The glyph index of a glyph name, or -1.
int glyphOfName(const FontSet& set, const Font& font, std::string_view name);

// Low-level pieces, exposed for the tests and the fuzzer.
core::Error readIndex(Bytes data, size_t& pos, Index& out);

// A DICT as (operator, operands) pairs: operator 12 x is 1200 + x.
struct DictEntry {
  int op = 0;
  std::vector<double> operands;
};
core::Error readDict(Bytes dict, std::vector<DictEntry>& out);

}  // namespace fonts::cff
