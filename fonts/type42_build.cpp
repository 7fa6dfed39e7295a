// Building a Type 42 font dictionary from TrueType data: the sfnts strings,
// the font's values from head, hhea, post and name, CharStrings from the
// post names and Encoding from cmap. Besides the font's own glyph names,
// CharStrings answers to every standard name whose character the font maps
// (a space the font calls uni00A0 is still /space), so that jobs that
// re-encode a font with the standard names find its glyphs.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/dict.h"
#include "core/names.h"
#include "core/packed.h"
#include "fonts/type42.h"
#include "fonts/type42_data.h"
#include "truetype/names.h"

namespace fonts::type42 {

using core::Error;
using core::Interp;
using core::Object;
namespace tt = fonts::tt;

namespace {

// Packed arrays are decoded element by element from their packed form; any other array holds plain
// 8-byte objects, so element i sits at value + 8 * i.
Object element(const Interp& ip, const Object& a, uint32_t i) {
  if (a.type() == core::kPackedType) return core::decodePacked(ip, core::packedElementAddr(ip, a, i), a.level());
  return ip.mem.loadObject(a.value + 8 * i);
}

// An empty text allocates nothing and gets address 0; otherwise the bytes are copied into a fresh
// VM block. Allocation failure raises VMerror and yields a null object. The result is always
// read-only.
Object makeText(Interp& ip, std::string_view s) {
  core::Addr a = s.empty() ? 0 : ip.mem.allocObject(uint32_t(s.size()));
  if (!s.empty() && !a) {
    ip.raise(Error::VMerror);
    return core::makeNull();
  }
  if (a) std::memcpy(ip.mem.bytes(a, uint32_t(s.size())), s.data(), s.size());
  Object o = core::makeString(a, uint16_t(s.size()), ip.saveLevel);
  o.setAccess(core::kReadOnly);
  return o;
}

// Each value is stored as a single-precision real in consecutive 8-byte slots, in the order given.
Object makeRealArray(Interp& ip, std::initializer_list<double> values) {
  core::Addr a = ip.mem.allocObject(uint32_t(8 * values.size()));
  if (!a) {
    ip.raise(Error::VMerror);
    return core::makeNull();
  }
  uint32_t i = 0;
  for (double v : values) ip.mem.storeObject(a + 8 * i++, ip.realObj(float(v)));
  return core::makeArray(a, uint16_t(values.size()), ip.saveLevel);
}

// Windows character set: codes whose standard names stand regardless of the cmap.
constexpr std::pair<uint8_t, std::string_view> kWindowsOverrides[] = {
    {0, "grave"},          {1, "acute"},           {2, "circumflex"},
    {3, "tilde"},          {4, "macron"},          {5, "breve"},
    {6, "dotaccent"},      {7, "dieresis"},        {8, "ring"},
    {9, "cedilla"},        {10, "hungarumlaut"},   {11, "ogonek"},
    {12, "caron"},         {13, "dotlessi"},       {130, "quotesinglbase"},
    {131, "florin"},       {132, "quotedblbase"},  {133, "ellipsis"},
    {134, "dagger"},       {135, "daggerdbl"},     {136, "circumflex"},
    {137, "perthousand"},  {138, "Scaron"},        {139, "guilsinglleft"},
    {140, "OE"},           {145, "quoteleft"},     {146, "quoteright"},
    {147, "quotedblleft"}, {148, "quotedblright"}, {149, "bullet"},
    {150, "endash"},       {151, "emdash"},        {152, "tilde"},
    {153, "trademark"},    {154, "scaron"},        {155, "guilsinglright"},
    {156, "oe"},           {159, "Ydieresis"}};

}  // namespace

// The out vector is cleared first, so on a false return it may hold the bytes of the strings read
// before the bad element. Example: strings of 65533 and 101 bytes give 65532 + 100 bytes of data.
bool sfntsData(Interp& ip, const Object& sfnts, std::vector<uint8_t>& out) {
  out.clear();
  if (!sfnts.isArrayLike()) return false;
  for (uint32_t i = 0; i < sfnts.length; ++i) {
    Object s = element(ip, sfnts, i);
    if (s.type() != core::kStringType) return false;
    uint32_t n = s.length;
    if (n & 1) --n;  // the padding byte
    const uint8_t* p = ip.mem.bytes(s.value, n);
    out.insert(out.end(), p, p + n);
  }
  return true;
}

// Example counts: size 0 gives one empty string, 131064 bytes give two strings, 131065 bytes give
// three. The count must fit the 16-bit array length, hence the limitcheck.
Object makeSfnts(Interp& ip, const uint8_t* data, uint32_t size) {
  const uint32_t count = size == 0 ? 1 : (size + kSfntsPiece - 1) / kSfntsPiece;
  if (count > 0xFFFF) {
    ip.raise(Error::limitcheck);
    return core::makeNull();
  }
  core::Addr arr = ip.mem.allocObject(8 * count);
  if (!arr) {
    ip.raise(Error::VMerror);
    return core::makeNull();
  }
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t start = i * kSfntsPiece;
    const bool last = i + 1 == count;
    // Each string but the last is 65533 bytes long. That odd length makes sfntsData drop its final
    // byte, which is the next piece's first byte, so nothing is read twice.
    uint32_t len = last ? size - start : kSfntsPiece + 1;
    // An odd last remainder gets one extra zero byte so that the reader drops the zero and not
    // font data. Example: a remainder of 101 bytes is stored in 102.
    const uint32_t alloc = last && (len & 1) ? len + 1 : len;
    core::Addr a = ip.mem.allocObject(alloc);
    if (!a) {
      ip.raise(Error::VMerror);
      return core::makeNull();
    }
    uint8_t* p = ip.mem.bytes(a, alloc);
    // Only the last string can ask for more than the remaining data, so only it receives zero
    // fill. For size 0 nothing is copied and an empty string results.
    const uint32_t avail = std::min(len, size - start);
    std::memcpy(p, data + start, avail);
    if (alloc > avail) std::memset(p + avail, 0, alloc - avail);
    Object s = core::makeString(a, uint16_t(alloc), ip.saveLevel);
    s.setAccess(core::kReadOnly);
    ip.mem.storeObject(arr + 8 * i, s);
  }
  Object o = core::makeArray(arr, uint16_t(count), ip.saveLevel);
  o.setAccess(core::kReadOnly);
  return o;
}

// Glyphs with a standard Macintosh index take the built-in name; others take their own name from
// the post string data, which may be empty.
std::string glyphName(const tt::PostNames& post, uint32_t g) {
  int std = post.standardIndex(g);
  if (std >= 0) return std::string(tt::kStandardGlyphs[std].name);
  tt::Bytes own = post.ownName(g);
  return std::string(reinterpret_cast<const char*>(own.p), own.n);
}

// Every code starts as .notdef, and codes the cmap leaves unmapped keep it. The Windows overrides
// apply only when the (3,1) subtable is the one used; the 0xF000 retry applies only to an explicit
// (3,0).
bool encodingNames(const tt::Directory& dir, int platform, int encoding, std::array<std::string, 256>& names) {
  names.fill(".notdef");
  const tt::Bytes& cmap = dir[tt::kCmap];
  tt::Bytes sub;
  bool windows = false, symbol = false;
  if (platform < 0) {
    sub = tt::cmapSubtable(cmap, 3, 1);
    windows = !sub.empty();
    if (!windows) sub = tt::cmapFirstSubtable(cmap);
  } else {
    sub = tt::cmapSubtable(cmap, platform, encoding);
    if (sub.empty()) return false;
    windows = platform == 3 && encoding == 1;
    symbol = platform == 3 && encoding == 0;
  }
  tt::PostNames post;
  // The glyph count for the post names comes from maxp at offset 4. If post cannot be opened, the
  // names stay .notdef apart from the Windows overrides.
  const bool named = post.open(dir[tt::kPost], uint16_t(dir[tt::kMaxp].u16(4)));
  if (named && !sub.empty()) {
    for (uint32_t code = 0; code < 256; ++code) {
      uint32_t g = tt::cmapLookup(sub, code);
      // Symbol fonts map their characters at 0xF000 and up.
      if (g == 0 && symbol) g = tt::cmapLookup(sub, 0xF000 + code);
      if (g == 0) continue;
      std::string n = glyphName(post, g);
      // A glyph whose post name is empty leaves its code as .notdef.
      if (!n.empty()) names[code] = std::move(n);
    }
  }
  // The overrides are applied after the cmap pass, so for their codes they win over the font's own
  // names.
  if (windows)
    for (auto [code, name] : kWindowsOverrides) names[code] = std::string(name);
  return true;
}

// Names longer than the name limit are stored as .notdef. Any failure to make a name abandons the
// array with a null object.
Object encodingArray(Interp& ip, const std::array<std::string, 256>& names) {
  core::Addr a = ip.mem.allocObject(8 * 256);
  if (!a) {
    ip.raise(Error::VMerror);
    return core::makeNull();
  }
  for (uint32_t i = 0; i < 256; ++i) {
    Object n = core::nameObject(ip, names[i].size() > core::kMaxNameLength ? ".notdef" : names[i]);
    if (n.type() != core::kNameType) return core::makeNull();
    n.setLevel(ip.saveLevel);
    ip.mem.storeObject(a + 8 * i, n);
  }
  Object o = core::makeArray(a, 256, ip.saveLevel);
  o.setAccess(core::kReadOnly);
  return o;
}

namespace {

// CharStrings: the post names, .notdef as glyph 0, and the standard names
// the font maps through its Unicode cmap.
Object makeCharStrings(Interp& ip, const tt::Face& face) {
  tt::PostNames post;
  if (!post.open(face.dir[tt::kPost], face.numGlyphs)) return ip.raise(Error::invalidfont), core::makeNull();
  const uint32_t version = post.version;
  // Only post versions 1.0, 2.0 and 2.5 carry usable names; any other version is invalidfont.
  if (version != 0x00010000 && version != 0x00020000 && version != 0x00025000) {
    ip.raise(Error::invalidfont);
    return core::makeNull();
  }
  // Version 1.0 names exactly the 258 standard glyphs, and the other versions name post.count
  // glyphs. Either way the count is capped at the font's glyph count.
  const uint32_t named = std::min<uint32_t>(version == 0x00010000 ? 258 : post.count, face.numGlyphs);
  // The capacity covers every possible add: the post names, .notdef and one key per standard
  // glyph.
  Object d = core::makeDict(ip, named + 1 + uint32_t(tt::kStandardGlyphs.size()));
  if (d.type() != core::kDictType) return core::makeNull();
  // Empty or overlong names are skipped without failing. With replace false, an existing key is
  // kept, so a name used twice in post maps to its lowest glyph index.
  auto add = [&](std::string_view name, uint32_t g, bool replace) {
    if (name.empty() || name.size() > core::kMaxNameLength) return true;
    Object k = core::nameObject(ip, name);
    if (k.type() != core::kNameType) {
      // The name table is full: the glyph stays reachable by index only.
      ip.error = Error::none;
      return true;
    }
    if (!replace && core::dictLookup(ip, d, k)) return true;
    return core::dictPut(ip, d, k, ip.intObj(int32_t(g)), false);
  };
  for (uint32_t g = 0; g < named; ++g)
    if (!add(glyphName(post, g), g, false)) return core::makeNull();
  // .notdef is forced to glyph 0 even when some other glyph carries that name in post.
  if (!add(".notdef", 0, true)) return core::makeNull();
  tt::Bytes unicode = tt::cmapSubtable(face.dir[tt::kCmap], 3, 1);
  // The Unicode cmap is the Windows (3,1) subtable, or failing that the (0,3) subtable.
  if (unicode.empty()) unicode = tt::cmapSubtable(face.dir[tt::kCmap], 0, 3);
  if (!unicode.empty())
    for (const tt::StandardGlyph& s : tt::kStandardGlyphs) {
      if (s.unicode == 0) continue;
      uint32_t g = tt::cmapLookup(unicode, s.unicode);
      // Standard names come after the post names and never replace them. Glyph indices at or
      // beyond numGlyphs from a bad cmap are ignored.
      if (g != 0 && g < face.numGlyphs && !add(s.name, g, false)) return core::makeNull();
    }
  core::setDictAccess(ip, d, core::kReadOnly);
  return d;
}

}  // namespace

Object buildFont(Interp& ip, std::span<const uint8_t> bytes, const BuildOptions& options) {
  tt::Face face;
  tt::Bytes data{bytes.data(), bytes.size()};
  if (!face.open(data)) {
    ip.raise(Error::invalidfont);
    return core::makeNull();
  }
  const tt::Directory& dir = face.dir;
  const tt::Bytes &head = dir[tt::kHead], &hhea = dir[tt::kHhea], &post = dir[tt::kPost];
  if (post.empty()) {
    ip.raise(Error::invalidfont);
    return core::makeNull();
  }
  const double upem = face.unitsPerEm;
  // The size the directory claims is capped at the bytes supplied. A computed size of 0 falls back
  // to the whole buffer when the sfnts strings are made.
  const uint32_t size = std::min<uint32_t>(tt::fontFileSize(data), uint32_t(bytes.size()));
  std::string psName = tt::nameString(dir[tt::kName], 6);
  // The requested name comes first, then name ID 6 from the name table, then NOfontName. The
  // chosen name is cut to the name length limit.
  std::string fontName = !options.preferredName.empty() ? std::string(options.preferredName)
                         : !psName.empty()              ? psName
                                                        : "NOfontName";
  if (fontName.size() > core::kMaxNameLength) fontName.resize(core::kMaxNameLength);

  Object charStrings = makeCharStrings(ip, face);
  if (charStrings.type() != core::kDictType) return core::makeNull();
  std::array<std::string, 256> names;
  // With the default choice encodingNames cannot fail, so its result is not checked.
  encodingNames(dir, -1, 0, names);
  // For names starting with Wingdings, codes 180..254 take the name of the next code. The
  // ascending loop reads names[c + 1] before overwriting it. Code 255 gets the post name of glyph
  // 225.
  if (fontName.rfind("Wingdings", 0) == 0) {
    for (int c = 180; c < 255; ++c) names[c] = names[c + 1];
    tt::PostNames pn;
    if (pn.open(post, face.numGlyphs)) names[255] = glyphName(pn, 225);
  }
  Object encoding = encodingArray(ip, names);
  if (encoding.type() != core::kArrayType) return core::makeNull();
  Object sfnts = makeSfnts(ip, bytes.data(), size ? size : uint32_t(bytes.size()));
  if (sfnts.type() != core::kArrayType) return core::makeNull();

  Object info = core::makeDict(ip, 9);
  if (info.type() != core::kDictType) return core::makeNull();
  char version[32];
  // head begins with a 16.16 fixed version, so 0x00010000 prints as "1.00".
  std::snprintf(version, sizeof version, "%.2f", head.s32(0) / 65536.0);
  bool ok = core::dictPut(ip, info, "version", makeText(ip, version));
  const std::pair<const char*, uint16_t> strings[] = {{"Notice", 0}, {"FullName", 4}, {"Weight", 2}, {"FamilyName", 1}};
  for (auto [key, id] : strings) {
    std::string s = tt::nameString(dir[tt::kName], id);
    if (ok && !s.empty()) ok = core::dictPut(ip, info, key, makeText(ip, s));
  }
  // ItalicAngle is the 16.16 fixed value at post offset 4. isFixedPitch is true when the 32-bit
  // value at post offset 12 is non-zero.
  ok = ok && core::dictPut(ip, info, "ItalicAngle", ip.realObj(float(post.s32(4) / 65536.0)));
  ok = ok && core::dictPut(ip, info, "isFixedPitch", ip.boolObj(post.u32(12) != 0));
  if (ok && !options.macForm) {
    // Underline values are scaled to 1000 units per em and floored. Example: -150 with 2048 units
    // per em gives -73.24, which floors to -74.
    ok = core::dictPut(ip, info, "UnderlinePosition", ip.intObj(int32_t(std::floor(post.s16(8) * 1000.0 / upem)))) &&
         core::dictPut(ip, info, "UnderlineThickness", ip.intObj(int32_t(std::floor(post.s16(10) * 1000.0 / upem))));
  }
  if (!ok) return core::makeNull();
  core::setDictAccess(ip, info, core::kReadOnly);

  Object font = core::makeDict(ip, 14);
  if (font.type() != core::kDictType) return core::makeNull();
  Object name = core::nameObject(ip, fontName);
  if (name.type() != core::kNameType) return core::makeNull();
  // The identity FontMatrix means glyph space is in ems, so the box is divided by unitsPerEm. x
  // comes from hhea offsets 12 and 16, and y from head offsets 38 and 42.
  Object bbox = makeRealArray(ip, {hhea.s16(12) / upem, head.s16(38) / upem, hhea.s16(16) / upem, head.s16(42) / upem});
  Object matrix = makeRealArray(ip, {1, 0, 0, 1, 0, 0});
  if (bbox.type() != core::kArrayType || matrix.type() != core::kArrayType) return core::makeNull();
  // UniqueID keeps the low 24 bits of the head value at offset 8.
  ok = core::dictPut(ip, font, "FontType", ip.intObj(42)) && core::dictPut(ip, font, "PaintType", ip.intObj(0)) &&
       core::dictPut(ip, font, "UniqueID", ip.intObj(int32_t(head.u32(8) & 0xFFFFFF))) &&
       core::dictPut(ip, font, "FontMatrix", matrix) && core::dictPut(ip, font, "FontName", name) &&
       core::dictPut(ip, font, "sfnts", sfnts) && core::dictPut(ip, font, "FontBBox", bbox) &&
       core::dictPut(ip, font, "Encoding", encoding) && core::dictPut(ip, font, "CharStrings", charStrings) &&
       core::dictPut(ip, font, "FontInfo", info);
  if (!ok) return core::makeNull();
  // The font dictionary is returned read-only and not yet defined as a font.
  core::setDictAccess(ip, font, core::kReadOnly);
  return font;
}

}  // namespace fonts::type42
