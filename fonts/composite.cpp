// Composite fonts: validation of the mapping keys and the decoding of a
// shown string into (descendant font, code) pairs.
#include <map>
#include <optional>

#include "fonts/cmap.h"
#include "fonts/composite.h"
#include "fonts/font_ops.h"
#include "fonts/font_util.h"

namespace fonts {

using core::Error;
using core::Interp;
using core::Object;
using graphics::Matrix;

namespace {

// Gives the value only for an integer key; missing and non-integer keys give nullopt.
std::optional<int> intKey(Interp& ip, const Object& d, const char* key) {
  auto v = lookup(ip, d, key);
  if (!v || v->type() != core::kIntType) return std::nullopt;
  return v->integer();
}

// Exact comparison: matrices built from the same factors match, and any rounding difference gives
// a separate leaf.
bool sameMatrix(const Matrix& a, const Matrix& b) {
  return a.a == b.a && a.b == b.b && a.c == b.c && a.d == b.d && a.tx == b.tx && a.ty == b.ty;
}

// Turns one shown string into ShownChar entries. pos_ moves through the bytes, modes_ keeps the
// current font of each modal composite across characters, and leaves_ shares the combined-matrix
// copy of each base font.
class Decoder {
 public:
  Decoder(Interp& ip, std::span<const uint8_t> bytes, std::vector<ShownChar>& out) : ip_(ip), b_(bytes), out_(out) {}

  // Each call to one either consumes bytes or fails, so the loop ends.
  bool run(const ActiveFont& root) {
    while (pos_ < b_.size()) {
      ShownChar c;
      bool none = false;
      if (!one(root, root.fontMatrix, 0, c, none)) return false;
      if (!none) out_.push_back(std::move(c));
    }
    return true;
  }

 private:
  // Only the first error is raised; later failures leave it in place.
  bool fail(Error e) {
    if (!ip_.failed()) ip_.raise(e);
    return false;
  }
  bool next(int& v) {
    if (pos_ >= b_.size()) return fail(Error::rangecheck);
    v = b_[pos_++];
    return true;
  }

  // One character of composite font comp whose own matrix product is P.
  // none: the string ended after mode changes, no character.
  bool one(const ActiveFont& comp, const Matrix& P, int depth, ShownChar& out, bool& none) {
    if (depth >= kMaxCompositeDepth) return fail(Error::invalidfont);
    const CompositeParams& m = comp.composite;
    // A composite not yet seen starts in font 0.
    int& state = modes_[comp.dict.value];
    int fontNum = 0, code = -1;  // code -1: the descendant reads it itself
    int b0 = 0, b1 = 0;
    switch (m.fmapType) {
      case 2:
        if (!next(fontNum)) return false;
        break;
      case 4:
        if (!next(b0)) return false;
        // Example: 0x85 gives font 1 and code 5.
        fontNum = b0 >> 7, code = b0 & 0x7F;
        break;
      case 5:
        if (!next(b0) || !next(b1)) return false;
        // Example: b0 0x03 and b1 0x81 give font 7 and code 1.
        fontNum = b0 << 1 | b1 >> 7, code = b1 & 0x7F;
        break;
      case 6: {
        uint64_t c = 0;
        for (int k = 0; k < m.subsBytes; ++k) {
          if (!next(b0)) return false;
          c = c << 8 | uint64_t(b0);
        }
        fontNum = -1;
        // The code is reduced by each range until it fits. Example: with one-byte ranges 0x40 and
        // 0x40, 0x90 becomes 0x50 and then 0x10; it fits neither, so it gives font 2, code 0x10.
        for (size_t r = 0; r < m.subsRanges.size(); ++r) {
          if (c < m.subsRanges[r]) {
            fontNum = int(r);
            break;
          }
          c -= m.subsRanges[r];
        }
        if (fontNum < 0) fontNum = int(m.subsRanges.size());  // past the ranges: the last font
        code = int(c);
        break;
      }
      case 3:
      case 7:
      case 8:
        // Mode changes are consumed before the character. A string that ends after them gives no
        // character.
        for (;;) {
          if (pos_ >= b_.size()) {
            none = true;
            return true;
          }
          const int v = b_[pos_];
          if (m.fmapType == 8 && (v == m.shiftIn || v == m.shiftOut)) {
            state = v == m.shiftIn ? 0 : 1;
            ++pos_;
            continue;
          }
          if (m.fmapType != 8 && v == m.escChar) {
            ++pos_;
            int f;
            if (!next(f)) return false;
            // Under FMapType 7, an escape byte followed by the escape byte again reads the next
            // byte as a font number plus 256.
            if (m.fmapType == 7 && f == m.escChar) {
              if (!next(f)) return false;
              f += 256;
            }
            state = f;
            continue;
          }
          break;
        }
        fontNum = state;
        break;
      case 9: {
        if (pos_ >= b_.size()) return fail(Error::rangecheck);
        // decodeCMap always consumes at least one byte, and the CID becomes the code given to the
        // descendant.
        const CMapChar c = decodeCMap(*m.cmap, b_.subspan(pos_));
        pos_ += c.length;
        fontNum = c.font;
        code = int(c.cid);
        break;
      }
      default: return fail(Error::invalidfont);
    }
    // The font number indexes Encoding, which gives the index into FDepVector.
    if (fontNum < 0 || size_t(fontNum) >= m.encoding.size()) return fail(Error::rangecheck);
    const int index = m.encoding[size_t(fontNum)];
    if (index < 0 || uint32_t(index) >= m.fdepVector.length) return fail(Error::rangecheck);
    const Object desc = elementAt(ip_, m.fdepVector, uint32_t(index));
    if (desc.type() != core::kDictType) return fail(Error::invalidfont);
    std::shared_ptr<ActiveFont> base = validateFont(ip_, desc);
    if (base->error != Error::none) return fail(base->error);
    const Matrix descP = graphics::multiply(base->fontMatrix, P);
    if (base->type == 0) {
      // A nested composite reads its character from the bytes that follow
      // the font selection; a code packed into bits cannot be read again.
      if (code >= 0 && m.fmapType != 6) return fail(Error::invalidfont);
      // The bytes of the FMapType 6 code are handed back so that the nested composite can read
      // them itself.
      if (code >= 0) pos_ -= size_t(m.subsBytes);
      return one(*base, descP, depth + 1, out, none);
    }
    // A code of -1 means the next byte of the string is the code.
    if (code < 0 && !next(code)) return false;
    out.code = code;
    out.font = leaf(base, P);
    return true;
  }

  // The base font with the matrices of its ancestors (P): its glyphs are
  // drawn by leafFM x P and cached under the font's scaling x P.
  std::shared_ptr<ActiveFont> leaf(const std::shared_ptr<ActiveFont>& base, const Matrix& P) {
    // A linear search, so every character drawn with the same base font under the same P shares
    // one ActiveFont for this decode.
    for (auto& [k, v] : leaves_)
      if (k.first == base.get() && sameMatrix(k.second, P)) return v;
    // The copy keeps everything about the base font except its two matrices, which take on P.
    auto a = std::make_shared<ActiveFont>(*base);
    a->fontMatrix = graphics::multiply(base->fontMatrix, P);
    a->scaleMatrix = graphics::multiply(base->scaleMatrix, P);
    leaves_.push_back({{base.get(), P}, a});
    return a;
  }

  Interp& ip_;
  std::span<const uint8_t> b_;
  std::vector<ShownChar>& out_;
  size_t pos_ = 0;
  std::map<core::Addr, int> modes_;  // the current font number of each modal composite
  std::vector<std::pair<std::pair<const ActiveFont*, Matrix>, std::shared_ptr<ActiveFont>>> leaves_;
};

}  // namespace

Error validateComposite(Interp& ip, ActiveFont& a) {
  CompositeParams p;
  const auto fmap = intKey(ip, a.dict, "FMapType");
  // FMapType must be an integer from 2 to 9.
  if (!fmap || *fmap < 2 || *fmap > 9) return Error::invalidfont;
  p.fmapType = *fmap;
  auto fdep = lookup(ip, a.dict, "FDepVector");
  if (!fdep || !fdep->isArrayLike() || fdep->length == 0) return Error::invalidfont;
  p.fdepVector = *fdep;
  // Each Encoding entry must be an integer.
  if (!a.encoding.isArrayLike()) return Error::invalidfont;
  for (uint32_t i = 0; i < a.encoding.length; ++i) {
    const Object e = elementAt(ip, a.encoding, i);
    if (e.type() != core::kIntType) return Error::invalidfont;
    p.encoding.push_back(e.integer());
  }
  // Only the low byte of EscChar, ShiftIn and ShiftOut is kept, matching the single bytes compared
  // during decoding.
  if (auto v = intKey(ip, a.dict, "EscChar")) p.escChar = *v & 0xFF;
  if (auto v = intKey(ip, a.dict, "ShiftIn")) p.shiftIn = *v & 0xFF;
  if (auto v = intKey(ip, a.dict, "ShiftOut")) p.shiftOut = *v & 0xFF;
  if (p.fmapType == 9) {
    auto cm = lookup(ip, a.dict, "CMap");
    if (!cm || !(p.cmap = readCMap(ip, *cm))) return Error::invalidfont;
  }
  if (p.fmapType == 6) {
    auto sv = lookup(ip, a.dict, "SubsVector");
    if (!sv || sv->type() != core::kStringType || sv->length < 1) return Error::invalidfont;
    const uint8_t* s = ip.mem.bytes(sv->value, sv->length);
    // The first byte is the width of each range size minus 1: 01 gives two-byte sizes.
    p.subsBytes = s[0] + 1;
    if (p.subsBytes > 4 || (sv->length - 1) % uint32_t(p.subsBytes)) return Error::invalidfont;
    for (uint32_t i = 1; i < sv->length; i += uint32_t(p.subsBytes)) {
      uint64_t size = 0;
      for (int k = 0; k < p.subsBytes; ++k) size = size << 8 | s[i + uint32_t(k)];
      // A size of 0 stands for the full span of the width: 256 for one byte and 65536 for two.
      if (size == 0) size = uint64_t(1) << (8 * p.subsBytes);
      p.subsRanges.push_back(size);
    }
  }
  a.composite = std::move(p);
  return Error::none;
}

// Each call uses a new Decoder, so modal fonts start at 0 and leaves are shared only within one
// string.
bool decodeComposite(Interp& ip, const ActiveFont& root, std::span<const uint8_t> bytes, std::vector<ShownChar>& out) {
  Decoder d(ip, bytes, out);
  return d.run(root);
}

}  // namespace fonts
