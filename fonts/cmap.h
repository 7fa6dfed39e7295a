// CMaps: the mapping of the bytes of a shown string to (font number, CID)
// pairs that a composite font of FMapType 9 uses. A CMap is a dictionary
// made by the CIDInit procedure set; its blocks (code space ranges, CID and
// notdef mappings) are read into a CMap record once per font.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "core/interp.h"

namespace fonts {

inline constexpr int kMaxCMapDepth = 8;         // usecmap nesting
inline constexpr size_t kMaxCodeSpaces = 1000;  // code space ranges of a CMap (each code tries them all)

struct CMap {
  struct Space {
    int bytes = 0;
    uint8_t lo[4]{}, hi[4]{};
  };
  // A range of codes of one length mapped to consecutive values.
  struct Range {
    int bytes = 0;
    uint32_t lo = 0, hi = 0;
    uint32_t value = 0;  // CID (or character code) of lo
    int font = 0;
  };
  // Disjoint ranges by (code length, first code): a mapping read later
  // replaces what it covers of earlier ones, so a lookup is one search.
  using Ranges = std::map<uint64_t, Range>;
  std::vector<Space> spaces;
  Ranges cids;
  Ranges notdefs;  // the CID for codes no CID range maps
  int wmode = 0;

  // Enters r over what is there; offset: the value runs along the codes
  // (CID ranges) or stays (notdef ranges).
  static void add(Ranges& m, const Range& r, bool offset);
  static const Range* find(const Ranges& m, int bytes, uint32_t code);
};

// Reads a CMap dictionary and the CMaps it uses. Null with invalidfont
// (a block that does not hold together, a usecmap loop, no code space).
std::shared_ptr<const CMap> readCMap(core::Interp& ip, const core::Object& dict);

// Decodes one character from bytes: the bytes it took (at least 1), its
// font number and CID. Codes outside the code space take the shortest
// length that could match and give CID 0.
struct CMapChar {
  size_t length = 1;
  int font = 0;
  uint32_t cid = 0;
};
CMapChar decodeCMap(const CMap& m, std::span<const uint8_t> bytes);

}  // namespace fonts
