// CMaps: reading the blocks the CIDInit procedure set leaves in a CMap
// dictionary, and decoding shown bytes with them.
#include "fonts/cmap.h"

#include <unordered_set>

#include "fonts/font_util.h"

namespace fonts {

using core::Interp;
using core::Object;

namespace {

// The kinds of block the procedure set records (see cid_prologue.cpp).
enum BlockKind {
  // These values must match the integers that the procedure set's end... procedures pass to
  // .cmapblock.
  kCidRange = 0,
  kNotdefRange = 1,
  kBfRange = 2,
  kCodeSpace = 3,
  kCidChar = 4,
  kNotdefChar = 5,
  kBfChar = 6
};

// A code string: its length (1-4) and value.
bool codeOf(Interp& ip, const Object& s, int& bytes, uint32_t& value) {
  // Reads 1 to 4 bytes big-endian: the string <01 02> gives bytes 2 and value 258.
  if (s.type() != core::kStringType || s.length < 1 || s.length > 4) return false;
  const uint8_t* p = ip.mem.bytes(s.value, s.length);
  bytes = int(s.length);
  value = 0;
  for (uint32_t i = 0; i < s.length; ++i) value = value << 8 | p[i];
  return true;
}

// The value a destination names: an integer CID, or a string read as a
// big-endian number (character codes of bfrange / bfchar). Names and
// arrays give nothing.
bool destOf(Interp& ip, const Object& d, uint32_t& value) {
  // Negative integers are rejected.
  if (d.type() == core::kIntType) {
    if (d.integer() < 0) return false;
    value = uint32_t(d.integer());
    return true;
  }
  if (d.type() == core::kStringType && d.length >= 1) {
    const uint8_t* p = ip.mem.bytes(d.value, d.length);
    value = 0;
    // Only the last four bytes of a longer string count: <00 01 02 03 04> gives 0x01020304.
    for (uint32_t i = d.length > 4 ? d.length - 4 : 0; i < d.length; ++i) value = value << 8 | p[i];
    return true;
  }
  return false;
}

// Merges a CMap dictionary and its UseCMap chain into one CMap. seen_ spans the whole chain, so a
// dictionary met twice fails the read.
class Reader {
 public:
  explicit Reader(Interp& ip) : ip_(ip) {}

  bool read(const Object& d, CMap& m, int depth) {
    if (d.type() != core::kDictType || depth >= kMaxCMapDepth) return false;
    if (!seen_.insert(d.value).second) return false;  // uses itself
    bool any = false;
    // The parent is read first, so this dictionary's WMode and blocks, entered after it, override
    // the parent's.
    if (auto parent = lookup(ip_, d, "UseCMap")) {
      if (!read(*parent, m, depth + 1)) return false;
      any = true;
    }
    if (auto w = lookup(ip_, d, "WMode"); w && w->type() == core::kIntType) m.wmode = w->integer() & 1;
    auto blocks = lookup(ip_, d, ".cmapblocks");
    if (blocks && blocks->type() == core::kDictType) {
      // Blocks are read in key order 0, 1, 2 and so on, stopping at the first missing key. A later
      // block overrides what it overlaps of an earlier one.
      for (int32_t i = 0;; ++i) {
        auto b = lookupKey(ip_, *blocks, ip_.intObj(i));
        if (!b) break;
        if (!block(*b, m)) return false;
        any = true;
      }
    }
    // A dictionary with neither a parent nor a block gives false.
    return any;
  }

 private:
  bool block(const Object& b, CMap& m) {
    if (!b.isArrayLike() || b.length != 3) return false;
    const Object items = elementAt(ip_, b, 0), kindObj = elementAt(ip_, b, 1), fontObj = elementAt(ip_, b, 2);
    if (!items.isArrayLike() || kindObj.type() != core::kIntType || fontObj.type() != core::kIntType) return false;
    const int kind = kindObj.integer();
    const int font = fontObj.integer();
    if (font < 0) return false;
    // The char kinds and codespace take pairs (code, destination or high code); the range kinds
    // take triples (low, high, destination).
    const bool chars = kind == kCidChar || kind == kNotdefChar || kind == kBfChar || kind == kCodeSpace;
    const uint32_t step = chars ? 2 : 3;
    if (items.length % step) return false;
    for (uint32_t i = 0; i < items.length; i += step) {
      int loBytes = 0, hiBytes = 0;
      uint32_t lo = 0, hi = 0;
      const Object loObj = elementAt(ip_, items, i);
      if (!codeOf(ip_, loObj, loBytes, lo)) return false;
      if (kind == kCodeSpace) {
        if (!codeOf(ip_, elementAt(ip_, items, i + 1), hiBytes, hi) || hiBytes != loBytes) return false;
        CMap::Space s;
        s.bytes = loBytes;
        const uint8_t* pl = ip_.mem.bytes(loObj.value, uint32_t(loBytes));
        const uint8_t* ph = ip_.mem.bytes(elementAt(ip_, items, i + 1).value, uint32_t(loBytes));
        // The bounds are kept byte by byte because decodeCMap tests each byte against its own
        // range.
        for (int k = 0; k < loBytes; ++k) s.lo[k] = pl[k], s.hi[k] = ph[k];
        if (m.spaces.size() >= kMaxCodeSpaces) return false;
        m.spaces.push_back(s);
        continue;
      }
      // A single code is treated as the range from that code to itself.
      hi = lo, hiBytes = loBytes;
      if (!chars && (!codeOf(ip_, elementAt(ip_, items, i + 1), hiBytes, hi) || hiBytes != loBytes || hi < lo))
        return false;
      uint32_t value = 0;
      if (!destOf(ip_, elementAt(ip_, items, i + step - 1), value)) {
        // bfrange and bfchar values are stored in cids like CIDs and run along the codes.
        if (kind == kBfRange || kind == kBfChar) continue;  // glyph names and arrays: not drawn through here
        return false;
      }
      const bool notdef = kind == kNotdefRange || kind == kNotdefChar;
      CMap::add(notdef ? m.notdefs : m.cids, CMap::Range{loBytes, lo, hi, value, font}, !notdef);
    }
    return true;
  }

  Interp& ip_;
  std::unordered_set<core::Addr> seen_;
};

// The length goes in the high 32 bits, so all codes of one length sort together: 2 bytes with code
// 0x0102 give 0x200000102.
uint64_t keyOf(int bytes, uint32_t code) { return uint64_t(bytes) << 32 | code; }

}  // namespace

// Example: over 0..99 with value 1000, adding 10..19 with value 5 leaves 0..9 with value 1000,
// 10..19 with value 5 and 20..99 with value 1020. The tail's value moves on by 10 only when offset
// is true.
void CMap::add(Ranges& m, const Range& r, bool offset) {
  // The part of a range from code `from` on.
  auto tail = [offset](Range t, uint32_t from) {
    if (offset) t.value += from - t.lo;
    t.lo = from;
    return t;
  };
  // Only the range that starts at or before r.lo can reach into r from the left. Its part past
  // r.hi is kept, and its part before r.lo is trimmed or erased.
  auto it = m.upper_bound(keyOf(r.bytes, r.lo));
  if (it != m.begin()) {
    auto prev = std::prev(it);
    Range p = prev->second;
    if (p.bytes == r.bytes && p.hi >= r.lo) {
      if (p.hi > r.hi) m[keyOf(r.bytes, r.hi + 1)] = tail(p, r.hi + 1);
      if (p.lo < r.lo) {
        prev->second.hi = r.lo - 1;
      } else {
        m.erase(prev);
      }
    }
  }
  // Ranges that start inside r are erased. A range that runs past r.hi keeps its tail, and no
  // later range can start inside r.
  it = m.lower_bound(keyOf(r.bytes, r.lo));
  while (it != m.end() && it->first <= keyOf(r.bytes, r.hi)) {
    const Range n = it->second;
    it = m.erase(it);
    if (n.hi > r.hi) {
      m[keyOf(r.bytes, r.hi + 1)] = tail(n, r.hi + 1);
      break;
    }
  }
  m[keyOf(r.bytes, r.lo)] = r;
}

const CMap::Range* CMap::find(const Ranges& m, int bytes, uint32_t code) {
  // The greatest key at or below (bytes, code) is the only candidate, since ranges are disjoint.
  auto it = m.upper_bound(keyOf(bytes, code));
  if (it == m.begin()) return nullptr;
  --it;
  const Range& r = it->second;
  return r.bytes == bytes && code >= r.lo && code <= r.hi ? &r : nullptr;
}

std::shared_ptr<const CMap> readCMap(Interp& ip, const Object& dict) {
  auto m = std::make_shared<CMap>();
  Reader r(ip);
  // Null also when the chain gives no code space range at all.
  if (!r.read(dict, *m, 0) || m->spaces.empty()) return nullptr;
  return m;
}

CMapChar decodeCMap(const CMap& m, std::span<const uint8_t> bytes) {
  CMapChar c;
  if (bytes.empty()) return c;
  int length = 0;
  // Lengths are tried from 1 up, and the first code space of a given length that holds every byte
  // wins, so shorter codes are chosen first.
  for (int n = 1; n <= 4 && size_t(n) <= bytes.size() && !length; ++n)
    for (const CMap::Space& s : m.spaces) {
      if (s.bytes != n) continue;
      int k = 0;
      while (k < n && bytes[size_t(k)] >= s.lo[k] && bytes[size_t(k)] <= s.hi[k]) ++k;
      if (k == n) {
        length = n;
        break;
      }
    }
  if (!length) {
    // Outside the code space: as many bytes as the shortest range whose
    // first byte matches (one when none does), mapped to CID 0.
    int shortest = 0;
    for (const CMap::Space& s : m.spaces)
      if (bytes[0] >= s.lo[0] && bytes[0] <= s.hi[0] && (!shortest || s.bytes < shortest)) shortest = s.bytes;
    // Example: a code space <8140>..<9ffc> and a first byte 0x85 outside every space take two
    // bytes. When no space matches the first byte, one byte is taken, and never more than remain.
    c.length = size_t(std::min<int>(std::max(shortest, 1), int(bytes.size())));
    return c;
  }
  c.length = size_t(length);
  uint32_t code = 0;
  for (int k = 0; k < length; ++k) code = code << 8 | bytes[size_t(k)];
  // A CID range gives its value plus the code's distance from lo. A notdef range gives its value
  // unchanged. With neither, the result stays font 0, CID 0.
  if (const CMap::Range* r = CMap::find(m.cids, length, code)) {
    c.font = r->font;
    c.cid = r->value + (code - r->lo);
  } else if (const CMap::Range* n = CMap::find(m.notdefs, length, code)) {
    c.font = n->font;
    c.cid = n->value;
  }
  return c;
}

}  // namespace fonts
