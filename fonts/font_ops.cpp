// definefont, scalefont, makefont, setfont and the font validation;
// currentfont, internaldict and the substitute-font operators.
#include <algorithm>
#include <cmath>

#include "core/dict.h"
#include "core/names.h"
#include "fonts/cache.h"
#include "fonts/cid_fonts.h"
#include "fonts/composite.h"
#include "fonts/font_ops.h"
#include "fonts/font_util.h"
#include "fonts/type1.h"
#include "fonts/type2.h"
#include "fonts/type42.h"
#include "graphics/gstate.h"
#include "graphics/operands.h"

namespace fonts {

using core::Error;
using core::Interp;
using core::Object;

namespace {

// internaldict yields internal_dict only for this exact integer. Any other value is popped and
// nothing is pushed.
constexpr int32_t kInternalDictKey = 1183615869;

// Raises undefined when there is no font state; every caller returns at once on null.
FontState* needState(Interp& ip) {
  FontState* f = fontStateOf(ip);
  if (!f) ip.raise(Error::undefined);
  return f;
}

// Sets the body's kFontDict flag as well as read-only access. isFontDict tests only that flag, so
// only dictionaries that passed through definefont, .definecidfont or deriveFont count as fonts.
void markFontDict(Interp& ip, const Object& d) {
  core::setDictAccess(ip, d, core::kReadOnly);
  ip.mem.bytes(core::liveDict(ip, d).value + core::dict_body::kFlags, 1)[0] |= core::dict_body::kFontDict;
}

// The id is held in the object's value field, stamped with the current save level.
Object fidObject(Interp& ip, uint32_t value) {
  return {core::makeHeader(core::kFontIdType, false, ip.saveLevel), 0, value};
}

// FontMatrix / ScaleMatrix: array of six numbers (typecheck, rangecheck).
bool fontMatrixOf(Interp& ip, const Object& a, graphics::Matrix* m) {
  if (!a.isArrayLike()) return ip.raise(Error::typecheck), false;
  // A matrix of any length other than six raises rangecheck; an element that is not a number
  // raises typecheck.
  if (a.length != 6) return ip.raise(Error::rangecheck), false;
  double v[6];
  if (!readNumbers(ip, a, 6, v)) return ip.raise(Error::typecheck), false;
  *m = toMatrix(v);
  return true;
}

}  // namespace

bool isFontDict(const Interp& ip, const Object& d) {
  return d.type() == core::kDictType && (core::dictFlags(ip, d) & core::dict_body::kFontDict);
}

// Operands are key and font. The checks run in order and the first one that fails decides the
// error. FontBBox is not required for Type 3 fonts or for level-2 Type 0 fonts. A dictionary that
// already has an FID is rejected, so a dictionary can be defined only once.
int op_definefont(Interp& ip, int) {
  FontState* f = needState(ip);
  if (!f) return 0;
  const Object font = ip.ostack.top(0);
  for (const char* key : {"FontMatrix", "Encoding", "FontType"})
    if (!lookup(ip, font, key)) return ip.raise(Error::invalidfont), 0;
  const Object typeObj = *lookup(ip, font, "FontType");
  int type = typeObj.type() == core::kIntType ? typeObj.integer() : -1;
  if (type != 3 && !(type == 0 && levelTwo(ip)) && !lookup(ip, font, "FontBBox"))
    return ip.raise(Error::invalidfont), 0;
  if (lookup(ip, font, "FID")) return ip.raise(Error::invalidfont), 0;
  bool hasUnique = false;
  uint32_t unique = 0;
  if (auto u = lookup(ip, font, "UniqueID"); u && u->type() == core::kIntType) {
    // The UniqueID is packed into the low 24 bits of the id, so a larger value is refused.
    if (u->value > 0xFFFFFF) return ip.raise(Error::invalidfont), 0;
    hasUnique = true;
    unique = u->value;
  }
  if (type == 1) {
    // A Type 1 font with PaintType 2 is keyed as type 41, so a stroked and a filled font sharing a
    // UniqueID get different FIDs.
    if (auto p = lookup(ip, font, "PaintType"); p && p->type() == core::kIntType && p->integer() == 2) type = 41;
  }
  uint32_t id;
  if (hasUnique) {
    // Types 42, 1 and 41 must have their identity entry, sfnts or Private. If it is missing, the
    // key name is left as the operand and undefined is raised; if it has the wrong type,
    // invalidfont is raised.
    const char* identityKey = type == 42 ? "sfnts" : (type == 1 || type == 41) ? "Private" : nullptr;
    if (identityKey) {
      auto ident = lookup(ip, font, identityKey);
      if (!ident) {
        ip.ostack.top(0) = core::nameObject(ip, identityKey);
        return ip.raise(Error::undefined), 0;
      }
      if (type == 42 ? ident->type() != core::kArrayType && ident->type() != core::kPackedType
                     : ident->type() != core::kDictType)
        return ip.raise(Error::invalidfont), 0;
    }
    // The top byte holds 0x40 | (type & 0x3F) and the low 24 bits hold the UniqueID. For example,
    // type 1 with UniqueID 5000 gives 0x41001388. Two fonts with the same type and UniqueID
    // therefore share an FID.
    id = (uint32_t(type & 0x3F) | 0x40u) << 24 | unique;
  } else {
    if (f->serial >= kSerialLimit) return ip.raise(Error::limitcheck), 0;
    id = f->serial++;
  }
  if (!core::dictPut(ip, font, "FID", fidObject(ip, id))) return 0;
  if (f->fontDirectory.type() == core::kDictType && !core::dictPut(ip, f->fontDirectory, ip.ostack.top(1), font, true))
    return 0;
  markFontDict(ip, font);
  // Drops any earlier validation of this body, so the next validateFont sees the dictionary with
  // its FID.
  f->validated.erase(font.value);
  Object result = font;
  // The key and font operands are replaced by a read-only reference to the same font.
  result.setAccess(core::kReadOnly);
  ip.ostack.pop(2);
  ip.ostack.push(result);
  return 0;
}

// key cidfont .definecidfont cidfont: the CIDFont category's definition.
// The dictionary becomes a font dictionary (FID, read-only; FontType 9, 10
// or 11 when it has none) without entering FontDirectory.
int op_definecidfont(Interp& ip, int) {
  FontState* f = needState(ip);
  if (!f) return 0;
  const Object font = ip.ostack.top(0);
  if (font.type() != core::kDictType) return ip.raise(Error::typecheck), 0;
  auto cidType = lookup(ip, font, "CIDFontType");
  if (!cidType || cidType->type() != core::kIntType || cidType->integer() < 0 || cidType->integer() > 2 ||
      !lookup(ip, font, "FontMatrix") || lookup(ip, font, "FID"))
    return ip.raise(Error::invalidfont), 0;
  // A missing FontType becomes 9 plus CIDFontType, for example 11 for CIDFontType 2.
  if (!lookup(ip, font, "FontType") && !core::dictPut(ip, font, "FontType", ip.intObj(9 + cidType->integer())))
    return 0;
  // CIDFonts always take a serial id; a UniqueID is never packed into it.
  if (f->serial >= kSerialLimit) return ip.raise(Error::limitcheck), 0;
  if (!core::dictPut(ip, font, "FID", fidObject(ip, f->serial++))) return 0;
  markFontDict(ip, font);
  f->validated.erase(font.value);
  Object result = font;
  result.setAccess(core::kReadOnly);
  ip.ostack.pop(2);
  ip.ostack.push(result);
  return 0;
}

// key undefinefont: the font leaves FontDirectory (absent keys are no
// error); the dictionary itself stays valid where it is still held.
int op_undefinefont(Interp& ip, int) {
  FontState* f = needState(ip);
  if (!f) return 0;
  Object key = ip.ostack.top(0);
  if (key.type() == core::kStringType) {
    const int n = core::internStatic(ip, ip.mem.text(key.value, key.length));
    // If interning fails, the key stays on the stack and the function returns at once.
    if (n < 0) return 0;
    key = core::makeName(uint16_t(n), false);
  }
  if (f->fontDirectory.type() == core::kDictType && lookupKey(ip, f->fontDirectory, key))
    core::dictRemove(ip, f->fontDirectory, key);
  // The key is popped only when removing it raised no error.
  if (ip.failed()) return 0;
  ip.ostack.pop();
  return 0;
}

namespace {

// scalefont and makefont: the derived font of `font` for the scaling m
// (applied after the font's own ScaleMatrix).
int deriveFont(Interp& ip, const Object& font, const graphics::Matrix& m) {
  FontState* f = needState(ip);
  if (!f) return 0;
  if (!isFontDict(ip, font)) return ip.raise(Error::invalidfont), 0;
  auto fid = lookup(ip, font, "FID");
  if (!fid || fid->type() != core::kFontIdType) return ip.raise(Error::invalidfont), 0;
  auto fmObj = lookup(ip, font, "FontMatrix");
  if (!fmObj) return ip.raise(Error::invalidfont), 0;
  graphics::Matrix fm, sm;
  if (!fontMatrixOf(ip, *fmObj, &fm)) return 0;
  // A font that was itself derived is keyed by its OrigFont, so every derivation chain shares one
  // base. The base's access and save level are cleared before it is used in the cache lookup.
  Object base = font;
  auto orig = lookup(ip, font, "OrigFont");
  if (orig) {
    if (orig->type() != core::kDictType) return ip.raise(Error::invalidaccess), 0;
    base = *orig;
  }
  base.setAccess(core::kUnlimited);
  base.setLevel(0);
  if (auto s = lookup(ip, font, "ScaleMatrix")) {
    if (!fontMatrixOf(ip, *s, &sm)) return 0;
  }
  // The new scaling combines the font's ScaleMatrix with m. For example, scalefont 12 on a font
  // already scaled by 10 gives a uniform 120.
  const graphics::Matrix scale = graphics::multiply(sm, m);
  // On a cache hit the same scaled dictionary is returned again, and no new one is built.
  Object cached = findScaledFont(*f, fid->value, base, scale);
  if (cached.type() == core::kDictType) {
    ip.ostack.pop(2);
    ip.ostack.push(cached);
    return 0;
  }
  // The font's current FontMatrix is scaled further. For example, 0.001 scaled by 12 becomes
  // 0.012.
  const graphics::Matrix newFm = graphics::multiply(fm, m);
  // Room for OrigFont and ScaleMatrix; a derived font has both already.
  const uint32_t capacity = uint32_t(font.length) + (orig ? 0 : 2);
  Object d = core::makeDict(ip, std::min<uint32_t>(capacity, 65535));
  if (d.type() != core::kDictType) return 0;
  uint32_t index = 0;
  Object k, v;
  // Every entry is copied, FID included, so a derived font keeps the FID of the font it came from.
  while (core::dictNext(ip, font, index, k, v))
    if (!core::dictPut(ip, d, k, v, false)) return 0;
  if (!orig) {
    Object src = font;
    // OrigFont is added only on the first derivation; later copies carry it over from their
    // source.
    if (!core::dictPut(ip, d, "OrigFont", src)) return 0;
  }
  Object sa = matrixArray(ip, scale), fa = matrixArray(ip, newFm);
  // A failure to build either matrix array is reported as VMerror.
  if (sa.type() != core::kArrayType || fa.type() != core::kArrayType) return ip.raise(Error::VMerror), 0;
  if (!core::dictPut(ip, d, "ScaleMatrix", sa) || !core::dictPut(ip, d, "FontMatrix", fa)) return 0;
  markFontDict(ip, d);
  d.setAccess(core::kReadOnly);
  addScaledFont(*f, fid->value, base, scale, d);
  ip.ostack.pop(2);
  ip.ostack.push(d);
  return 0;
}

}  // namespace

int op_scalefont(Interp& ip, int) {
  // The scale is read as a number with no type check at this point.
  const double s = ip.ostack.top(0).number();
  return deriveFont(ip, ip.ostack.top(1), graphics::Matrix{float(s), 0, 0, float(s), 0, 0});
}

int op_makefont(Interp& ip, int) {
  double v[6];
  const Object m = ip.ostack.top(0);
  // A wrong length here gives typecheck, whereas fontMatrixOf gives rangecheck for the same fault.
  if (m.length != 6 || !readNumbers(ip, m, 6, v)) return ip.raise(Error::typecheck), 0;
  return deriveFont(ip, ip.ostack.top(1), toMatrix(v));
}

// Builds a sorted list of (name index, entry ordinal) pairs for the CharStrings of Type 1, 2 and 4
// fonts. The list is cached against the CharStrings body and its entry count.
bool refreshGlyphNames(Interp& ip, ActiveFont& font) {
  if (font.type != 1 && font.type != 4 && font.type != 2) return true;
  const Object cs = font.charStrings;
  // Level 1 keeps its fixed table; at level 2 fonts of any glyph count are named.
  const size_t limit = levelTwo(ip) ? 65535 : size_t(kGlyphNameLimit);
  const uint16_t count = core::dictCount(ip, cs);
  // The list is rebuilt only when the body or the count has changed, or when the list is empty.
  if (font.namesBody == cs.value && font.namesCount == count && !font.names.empty()) return true;
  font.names.clear();
  font.namesBody = cs.value;
  font.namesCount = count;
  uint32_t index = 0, entry = 0;
  Object k, v;
  while (core::dictNext(ip, cs, index, k, v)) {
    // Raises limitcheck when the list is already one below the limit and another entry follows.
    // The list is cleared and namesCount is zeroed, so the next call tries again.
    if (font.names.size() + 1 >= limit) {
      font.names.clear();
      font.namesCount = 0;
      return ip.raise(Error::limitcheck), false;
    }
    // entry counts every dictionary entry, including those with non-name keys, so it is the
    // position in dictNext order.
    if (k.type() == core::kNameType) font.names.emplace_back(uint16_t(k.value), uint16_t(entry));
    ++entry;
  }
  // Sorting by name index is what lets glyphIndexOf use lower_bound.
  std::sort(font.names.begin(), font.names.end());
  return true;
}

int glyphIndexOf(const ActiveFont& font, const Object& name) {
  if (name.type() != core::kNameType) return -1;
  // Searching with entry 0 finds the first pair for the name. The result is that pair's ordinal,
  // or -1 for a non-name or an absent name.
  auto it =
      std::lower_bound(font.names.begin(), font.names.end(), std::pair<uint16_t, uint16_t>(uint16_t(name.value), 0));
  if (it == font.names.end() || it->first != uint16_t(name.value)) return -1;
  return it->second;
}

namespace {

// The checks of the font validation; the first error is returned.
Error fillActiveFont(Interp& ip, ActiveFont& a) {
  const Object d = a.dict;
  if (!isFontDict(ip, d)) return Error::invalidfont;
  // At level 2, a dictionary with a CIDFontType key is checked only by validateCidFont.
  if (levelTwo(ip) && lookup(ip, d, "CIDFontType")) return validateCidFont(ip, a);
  auto fid = lookup(ip, d, "FID");
  auto enc = lookup(ip, d, "Encoding");
  auto fm = lookup(ip, d, "FontMatrix");
  auto ft = lookup(ip, d, "FontType");
  if (!fid || !enc || !fm || !ft) return Error::invalidfont;
  a.id = fid->value;
  a.encoding = *enc;
  double v[6];
  if (!fm->isArrayLike() || fm->executable() || !readNumbers(ip, *fm, 6, v)) return Error::typecheck;
  a.fontMatrix = toMatrix(v);
  if (ft->type() != core::kIntType) return Error::typecheck;
  a.type = ft->integer();
  // Types 1, 3, 4 and 42 are accepted at any level; types 0 and 2 only at level 2.
  if (a.type != 1 && a.type != 3 && a.type != 4 && a.type != 42 && !((a.type == 0 || a.type == 2) && levelTwo(ip)))
    return Error::invalidfont;
  if (a.type == 0) {
    if (auto sm = lookup(ip, d, "ScaleMatrix"); sm && readNumbers(ip, *sm, 6, v)) a.scaleMatrix = toMatrix(v);
    return validateComposite(ip, a);
  }
  if (a.type == 3) {
    auto bc = lookup(ip, d, "BuildChar");
    auto bg = levelTwo(ip) ? lookup(ip, d, "BuildGlyph") : std::nullopt;
    if (bg) a.buildGlyph = *bg;
    // A Type 3 font needs BuildChar, or BuildGlyph at level 2. Lacking both, it is flagged with
    // missingBuildChar and fails with undefined.
    if (!bc && !bg) {
      a.missingBuildChar = true;
      return Error::undefined;
    }
    if (bc) a.buildChar = *bc;
    // The cache key needs the scaling of a Type 3 font too (not checked).
    if (auto sm = lookup(ip, d, "ScaleMatrix"); sm && readNumbers(ip, *sm, 6, v)) a.scaleMatrix = toMatrix(v);
    return Error::none;
  }
  auto cs = lookup(ip, d, "CharStrings");
  if (!cs) return Error::undefined;
  if (cs->type() != core::kDictType) return Error::typecheck;
  a.charStrings = *cs;
  if (a.type == 42) {
    auto sf = lookup(ip, d, "sfnts");
    if (!sf) return Error::undefined;
    if (!sf->isArrayLike()) return Error::typecheck;
    for (uint32_t i = 0; i < sf->length; ++i)
      if (elementAt(ip, *sf, i).type() != core::kStringType) return Error::typecheck;
  } else {
    auto pr = lookup(ip, d, "Private");
    if (!pr) return Error::undefined;
    if (pr->type() != core::kDictType) return Error::typecheck;
    a.priv = *pr;
    // A Type 4 font whose Private has an objClass other than 1 needs a FontwareRules array of
    // exactly 256 elements.
    if (a.type == 4 && pr->objClass() != 1) {
      auto rules = lookup(ip, *pr, "FontwareRules");
      if (!rules || !rules->isArrayLike() || rules->length != 256) return Error::invalidfont;
    }
  }
  if (auto m = lookup(ip, d, "Metrics")) a.metrics = *m;
  auto pt = lookup(ip, d, "PaintType");
  if (!pt) return Error::undefined;
  if (pt->type() != core::kIntType) return Error::typecheck;
  a.paintType = pt->integer();
  if (a.paintType == 1 || a.paintType == 2) {
    auto sw = lookup(ip, d, "StrokeWidth");
    if (sw && !sw->isNumber()) return Error::typecheck;
    // StrokeWidth is taken as its absolute value and defaults to 0; for Type 42 it is also
    // multiplied by 0.001.
    a.strokeWidth = sw ? float(std::fabs(sw->number())) : 0.0f;
    if (a.type == 42) a.strokeWidth *= 0.001f;
  }
  if (auto sm = lookup(ip, d, "ScaleMatrix")) {
    if (!sm->isArrayLike() || sm->executable() || !readNumbers(ip, *sm, 6, v)) return Error::typecheck;
    a.scaleMatrix = toMatrix(v);
  }
  auto bb = lookup(ip, d, "FontBBox");
  // Each bound is multiplied by 1000 and rounded away from zero, then clamped to ±2e9. For
  // example, -0.1234 becomes -124 and 0.5 becomes 500.
  if (!bb || !readNumbers(ip, *bb, 4, v)) return Error::typecheck;
  for (int i = 0; i < 4; ++i) {
    const double s = v[i] * 1000.0;
    const double r = s > 0 ? std::ceil(s) : std::floor(s);
    a.bbox[size_t(i)] = int32_t(std::clamp(r, -2.0e9, 2.0e9));
  }
  if (a.type == 1 || a.type == 4 || a.type == 2) {
    // A limitcheck from the glyph names is cleared from the interpreter and kept as the font's own
    // error.
    if (!refreshGlyphNames(ip, a)) {
      ip.error = Error::none;
      return Error::limitcheck;
    }
    if (Error e = a.type == 2 ? type2::activate(ip, a) : type1::activate(ip, a); e != Error::none) return e;
  } else if (a.type == 42) {
    if (Error e = type42::activate(ip, d); e != Error::none) return e;
  }
  return Error::none;
}

}  // namespace

// Results are cached by dictionary body. A hit is used only when the stored object is identical to
// dict; otherwise a fresh validation replaces the entry. Any error is kept in ActiveFont::error
// instead of being raised.
std::shared_ptr<ActiveFont> validateFont(Interp& ip, const Object& dict) {
  FontState* f = fontStateOf(ip);
  auto it = f->validated.find(dict.value);
  if (it != f->validated.end() && it->second->dict == dict) {
    ActiveFont& a = *it->second;
    if (a.error == Error::none && (a.type == 1 || a.type == 4 || a.type == 2) && !refreshGlyphNames(ip, a)) {
      ip.error = Error::none;
      a.error = Error::limitcheck;
    }
    // A Type 42 font is activated again only when it is not already the current font.
    if (a.error == Error::none && a.type == 42 && f->current != it->second) a.error = type42::activate(ip, dict);
    f->current = it->second;
    return it->second;
  }
  auto a = std::make_shared<ActiveFont>();
  a->dict = dict;
  // The interpreter's error is restored, so validation failures surface only through a->error.
  const Error saved = ip.error;
  a->error = fillActiveFont(ip, *a);
  ip.error = saved;
  // Only dictionaries are cached; any other object gets a fresh ActiveFont on every call.
  if (dict.type() == core::kDictType) f->validated[dict.value] = a;
  f->current = a;
  return a;
}

int op_setfont(Interp& ip, int) {
  graphics::Graphics* g = graphics::need(ip);
  FontState* f = needState(ip);
  if (!g || !f) return 0;
  const Object font = ip.ostack.top(0);
  // The result is not checked. An invalid font still becomes the graphics state's font, with its
  // error stored in the ActiveFont.
  validateFont(ip, font);
  g->gs().font = font;
  ip.ostack.pop();
  return 0;
}

int op_currentfont(Interp& ip, int) {
  graphics::Graphics* g = graphics::need(ip);
  if (!g || !ip.needOperandRoom(1)) return 0;
  ip.ostack.push(g->gs().font);
  return 0;
}

int op_internaldict(Interp& ip, int) {
  // The operand is popped before the key is compared, so a wrong key leaves the stack one shorter.
  const int32_t key = ip.ostack.top(0).integer();
  ip.ostack.pop();
  if (key != kInternalDictKey) return 0;
  auto d = lookup(ip, ip.systemdict, "internal_dict");
  if (d) ip.ostack.push(*d);
  return 0;
}

namespace {

// Reads the stdfontname array from $idleTimeDict in userdict, or null when either entry is
// missing.
Object stdFontNames(Interp& ip) {
  auto idle = lookup(ip, ip.userdict, "$idleTimeDict");
  if (!idle) return core::makeNull();
  auto names = lookup(ip, *idle, "stdfontname");
  return names ? *names : core::makeNull();
}

}  // namespace

int op_selectsubstitutefont(Interp& ip, int) {
  FontState* f = needState(ip);
  if (!f) return 0;
  std::string_view name = nameOf(ip, ip.ostack.top(0));
  const size_t hyphen = name.find('-');
  // The suffix is the text after the first hyphen, or the whole name when there is no hyphen.
  const std::string_view suffix = hyphen == std::string_view::npos ? name : name.substr(hyphen + 1);
  int bits = 0;
  // Bit 1 marks a bold-like weight and bit 2 a slant. For example, "Helvetica-BoldOblique" gives 3
  // and "Times-Bold" gives 1. A suffix of four characters or fewer must match a word exactly.
  for (std::string_view word : {"Bold", "Demi", "Black", "Heavy"}) {
    if (suffix.size() <= 4) {
      if (suffix == word) bits |= 1;
    } else if (suffix.substr(0, word.size()) == word) {
      bits |= 1;
      std::string_view rest = suffix.substr(word.size());
      if (rest == "Italic" || rest == "Oblique") bits |= 2;
    }
  }
  if (suffix == "Italic" || suffix == "Oblique") bits |= 2;
  const Object names = stdFontNames(ip);
  const int32_t index = f->substitute[size_t(bits)];
  // The chosen index must fall inside stdfontname and name a font in FontDirectory. Otherwise the
  // operator's name is pushed and undefined is raised.
  if (names.isArrayLike() && index >= 0 && uint32_t(index) < names.length) {
    const Object n = elementAt(ip, names, uint32_t(index));
    if (auto font = lookupKey(ip, f->fontDirectory, n)) {
      ip.ostack.top(0) = *font;
      return 0;
    }
  }
  ip.ostack.top(0) = core::nameObject(ip, "selectsubstitutefont");
  return ip.raise(Error::undefined), 0;
}

int op_setsubstitutefonts(Interp& ip, int) {
  FontState* f = needState(ip);
  if (!f) return 0;
  // A persistent setting: changed only outside the job's encapsulation.
  if (f->settingsLocked && f->settingsLocked()) return ip.raise(Error::invalidaccess), 0;
  const Object names = stdFontNames(ip);
  const int32_t n = names.isArrayLike() ? int32_t(names.length) : 0;
  std::array<int32_t, 4> v{};
  for (int i = 0; i < 4; ++i) {
    // top(3) is the deepest operand, so the operands fill slots 0 to 3 from bottom to top.
    v[size_t(i)] = ip.ostack.top(3 - i).integer();
    // When stdfontname is missing, n is 0 and every call raises rangecheck.
    if (v[size_t(i)] < 0 || v[size_t(i)] >= n) return ip.raise(Error::rangecheck), 0;
  }
  // The indices are stored before the fonts are checked, so an undefined error still leaves the
  // new setting in place.
  f->substitute = v;
  for (int i = 0; i < 4; ++i) {
    const Object name = elementAt(ip, names, uint32_t(v[size_t(i)]));
    if (!lookupKey(ip, f->fontDirectory, name)) {
      ip.ostack.pop(4);
      ip.ostack.push(core::nameObject(ip, "setsubstitutefonts"));
      return ip.raise(Error::undefined), 0;
    }
  }
  ip.ostack.pop(4);
  return 0;
}

int op_substitutefonts(Interp& ip, int) {
  FontState* f = needState(ip);
  if (!f || !ip.needOperandRoom(4)) return 0;
  // Pushes the four indices in slot order, the same order setsubstitutefonts takes them.
  for (int32_t v : f->substitute) ip.ostack.push(ip.intObj(v));
  return 0;
}

}  // namespace fonts
