// CID-keyed fonts: validation of CIDFontType 0 and 2 and the glyph of a
// CID in each.
#include "fonts/cid_fonts.h"

#include <algorithm>
#include <cmath>

#include "fonts/font_util.h"
#include "fonts/type1.h"
#include "fonts/type2.h"
#include "fonts/type42.h"

namespace fonts {

using core::Error;
using core::Interp;
using core::Object;

namespace {

// Upper bound for CIDCount, so CIDs run from 0 to 65535 at most. This also bounds the size of the
// gids table that validateType2 fills.
constexpr uint32_t kMaxCidCount = 65536;

// Gives the value only when the key holds an integer. A missing key and a key of any other type (a
// real, for instance) both give nullopt, so callers treat them alike.
std::optional<int32_t> intKey(Interp& ip, const Object& d, const char* key) {
  auto v = lookup(ip, d, key);
  if (!v || v->type() != core::kIntType) return std::nullopt;
  return v->integer();
}

// Bytes of a string or of an array of strings (GlyphData, CIDMap), read as
// one run. Strings past the 64 KB of one string are joined this way.
class Run {
 public:
  // The size is the sum of the lengths of the strings, held in 64 bits so that many strings of up
  // to 65535 bytes cannot overflow it. The first element that is not a string marks the run bad
  // and stops the sum, so size_ is only meaningful when bad_ is false.
  Run(Interp& ip, const Object& o) : ip_(ip), o_(o) {
    if (o.type() == core::kStringType) {
      size_ = o.length;
    } else if (o.isArrayLike()) {
      for (uint32_t i = 0; i < o.length; ++i) {
        const Object s = elementAt(ip, o, i);
        if (s.type() != core::kStringType) {
          bad_ = true;
          return;
        }
        size_ += s.length;
      }
    } else {
      bad_ = true;
    }
  }
  bool bad() const { return bad_; }
  uint64_t size() const { return size_; }

  // n bytes (n <= 4) at offset off as a big-endian number; false past the end.
  bool number(uint64_t off, int n, uint32_t& v) {
    // The bounds check comes before v is touched, so v is left as it was on false. Example: with
    // size 10, off 8 and n 2 read bytes 8 and 9, while n 3 fails.
    if (off + uint64_t(n) > size_) return false;
    v = 0;
    for (int k = 0; k < n; ++k) v = v << 8 | byteAt(off + uint64_t(k));
    return true;
  }

  // The bytes [from, to) as one string object: a piece of one string shares
  // its bytes; a piece across strings is copied. Null when out of range.
  Object piece(uint64_t from, uint64_t to) {
    // 65535 is the most bytes that the 16-bit string length set below can hold.
    if (from > to || to > size_ || to - from > 65535) return core::makeNull();
    if (o_.type() == core::kStringType) return sub(o_, uint32_t(from), uint32_t(to - from));
    uint64_t at = 0;
    for (uint32_t i = 0; i < o_.length; ++i) {
      const Object s = elementAt(ip_, o_, i);
      // A piece that lies wholly inside one element only points into that element's bytes.
      if (from >= at && to <= at + s.length) return sub(s, uint32_t(from - at), uint32_t(to - from));
      at += s.length;
    }
    // A piece that crosses strings is copied byte by byte into newly allocated memory. A piece of
    // zero bytes allocates nothing and gets address 0.
    const uint32_t n = uint32_t(to - from);
    const core::Addr a = n ? ip_.mem.allocObject(n) : 0;
    if (n && !a) return core::makeNull();
    for (uint32_t k = 0; k < n; ++k) ip_.mem.bytes(a + k, 1)[0] = byteAt(from + k);
    return core::makeString(a, uint16_t(n), ip_.saveLevel);
  }

 private:
  // Copies the string object and moves its start and length; no bytes are copied.
  static Object sub(const Object& s, uint32_t off, uint32_t n) {
    Object r = s;
    r.value = s.value + off;
    r.length = uint16_t(n);
    return r;
  }
  // Callers must keep off below size_. number and piece check this before reading.
  uint8_t byteAt(uint64_t off) {
    if (o_.type() == core::kStringType) return ip_.mem.bytes(o_.value + uint32_t(off), 1)[0];
    // Arrays: remember the string last read (reads run forwards).
    if (off < cacheAt_ || off >= cacheAt_ + cache_.length || cache_.type() != core::kStringType) {
      uint64_t at = 0;
      for (uint32_t i = 0; i < o_.length; ++i) {
        const Object s = elementAt(ip_, o_, i);
        if (off < at + s.length) {
          cache_ = s, cacheAt_ = at;
          break;
        }
        at += s.length;
      }
    }
    return ip_.mem.bytes(cache_.value + uint32_t(off - cacheAt_), 1)[0];
  }

  // The interpreter is held by reference, so a Run must not outlive it.
  Interp& ip_;
  Object o_;
  uint64_t size_ = 0;
  bool bad_ = false;
  // The string found by the last scan and its offset within the run.
  Object cache_{};
  uint64_t cacheAt_ = 0;
};

// Reads the keys that both CIDFont types share into a. A missing FID or FontMatrix is invalidfont,
// and a FontMatrix that is not six numbers is typecheck. ScaleMatrix, FontBBox, PaintType,
// StrokeWidth and Metrics keep a's values when absent or malformed. CIDCount must be an integer.
Error commonKeys(Interp& ip, ActiveFont& a) {
  const Object d = a.dict;
  auto fid = lookup(ip, d, "FID");
  auto fm = lookup(ip, d, "FontMatrix");
  if (!fid || !fm) return Error::invalidfont;
  // This identity is later copied to every FDArray font made by fdFont.
  a.id = fid->value;
  double v[6];
  if (!fm->isArrayLike() || !readNumbers(ip, *fm, 6, v)) return Error::typecheck;
  a.fontMatrix = toMatrix(v);
  if (auto sm = lookup(ip, d, "ScaleMatrix"); sm && readNumbers(ip, *sm, 6, v)) a.scaleMatrix = toMatrix(v);
  if (auto bb = lookup(ip, d, "FontBBox"); bb && readNumbers(ip, *bb, 4, v))
    for (int i = 0; i < 4; ++i) {
      // Scales by 1000 and rounds away from zero: 0.0015 gives 2 and -0.0015 gives -2. The clamp
      // keeps the value within int32.
      const double s = v[i] * 1000.0;
      a.bbox[size_t(i)] = int32_t(std::clamp(s > 0 ? std::ceil(s) : std::floor(s), -2.0e9, 2.0e9));
    }
  if (auto pt = intKey(ip, d, "PaintType")) a.paintType = *pt;
  if (a.paintType == 1 || a.paintType == 2) {
    auto sw = lookup(ip, d, "StrokeWidth");
    // Only the magnitude is kept, and a StrokeWidth that is not a number gives 0.
    a.strokeWidth = sw && sw->isNumber() ? float(std::fabs(sw->number())) : 0.0f;
  }
  if (auto m = lookup(ip, d, "Metrics")) a.metrics = *m;
  auto count = intKey(ip, d, "CIDCount");
  // A CIDCount that is negative, above kMaxCidCount or not an integer is invalidfont.
  if (!count || *count < 0 || uint32_t(*count) > kMaxCidCount) return Error::invalidfont;
  a.cid.cidCount = uint32_t(*count);
  return Error::none;
}

// CIDFontType 2: sfnts and CIDMap (integer, string(s) of GDBytes a CID, or
// dictionary); a CIDMap too short for CIDCount is invalidfont.
Error validateType2(Interp& ip, ActiveFont& a) {
  const Object d = a.dict;
  // The font is marked as type 42, and its outlines come from sfnts through type42::activate at
  // the end.
  a.type = 42;
  auto sf = lookup(ip, d, "sfnts");
  if (!sf || !sf->isArrayLike()) return Error::invalidfont;
  for (uint32_t i = 0; i < sf->length; ++i)
    if (elementAt(ip, *sf, i).type() != core::kStringType) return Error::invalidfont;
  // Only CIDFontType 2 scales the stroke width by 1/1000 here; validateType0 keeps it as
  // commonKeys read it.
  if (a.paintType == 1 || a.paintType == 2) a.strokeWidth *= 0.001f;
  if (auto cs = lookup(ip, d, "CharStrings"); cs && cs->type() == core::kDictType) a.charStrings = *cs;
  auto map = lookup(ip, d, "CIDMap");
  if (!map) return Error::invalidfont;
  // An integer CIDMap adds an offset to each CID, and a dictionary maps CIDs one by one. Anything
  // else must be a string or array of strings of GDBytes-byte glyph indexes.
  if (map->type() == core::kIntType) {
    a.cid.byOffset = true;
    a.cid.gidOffset = map->integer();
  } else if (map->type() == core::kDictType) {
    a.cid.byDict = true;
    a.cid.mapDict = *map;
  } else {
    const auto gdBytes = intKey(ip, d, "GDBytes");
    if (!gdBytes || *gdBytes < 1 || *gdBytes > 4) return Error::invalidfont;
    Run run(ip, *map);
    // The table must hold CIDCount entries. Example: CIDCount 100 and GDBytes 2 need at least 200
    // bytes.
    if (run.bad() || run.size() < uint64_t(a.cid.cidCount) * uint64_t(*gdBytes)) return Error::invalidfont;
    a.cid.gids.resize(a.cid.cidCount);
    // Each index is read big-endian, so the bytes 01 02 give glyph 258. The size check above
    // guarantees that every read succeeds.
    for (uint32_t c = 0; c < a.cid.cidCount; ++c) run.number(uint64_t(c) * uint64_t(*gdBytes), *gdBytes, a.cid.gids[c]);
  }
  // The result of activating the sfnts font is the result of validation.
  return type42::activate(ip, d);
}

// The font of one FDArray entry, ready to draw charstrings: its own
// Private and FontMatrix (its fontMatrix here, applied on top of the
// CIDFont's when drawn), the CIDFont's
// identity in the glyph cache. Subrs from binary data when the Private
// dictionary gives SubrMapOffset.
Error fdFont(Interp& ip, const ActiveFont& cidFont, const Object& fd, Run& data, std::shared_ptr<ActiveFont>& out) {
  // Builds one FDArray font. Paint type, stroke width and bbox come from the CIDFont, and the
  // charstring type is chosen from FontType or CharstringType.
  if (fd.type() != core::kDictType) return Error::invalidfont;
  auto a = std::make_shared<ActiveFont>();
  a->dict = fd;
  a->id = cidFont.id;
  a->paintType = cidFont.paintType;
  a->strokeWidth = cidFont.strokeWidth;
  a->bbox = cidFont.bbox;
  a->cid.cidType = 0;  // marks an FDArray font: its FontBBox may be absent
  auto priv = lookup(ip, fd, "Private");
  if (!priv || priv->type() != core::kDictType) return Error::invalidfont;
  a->priv = *priv;
  double v[6];
  graphics::Matrix fdm{};
  if (auto fm = lookup(ip, fd, "FontMatrix"); fm && readNumbers(ip, *fm, 6, v)) fdm = toMatrix(v);
  a->fontMatrix = fdm;  // applied on top of the CIDFont's matrix when drawn
  const auto ft = intKey(ip, fd, "FontType");
  const auto cst = intKey(ip, fd, "CharstringType");
  // The font is Type 2 when either FontType or CharstringType is 2, otherwise Type 1.
  a->type = (ft && *ft == 2) || (cst && *cst == 2) ? 2 : 1;
  // Activation comes first, so the binary Subrs read below replace whatever activation left in
  // t1.subrs.
  if (Error e = a->type == 2 ? type2::activate(ip, *a) : type1::activate(ip, *a); e != Error::none) return e;
  const auto mapOffset = intKey(ip, *priv, "SubrMapOffset");
  const auto count = intKey(ip, *priv, "SubrCount");
  const auto sdBytes = intKey(ip, *priv, "SDBytes");
  // Binary Subrs are read only when all three keys are integers and the font is Type 1; otherwise
  // this step is skipped without error.
  if (mapOffset && count && sdBytes && a->type == 1) {
    if (*mapOffset < 0 || *count < 0 || *count > 65535 || *sdBytes < 1 || *sdBytes > 4 || data.bad())
      return Error::invalidfont;
    Object subrs = newArray(ip, uint32_t(*count));
    if (subrs.type() != core::kArrayType) return Error::VMerror;
    uint32_t from = 0, to = 0;
    for (int32_t i = 0; i < *count; ++i) {
      // Subr i runs from offset entry i to offset entry i+1, so SubrCount+1 offsets must be in the
      // data. Example: SubrMapOffset 100 and SDBytes 2 put subr 3's bounds at bytes 106 and 108.
      const uint64_t at = uint64_t(*mapOffset) + uint64_t(i) * uint64_t(*sdBytes);
      if (!data.number(at, *sdBytes, from) || !data.number(at + uint64_t(*sdBytes), *sdBytes, to))
        return Error::invalidfont;
      const Object s = data.piece(from, to);
      if (s.type() != core::kStringType) return Error::invalidfont;
      // Each array slot takes 8 bytes in the array's storage.
      ip.mem.storeObject(subrs.value + 8 * uint32_t(i), s);
    }
    a->t1.subrs = subrs;
  }
  out = std::move(a);
  return Error::none;
}

// CIDFontType 0: FDArray with GlyphDirectory (dictionary or array) or
// GlyphData with its map at CIDMapOffset.
Error validateType0(Interp& ip, ActiveFont& a) {
  const Object d = a.dict;
  // FDBytes defaults to 0, which means there is no FD index and every glyph uses FDArray entry 0.
  a.type = 1;
  const auto fdBytes = intKey(ip, d, "FDBytes");
  a.cid.fdBytes = fdBytes ? *fdBytes : 0;
  if (a.cid.fdBytes < 0 || a.cid.fdBytes > 4) return Error::invalidfont;
  auto fdArray = lookup(ip, d, "FDArray");
  if (!fdArray || !fdArray->isArrayLike() || fdArray->length == 0) return Error::invalidfont;
  // When GlyphDirectory is present it is used, and the GlyphData keys are not read.
  if (auto gd = lookup(ip, d, "GlyphDirectory")) {
    if (gd->type() != core::kDictType && !gd->isArrayLike()) return Error::invalidfont;
    a.cid.glyphDirectory = *gd;
  } else {
    auto data = lookup(ip, d, "GlyphData");
    const auto mapOffset = intKey(ip, d, "CIDMapOffset");
    const auto gdBytes = intKey(ip, d, "GDBytes");
    if (!data || !mapOffset || !gdBytes || *mapOffset < 0 || *gdBytes < 1 || *gdBytes > 4) return Error::invalidfont;
    a.cid.glyphData = *data;
    a.cid.mapOffset = uint32_t(*mapOffset);
    a.cid.gdBytes = *gdBytes;
    Run run(ip, *data);
    const uint64_t entry = uint64_t(a.cid.fdBytes + a.cid.gdBytes);
    // The map needs CIDCount+1 entries because glyph c ends where entry c+1 begins. Example:
    // CIDMapOffset 10, FDBytes 1, GDBytes 2 and CIDCount 4 need 10 + 5*3 = 25 bytes.
    if (run.bad() || uint64_t(a.cid.mapOffset) + (uint64_t(a.cid.cidCount) + 1) * entry > run.size())
      return Error::invalidfont;
  }
  // One Run serves the binary Subrs of every FDArray entry. fdFont rejects a bad Run only for an
  // entry that gives SubrMapOffset.
  Run data(ip, a.cid.glyphData);
  for (uint32_t i = 0; i < fdArray->length; ++i) {
    std::shared_ptr<ActiveFont> fd;
    // The first failing entry's error is returned. fds keeps FDArray order, so an FD index from a
    // glyph selects fds[index].
    if (Error e = fdFont(ip, a, elementAt(ip, *fdArray, i), data, fd); e != Error::none) return e;
    a.cid.fds.push_back(std::move(fd));
  }
  return Error::none;
}

}  // namespace

// Needs language level 2 and a CIDFontType of 0 or 2. cidType is stored before commonKeys so that
// both branches can see it.
Error validateCidFont(Interp& ip, ActiveFont& a) {
  if (!levelTwo(ip)) return Error::invalidfont;
  auto cidType = intKey(ip, a.dict, "CIDFontType");
  if (!cidType || (*cidType != 0 && *cidType != 2)) return Error::invalidfont;
  a.cid.cidType = *cidType;
  if (Error e = commonKeys(ip, a); e != Error::none) return e;
  return *cidType == 2 ? validateType2(ip, a) : validateType0(ip, a);
}

// Always returns true. A CID at or past CIDCount is treated as CID 0, and any index that cannot be
// mapped becomes glyph 0.
bool cidGlyphIndex(Interp& ip, const ActiveFont& font, uint32_t cid, uint32_t* gid) {
  if (cid >= font.cid.cidCount) cid = 0;
  if (font.cid.byOffset) {
    // Example: CIDMap 10 and CID 5 give glyph 15. CIDMap -20 with CID 5 gives -15, which becomes
    // glyph 0.
    const int64_t g = int64_t(cid) + font.cid.gidOffset;
    *gid = g < 0 || g > 65535 ? 0 : uint32_t(g);
  } else if (font.cid.byDict) {
    // The dictionary is keyed by integer CID; a value that is missing, not an integer or negative
    // gives glyph 0.
    auto v = lookupKey(ip, font.cid.mapDict, ip.intObj(int32_t(cid)));
    *gid = v && v->type() == core::kIntType && v->integer() >= 0 ? uint32_t(v->integer()) : 0;
  } else {
    *gid = cid < font.cid.gids.size() ? font.cid.gids[cid] : 0;
  }
  return true;
}

// Returning false without raising means the CID has no glyph (past CIDCount, a missing or null
// directory entry, or an empty GlyphData range). Returning false after ip.raise is invalidfont.
bool cidCharstring(Interp& ip, const ActiveFont& font, uint32_t cid, Object* charstring, int* fd) {
  if (cid >= font.cid.cidCount) return false;
  const int fdBytes = font.cid.fdBytes;
  Object glyph{};
  if (font.cid.glyphDirectory.type() != core::kNullType) {
    const Object& gd = font.cid.glyphDirectory;
    std::optional<Object> v;
    if (gd.type() == core::kDictType)
      v = lookupKey(ip, gd, ip.intObj(int32_t(cid)));
    else if (cid < gd.length)
      v = elementAt(ip, gd, cid);
    if (!v || v->type() == core::kNullType) return false;
    if (v->type() != core::kStringType) return ip.raise(Error::invalidfont), false;
    glyph = *v;
    uint32_t index = 0;
    // The first FDBytes bytes of the entry are the FD index, read big-endian; with FDBytes 1, a
    // leading byte 02 gives fd 2. The object is then narrowed to the charstring without copying.
    if (glyph.length < uint32_t(fdBytes)) return ip.raise(Error::invalidfont), false;
    const uint8_t* p = ip.mem.bytes(glyph.value, uint32_t(fdBytes));
    for (int k = 0; k < fdBytes; ++k) index = index << 8 | p[k];
    glyph.value += uint32_t(fdBytes);
    glyph.length = uint16_t(glyph.length - fdBytes);
    *fd = int(index);
  } else {
    Run data(ip, font.cid.glyphData);
    const uint64_t entry = uint64_t(fdBytes + font.cid.gdBytes);
    // Entry c starts at CIDMapOffset + c*(FDBytes+GDBytes). With FDBytes 0 no index is read and fd
    // stays 0.
    const uint64_t at = uint64_t(font.cid.mapOffset) + uint64_t(cid) * entry;
    uint32_t index = 0, from = 0, to = 0;
    if (fdBytes && !data.number(at, fdBytes, index)) return ip.raise(Error::invalidfont), false;
    // The glyph's end is the GD field of the next entry. validateType0 checked that the data holds
    // CIDCount+1 entries.
    if (!data.number(at + uint64_t(fdBytes), font.cid.gdBytes, from) ||
        !data.number(at + entry + uint64_t(fdBytes), font.cid.gdBytes, to))
      return ip.raise(Error::invalidfont), false;
    if (to == from) return false;  // no glyph for this CID
    glyph = data.piece(from, to);
    if (glyph.type() != core::kStringType) return ip.raise(Error::invalidfont), false;
    *fd = int(index);
  }
  // The index must name one of the fonts that validateType0 put in fds.
  if (*fd < 0 || size_t(*fd) >= font.cid.fds.size()) return ip.raise(Error::invalidfont), false;
  *charstring = glyph;
  return true;
}

}  // namespace fonts
