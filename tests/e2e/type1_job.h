// Type 1 fonts made in a job: charstrings encrypted as a font carries
// them, a font dictionary around them, and eexec sections.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvtest {

// Charstring bytes: numbers and commands, encrypted with lenIV 4.
struct Charstring {
  std::vector<uint8_t> bytes{0, 0, 0, 0};
  Charstring& n(int v) {
    if (v >= -107 && v <= 107) {
      bytes.push_back(uint8_t(v + 139));
    } else {
      bytes.push_back(255);
      for (int s = 24; s >= 0; s -= 8) bytes.push_back(uint8_t(uint32_t(v) >> s));
    }
    return *this;
  }
  Charstring& op(int c) {
    bytes.push_back(uint8_t(c));
    return *this;
  }
  Charstring& esc(int c) {
    bytes.push_back(12);
    bytes.push_back(uint8_t(c));
    return *this;
  }
  std::string hex() const {
    uint16_t r = 4330;
    std::string out = "<";
    static const char* d = "0123456789ABCDEF";
    for (uint8_t p : bytes) {
      const uint8_t c = uint8_t(p ^ (r >> 8));
      r = uint16_t((c + r) * 52845u + 22719u);
      out += d[c >> 4];
      out += d[c & 15];
    }
    return out + ">";
  }
};

// A square of side s at x offset left (hsbw 0 1000).
inline Charstring square(int left, int s) {
  Charstring c;
  c.n(0).n(1000).op(13).n(left).n(0).op(21).n(0).n(s).op(5).n(s).n(0).op(5).n(0).n(-s).op(5).op(9).op(14);
  return c;
}

inline std::string type1Font(const std::string& charStrings, const std::string& extraPrivate = "",
                             const std::string& bbox = "[0 0 1000 1000]") {
  return "/F1 12 dict dup begin /FontType 1 def /FontMatrix [0.001 0 0 0.001 0 0] def /FontBBox " + bbox +
         " def /PaintType 0 def /Encoding StandardEncoding def /Private 8 dict dup begin /BlueValues [] def " +
         extraPrivate + " end def /CharStrings 900 dict dup begin " + charStrings +
         " end def end definefont 100 scalefont setfont [1 0 0 1 0 0] setmatrix ";
}

// An eexec section in hexadecimal (four leading bytes, then plain).
inline std::string hexCipher(const std::string& plain, uint16_t key) {
  std::string bytes = std::string("\x01\x02\x03\x04", 4) + plain, out;
  static const char* d = "0123456789ABCDEF";
  uint16_t r = key;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const uint8_t c = uint8_t(uint8_t(bytes[i]) ^ (r >> 8));
    r = uint16_t((c + r) * 52845u + 22719u);
    out += d[c >> 4];
    out += d[c & 15];
    if (i % 32 == 31) out += "\n";
  }
  return out;
}

}  // namespace qvtest
