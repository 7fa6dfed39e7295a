#include "job/idle_fonts.h"

#include <chrono>
#include <cstring>
#include <string_view>

#include "core/dict.h"
#include "core/engine.h"
#include "core/names.h"
#include "job/server.h"

namespace job {

using namespace core;

namespace {

constexpr std::string_view kCacheString =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.,;?:-()'\"!+[]$%&*/_=@#`{}<>^~|\\";
static_assert(kCacheString.size() == 94);

constexpr std::string_view kStdFontNames[] = {
    "Courier",     "Courier-Bold",   "Courier-Oblique",   "Courier-BoldOblique",
    "Times-Roman", "Times-Bold",     "Times-Italic",      "Times-BoldItalic",
    "Helvetica",   "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique",
    "Symbol"};

constexpr int kDefaultGroups[10][kIdleGroupSize] = {
    {8, 10, 10, 0, 81}, {8, 14, 14, 0, 81}, {4, 14, 14, 0, 81}, {9, 12, 12, 0, 26}, {5, 12, 12, 0, 26},
    {9, 10, 10, 0, 26}, {5, 10, 10, 0, 26}, {1, 10, 10, 0, 26}, {9, 14, 14, 0, 26}, {5, 14, 14, 0, 26}};

// The caching step as a procedure text. The walk goes on across calls: the
// first call (cstring still null) starts it at the first group; a step
// either measures the next character of the group being walked, with the
// group's font and matrix set again (the grestore of the step before undid
// them), so that its glyph enters the character cache, or moves on to the
// next group whose font FontDirectory holds.
constexpr std::string_view kCachingStep = R"(
$idleTimeDict begin gsave
cstring type /stringtype ne { /carrayindex 0 def /cstringindex 0 def /cstring () def } if
cstringindex cstring length lt carrayindex 5 ge and carrayindex cachearray length le and {
  FontDirectory /stdfontname load cachearray carrayindex 5 sub get get get setfont
  cachearray carrayindex 4 sub 3 getinterval aload pop rotate scale
  /citem cstring cstringindex 1 getinterval def /cstringindex cstringindex 1 add def
  citem stringwidth pop pop
} {
  carrayindex cachearray length ge { /carrayindex 0 def } if
  /stdfontname load cachearray carrayindex get get /carrayindex carrayindex 1 add def
  systemdict /FontDirectory known { FontDirectory 1 index known } { false } ifelse {
    grestore gsave FontDirectory exch get setfont
    cachearray carrayindex 3 getinterval aload pop /carrayindex carrayindex 3 add def
    rotate scale
    /cstring cachearray carrayindex get def /carrayindex carrayindex 1 add def
    /cstringindex 0 def
  } { pop /carrayindex carrayindex 4 add def /cstring () def } ifelse
} ifelse
grestore end
)";

Object idleDict(Interp& ip) { return dictGet(ip, ip.userdict, "$idleTimeDict"); }

Object newArray(Interp& ip, uint32_t n, bool internal) {
  Addr a = internal ? ip.mem.allocInternal(8 * n) : ip.mem.allocObject(8 * n);
  if (!a) return makeNull();
  for (uint32_t i = 0; i < n; ++i) ip.mem.storeObject(a + 8 * i, makeNull(ip.saveLevel));
  return makeArray(a, uint16_t(n), ip.saveLevel);
}

// The start of cachestring, `length` characters (empty beyond its end).
Object cachePrefix(const Object& cacheString, int32_t length, unsigned level) {
  Object s = cacheString;
  s.setLevel(level);
  s.length = length >= 0 && length <= int32_t(kCacheString.size()) ? uint16_t(length) : 0;
  if (s.length == 0) s.value = 0;
  return s;
}

}  // namespace

bool fillIdleTimeDict(Interp& ip) {
  Object d = idleDict(ip);
  if (d.type() != kDictType) {
    d = makeDict(ip, 11, true);
    if (d.type() != kDictType || !dictPut(ip, ip.userdict, "$idleTimeDict", d)) return false;
  }
  Addr chars = ip.mem.allocInternal(uint32_t(kCacheString.size()));
  if (!chars) return false;
  std::memcpy(ip.mem.bytes(chars, uint32_t(kCacheString.size())), kCacheString.data(), kCacheString.size());
  Object cacheString = makeString(chars, uint16_t(kCacheString.size()));

  Object names = newArray(ip, std::size(kStdFontNames), true);
  Object defaults = newArray(ip, 10 * kIdleGroupSize, true);
  if (names.type() != kArrayType || defaults.type() != kArrayType) return false;
  for (size_t i = 0; i < std::size(kStdFontNames); ++i) {
    Object n = nameObject(ip, kStdFontNames[i]);
    if (n.type() != kNameType) return false;
    ip.mem.storeObject(names.value + 8 * uint32_t(i), n);
  }
  names.setExec(true);
  names.setAccess(kReadOnly);
  for (int g = 0; g < 10; ++g) {
    Addr at = defaults.value + 8 * uint32_t(g * kIdleGroupSize);
    for (int k = 0; k < 4; ++k) ip.mem.storeObject(at + 8 * uint32_t(k), makeInt(kDefaultGroups[g][k]));
    ip.mem.storeObject(at + 32, cachePrefix(cacheString, kDefaultGroups[g][4], 0));
  }
  defaults.setAccess(kReadOnly);

  return dictPut(ip, d, "cachestring", cacheString) && dictPut(ip, d, "stdfontname", names) &&
         dictPut(ip, d, "defaultarray", defaults) && dictPut(ip, d, "cachearray", defaults) &&
         dictPut(ip, d, "carrayindex", makeInt(0)) && dictPut(ip, d, "cstringindex", makeInt(0)) &&
         dictPut(ip, d, "cstring", makeNull()) && dictPut(ip, d, "citem", makeNull());
}

bool setCacheList(Interp& ip, std::span<const int32_t> fonts) {
  Object d = idleDict(ip);
  if (d.type() != kDictType) return true;  // nothing to keep the list in
  if (fonts.size() < size_t(kIdleGroupSize)) {
    server(ip).idleRoundDone = false;
    return dictPut(ip, d, "cachearray", dictGet(ip, d, "defaultarray")) && dictPut(ip, d, "cstring", makeNull());
  }
  // The n mod 5 topmost integers are dropped; the rest form whole groups.
  size_t m = fonts.size() - fonts.size() % kIdleGroupSize;
  Object cacheString = dictGet(ip, d, "cachestring");
  Object list = newArray(ip, uint32_t(m), false);
  if (list.type() != kArrayType) return ip.raise(Error::VMerror), false;
  for (size_t g = 0; g < m; g += kIdleGroupSize) {
    const int32_t* v = &fonts[g];
    Addr at = list.value + 8 * uint32_t(g);
    ip.mem.storeObject(at, ip.intObj(v[0] >= 13 ? 0 : v[0]));
    ip.mem.storeObject(at + 8, ip.realObj(float(v[1]) / 10.0f));
    ip.mem.storeObject(at + 16, ip.realObj(float(v[2]) / 10.0f));
    ip.mem.storeObject(at + 24, ip.intObj(v[3] * 5));
    ip.mem.storeObject(at + 32, cacheString.type() == kStringType ? cachePrefix(cacheString, v[4], ip.saveLevel)
                                                                  : makeString(0, 0, ip.saveLevel));
  }
  // A new list is walked from its start.
  server(ip).idleRoundDone = false;
  return dictPut(ip, d, "carrayindex", ip.intObj(int32_t(m))) && dictPut(ip, d, "cachearray", list) &&
         dictPut(ip, d, "cstring", makeNull());
}

bool idleCachingStep(Interp& ip) {
  Server& s = server(ip);
  if (s.idleStep.type() != kStringType) {
    const Addr text = ip.mem.addStatic(kCachingStep);
    if (!text) return false;
    s.idleStep = makeString(text, uint16_t(kCachingStep.size()), 0, true);
    s.idleStep.setAccess(kReadOnly);
  }
  const uint32_t depth = ip.ostack.depth, dictDepth = ip.dstack.depth;
  // A failed step (a bad cache list, a font that cannot be set) leaves
  // nothing behind, not even an error for the next job to report.
  bool ok = true;
  if (executeAndUnwind(ip, s.idleStep) != kFinished || ip.failed()) {
    dictPut(ip, ip.errorDollar, "newerror", makeBool(false));
    ok = false;
  }
  ip.error = Error::none;
  ip.ostack.depth = depth;
  ip.dstack.depth = dictDepth;
  return ok;
}

bool idleCaching(Interp& ip, std::chrono::milliseconds budget) {
  Server& s = server(ip);
  const Object d = idleDict(ip);
  if (s.idleRoundDone || d.type() != kDictType) return false;
  installDefaultMatrix(ip, s);
  const auto end = std::chrono::steady_clock::now() + budget;
  // A round ends when the walk comes back to the first group; a failing
  // step ends it too, as the next would fail the same way.
  do {
    const bool walking = dictGet(ip, d, "cstring").type() == kStringType;
    const Object before = dictGet(ip, d, "carrayindex");
    const bool ok = idleCachingStep(ip);
    const Object after = dictGet(ip, d, "carrayindex");
    ip.error = Error::none;
    if (!ok ||
        (walking && after.type() == kIntType && before.type() == kIntType && after.integer() < before.integer())) {
      s.idleRoundDone = true;
      return false;
    }
  } while (std::chrono::steady_clock::now() < end);
  return true;
}

}  // namespace job
