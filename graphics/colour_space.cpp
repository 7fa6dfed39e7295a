/*
 * Parses colour space objects into a family and a component count, checking their arrays and
 * dictionaries, and turns colour values in a parsed space into a gray level. Parser::parse
 * recurses into base and alternate spaces but keeps only the top space object. Converter::gray
 * reads that object's arguments again and re-parses each nested space as it descends. Job
 * procedures (lookup, tint transform, decode) run through ProcCall, which pushes the inputs on the
 * operand stack and trims it back afterwards. A failing procedure's result is passed out through
 * handlerResult. componentRange and initialColour give per-component ranges and starting values.
 */
#include "graphics/colour_space.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include "core/dict.h"
#include "core/names.h"
#include "core/packed.h"
#include "graphics/colour.h"
#include "graphics/procedure.h"

namespace graphics {

using core::Error;
using core::Interp;
using core::Object;

namespace {

// Spaces nest (Indexed over ICCBased over its Alternate...): a job cannot
// make the nesting deeper than this.
constexpr int kMaxNesting = 4;

// Packed arrays are decoded from their packed element address; other arrays hold 8-byte objects
// from array.value. There is no bounds check here.
Object element(const Interp& ip, const Object& array, uint32_t i) {
  if (array.type() == core::kPackedType)
    return core::decodePacked(ip, core::packedElementAddr(ip, array, i), array.level());
  return ip.mem.loadObject(array.value + 8 * i);
}

// Anything but a name gives an empty view, so a Separation whose colorant is a string never
// compares equal to "All".
std::string_view nameOf(const Interp& ip, const Object& o) {
  if (o.type() == core::kNameType) return core::nameText(ip, uint16_t(o.value));
  return {};
}

bool isProcedure(const Object& o) { return o.isArrayLike() && o.execBit(); }

// A number array of n entries (or a missing entry: null), into out.
bool readNumbers(Interp& ip, const Object& a, int n, float* out) {
  // A null object leaves out untouched, so callers preset defaults, such as the identity matrix in
  // abcToGray. Entries past n are ignored.
  if (a.type() == core::kNullType) return true;
  if (!a.isArrayLike()) return ip.raise(Error::typecheck), false;
  if (int(a.length) < n) return ip.raise(Error::rangecheck), false;
  for (int i = 0; i < n; ++i) {
    const Object e = element(ip, a, uint32_t(i));
    if (!e.isNumber()) return ip.raise(Error::typecheck), false;
    out[i] = float(e.number());
  }
  return true;
}

struct Parser {
  Interp& ip;

  // Linear search of the table; an unknown name returns false, which parse turns into undefined.
  bool family(std::string_view name, ColourFamily* f) {
    static constexpr std::pair<std::string_view, ColourFamily> kNames[] = {
        {"DeviceGray", ColourFamily::deviceGray},
        {"DeviceRGB", ColourFamily::deviceRGB},
        {"DeviceCMYK", ColourFamily::deviceCMYK},
        {"Indexed", ColourFamily::indexed},
        {"Separation", ColourFamily::separation},
        {"DeviceN", ColourFamily::deviceN},
        {"ICCBased", ColourFamily::iccBased},
        {"CIEBasedA", ColourFamily::cieA},
        {"CIEBasedABC", ColourFamily::cieABC},
        {"CIEBasedDEF", ColourFamily::cieDEF},
        {"CIEBasedDEFG", ColourFamily::cieDEFG},
        {"Pattern", ColourFamily::pattern},
        // The short names of inline images and PDF-made procedures.
        {"G", ColourFamily::deviceGray},
        {"RGB", ColourFamily::deviceRGB},
        {"CMYK", ColourFamily::deviceCMYK},
        {"I", ColourFamily::indexed}};
    for (const auto& [text, fam] : kNames)
      if (text == name) return *f = fam, true;
    return false;
  }

  // depth is 0 at the top space and grows by one per nested space, so a chain deeper than
  // kMaxNesting raises limitcheck. A bare name is accepted too, and then every arg() is null.
  bool parse(const Object& space, ColourSpace* out, int depth) {
    if (depth > kMaxNesting) return ip.raise(Error::limitcheck), false;
    Object head = space;
    if (space.isArrayLike()) {
      if (!space.readable()) return ip.raise(Error::invalidaccess), false;
      if (space.length == 0) return ip.raise(Error::rangecheck), false;
      head = element(ip, space, 0);
    } else if (space.type() != core::kNameType) {
      return ip.raise(Error::typecheck), false;
    }
    if (head.type() != core::kNameType) return ip.raise(Error::typecheck), false;
    ColourFamily f;
    if (!family(nameOf(ip, head), &f)) return ip.raise(Error::undefined), false;
    out->family = f;
    // The whole space is kept so that Converter and componentRange can read its arguments later.
    out->object = space;
    auto arg = [&](uint32_t i) {
      return i < space.length && space.isArrayLike() ? element(ip, space, i) : core::makeNull();
    };
    switch (f) {
      case ColourFamily::deviceGray: out->components = 1; return true;
      case ColourFamily::deviceRGB: out->components = 3; return true;
      case ColourFamily::deviceCMYK: out->components = 4; return true;
      // Without an underlying space the pattern carries no components. With one it takes that
      // space's count, and a pattern under a pattern raises rangecheck.
      case ColourFamily::pattern: {
        out->components = 0;
        const Object under = arg(1);
        if (under.type() == core::kNullType) return true;
        ColourSpace base;
        if (!parse(under, &base, depth + 1)) return false;
        if (base.family == ColourFamily::pattern) return ip.raise(Error::rangecheck), false;
        out->components = base.components;
        return true;
      }
      case ColourFamily::indexed: {
        // A bare name or a short array fails here, before arg() would return nulls.
        if (!space.isArrayLike() || space.length < 4) return ip.raise(Error::rangecheck), false;
        ColourSpace base;
        if (!parse(arg(1), &base, depth + 1)) return false;
        if (base.family == ColourFamily::indexed || base.family == ColourFamily::pattern)
          return ip.raise(Error::rangecheck), false;
        const Object hival = arg(2), lookup = arg(3);
        if (hival.type() != core::kIntType) return ip.raise(Error::typecheck), false;
        if (hival.integer() < 0 || hival.integer() > 4095) return ip.raise(Error::rangecheck), false;
        if (lookup.type() == core::kStringType) {
          // The lookup string needs (hival + 1) × base components bytes, computed in 64 bits.
          // Hival 255 over DeviceRGB needs 768 bytes.
          if (uint64_t(lookup.length) < uint64_t(hival.integer() + 1) * uint64_t(base.components))
            return ip.raise(Error::rangecheck), false;
        } else if (!isProcedure(lookup)) {
          return ip.raise(Error::typecheck), false;
        }
        out->components = 1;
        return true;
      }
      case ColourFamily::separation:
      case ColourFamily::deviceN: {
        // The element layout is [family names alternate tintTransform].
        const uint32_t altAt = 2;
        if (!space.isArrayLike() || space.length < 4) return ip.raise(Error::rangecheck), false;
        const Object names = arg(1);
        if (f == ColourFamily::separation) {
          if (names.type() != core::kNameType && names.type() != core::kStringType)
            return ip.raise(Error::typecheck), false;
          out->components = 1;
        } else {
          if (!names.isArrayLike()) return ip.raise(Error::typecheck), false;
          // The 1..kMaxColourComponents bound also bounds the in[] and comps[] arrays that
          // Converter::gray fills for these spaces.
          if (names.length == 0 || names.length > kMaxColourComponents) return ip.raise(Error::rangecheck), false;
          out->components = names.length;
        }
        ColourSpace alt;
        if (!parse(arg(altAt), &alt, depth + 1)) return false;
        // The alternate must be a device, CIE or ICC space, so the tint transform's results can be
        // converted directly.
        if (alt.family == ColourFamily::indexed || alt.family == ColourFamily::pattern ||
            alt.family == ColourFamily::separation || alt.family == ColourFamily::deviceN)
          return ip.raise(Error::rangecheck), false;
        if (!isProcedure(arg(3))) return ip.raise(Error::typecheck), false;
        return true;
      }
      case ColourFamily::iccBased: {
        const Object d = arg(1);
        if (d.type() != core::kDictType) return ip.raise(Error::typecheck), false;
        const Object n = core::dictGet(ip, d, "N");
        if (n.type() != core::kIntType) return ip.raise(Error::typecheck), false;
        // N must be 1, 3 or 4. An Alternate is optional, but when present its component count must
        // equal N.
        if (n.integer() != 1 && n.integer() != 3 && n.integer() != 4) return ip.raise(Error::rangecheck), false;
        const Object alt = core::dictGet(ip, d, "Alternate");
        if (alt.type() != core::kNullType) {
          ColourSpace a;
          if (!parse(alt, &a, depth + 1)) return false;
          if (a.components != n.integer()) return ip.raise(Error::rangecheck), false;
        }
        out->components = n.integer();
        return true;
      }
      case ColourFamily::cieA:
      case ColourFamily::cieABC:
      case ColourFamily::cieDEF:
      case ColourFamily::cieDEFG: {
        const Object d = arg(1);
        if (d.type() != core::kDictType) return ip.raise(Error::typecheck), false;
        float white[3];
        const Object wp = core::dictGet(ip, d, "WhitePoint");
        // A missing WhitePoint raises rangecheck rather than being defaulted.
        if (wp.type() == core::kNullType) return ip.raise(Error::rangecheck), false;
        if (!readNumbers(ip, wp, 3, white)) return false;
        out->components = f == ColourFamily::cieA ? 1 : f == ColourFamily::cieDEFG ? 4 : 3;
        if (f == ColourFamily::cieDEF || f == ColourFamily::cieDEFG) {
          // [NH NI NJ strings] (DEF: NH strings of 3 × NI × NJ bytes) or
          // [NH NI NJ NK arrays] (DEFG: NH arrays of NI strings of 3 × NJ × NK).
          const Object table = core::dictGet(ip, d, "Table");
          if (!table.isArrayLike()) return ip.raise(Error::typecheck), false;
          // dims is the component count: 3 for DEF and 4 for DEFG. m[] holds the grid sizes, each
          // 1..4096.
          const int dims = out->components;
          if (int(table.length) < dims + 1) return ip.raise(Error::rangecheck), false;
          uint32_t m[4];
          for (int i = 0; i < dims; ++i) {
            const Object e = element(ip, table, uint32_t(i));
            if (e.type() != core::kIntType) return ip.raise(Error::typecheck), false;
            if (e.integer() < 1 || e.integer() > 4096) return ip.raise(Error::rangecheck), false;
            m[i] = uint32_t(e.integer());
          }
          const Object outer = element(ip, table, uint32_t(dims));
          if (!outer.isArrayLike()) return ip.raise(Error::typecheck), false;
          if (outer.length != m[0]) return ip.raise(Error::rangecheck), false;
          // Each string holds 3 bytes per cell of the last two dimensions. A DEF table [2 3 4 ...]
          // needs two strings of at least 3 × 3 × 4 = 36 bytes.
          const uint64_t need = 3ull * m[dims - 2] * m[dims - 1];
          for (uint32_t h = 0; h < outer.length; ++h) {
            Object inner = element(ip, outer, h);
            // For DEF each outer element is itself the string (count 1). For DEFG it is an array
            // of exactly m[1] strings.
            const uint32_t count = dims == 4 ? m[1] : 1;
            if (dims == 4 && (!inner.isArrayLike() || inner.length != m[1])) return ip.raise(Error::rangecheck), false;
            for (uint32_t i = 0; i < count; ++i) {
              const Object str = dims == 4 ? element(ip, inner, i) : inner;
              if (str.type() != core::kStringType) return ip.raise(Error::typecheck), false;
              if (str.length < need) return ip.raise(Error::rangecheck), false;
            }
          }
        }
        return true;
      }
    }
    // Reached only for a family value none of the cases handles.
    return ip.raise(Error::undefined), false;
  }
};

// Runs a procedure over n inputs and takes want results.
struct ProcCall {
  Interp& ip;
  int* handlerResult;

  // Results must number exactly want: fewer raise stackunderflow, more raise rangecheck, and a
  // non-number raises typecheck. Each of these resets the depth to base. When the procedure itself
  // fails, its result is stored and the stack is only trimmed if it grew past the pushed inputs.
  bool run(const Object& proc, const float* in, int n, float* out, int want) {
    if (!ip.needOperandRoom(n)) return false;
    const uint16_t base = ip.ostack.depth;
    for (int i = 0; i < n; ++i) ip.ostack.push(ip.realObj(in[i]));
    const ProcRun r = runProcedure(ip, proc);
    if (!r.ok) {
      *handlerResult = r.result;
      if (ip.ostack.depth > base + n) ip.ostack.depth = uint16_t(base + n);
      return false;
    }
    if (ip.ostack.depth < base + want) {
      if (ip.ostack.depth > base) ip.ostack.depth = base;
      return ip.raise(Error::stackunderflow), false;
    }
    if (ip.ostack.depth > base + want) {
      ip.ostack.depth = base;
      return ip.raise(Error::rangecheck), false;
    }
    for (int i = 0; i < want; ++i) {
      // The first result is the deepest. With want 3, i = 0 reads top(2).
      const Object o = ip.ostack.top(want - 1 - i);
      if (!o.isNumber()) {
        ip.ostack.depth = base;
        return ip.raise(Error::typecheck), false;
      }
      out[i] = float(o.number());
    }
    ip.ostack.depth = base;
    return true;
  }
};

// Applies the sRGB transfer curve: linear below 0.0031308, otherwise a 1/2.4 power. For example,
// 0.5 gives 1.055 × 0.749 − 0.055 ≈ 0.735.
float srgbEncode(float y) {
  y = std::clamp(y, 0.0f, 1.0f);
  return y <= 0.0031308f ? 12.92f * y : 1.055f * std::pow(y, 1.0f / 2.4f) - 0.055f;
}

// Entry i uses elements 2i and 2i + 1 of the range array. With no array, or one too short, v is
// clamped to 0..1; with a non-numeric pair it is returned unchanged.
float clampTo(Interp& ip, const Object& dict, const char* key, int i, float v) {
  const Object r = core::dictGet(ip, dict, key);
  if (!r.isArrayLike() || int(r.length) < 2 * i + 2) return std::clamp(v, 0.0f, 1.0f);
  const Object lo = element(ip, r, uint32_t(2 * i)), hi = element(ip, r, uint32_t(2 * i + 1));
  if (!lo.isNumber() || !hi.isNumber()) return v;
  return std::clamp(v, float(lo.number()), float(hi.number()));
}

struct Converter {
  Interp& ip;
  int* handlerResult;

  // One procedure of a decode array applied to v (no array: v itself).
  bool decodeOne(const Object& procs, int i, float* v) {
    if (procs.type() == core::kNullType) return true;
    Object p = procs;
    // procs may be one procedure applied to every component, or an array indexed by i. Missing
    // entries or non-procedures leave v as it is.
    if (!isProcedure(procs)) {
      if (!procs.isArrayLike() || int(procs.length) <= i) return true;
      p = element(ip, procs, uint32_t(i));
    }
    if (!isProcedure(p)) return true;
    float in = *v;
    return ProcCall{ip, handlerResult}.run(p, &in, 1, v, 1);
  }

  // LMN (after MatrixA or MatrixABC) to the luminance Y.
  bool lmnToGray(const Object& d, float lmn[3], float* gray) {
    for (int i = 0; i < 3; ++i) {
      lmn[i] = clampTo(ip, d, "RangeLMN", i, lmn[i]);
      if (!decodeOne(core::dictGet(ip, d, "DecodeLMN"), i, &lmn[i])) return false;
    }
    float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    if (!readNumbers(ip, core::dictGet(ip, d, "MatrixLMN"), 9, m)) return false;
    // Only Y is needed: the dot product of LMN with the second column of MatrixLMN. With the
    // identity matrix, Y is the M component.
    const float y = lmn[0] * m[1] + lmn[1] * m[4] + lmn[2] * m[7];
    float white[3] = {1, 1, 1};
    readNumbers(ip, core::dictGet(ip, d, "WhitePoint"), 3, white);
    *gray = srgbEncode(white[1] > 0 ? y / white[1] : y);
    return true;
  }

  bool abcToGray(const Object& d, float abc[3], float* gray) {
    for (int i = 0; i < 3; ++i) {
      abc[i] = clampTo(ip, d, "RangeABC", i, abc[i]);
      if (!decodeOne(core::dictGet(ip, d, "DecodeABC"), i, &abc[i])) return false;
    }
    float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    if (!readNumbers(ip, core::dictGet(ip, d, "MatrixABC"), 9, m)) return false;
    float lmn[3];
    // Multiplies the ABC row vector by MatrixABC: lmn[j] = Σ abc[k] × m[3k + j].
    for (int j = 0; j < 3; ++j) lmn[j] = abc[0] * m[j] + abc[1] * m[3 + j] + abc[2] * m[6 + j];
    return lmnToGray(d, lmn, gray);
  }

  // DEF or DEFG through DecodeDEF(G) and the nearest entry of the table.
  bool tableToAbc(const Object& d, const float* in, int dims, float abc[3]) {
    const bool four = dims == 4;
    float v[4];
    int idx[4];
    const Object table = core::dictGet(ip, d, "Table");
    // Each input is clamped to RangeDEF(G), decoded, placed within RangeHIJ(K), and rounded to the
    // nearest grid index. With grid size 5, range 0..1 and v = 0.6, this gives 0.6 × 4 = 2.4, so
    // index 2.
    for (int i = 0; i < dims; ++i) {
      v[i] = clampTo(ip, d, four ? "RangeDEFG" : "RangeDEF", i, in[i]);
      if (!decodeOne(core::dictGet(ip, d, four ? "DecodeDEFG" : "DecodeDEF"), i, &v[i])) return false;
      float lo = 0, hi = 0;
      const int m = element(ip, table, uint32_t(i)).integer();
      const Object r = core::dictGet(ip, d, four ? "RangeHIJK" : "RangeHIJ");
      float range[8] = {0, 1, 0, 1, 0, 1, 0, 1};
      readNumbers(ip, r, 2 * dims, range);
      lo = range[2 * i];
      hi = range[2 * i + 1];
      // An empty or reversed range maps every value to index 0.
      const float t = hi > lo ? (std::clamp(v[i], lo, hi) - lo) / (hi - lo) : 0.0f;
      idx[i] = std::clamp(int(std::lround(t * float(m - 1))), 0, m - 1);
    }
    const Object outer = element(ip, table, uint32_t(dims));
    Object str = element(ip, outer, uint32_t(idx[0]));
    uint32_t at;
    if (four) {
      str = element(ip, str, uint32_t(idx[1]));
      // Cells are row-major over the last two dimensions, 3 bytes each. For DEF with NJ = 4,
      // indices (1, 2) give 3 × (1 × 4 + 2) = 18.
      at = 3 * (uint32_t(idx[2]) * uint32_t(element(ip, table, 3).integer()) + uint32_t(idx[3]));
    } else {
      at = 3 * (uint32_t(idx[1]) * uint32_t(element(ip, table, 2).integer()) + uint32_t(idx[2]));
    }
    const Object s = str;
    // Checks both that the cell fits in the string and that the string's memory is valid before
    // reading bytes.
    if (s.type() != core::kStringType || at + 3 > s.length || !ip.mem.valid(s.value, s.length))
      return ip.raise(Error::rangecheck), false;
    const uint8_t* bytes = ip.mem.bytes(s.value, s.length);
    float range[6] = {0, 1, 0, 1, 0, 1};
    readNumbers(ip, core::dictGet(ip, d, "RangeABC"), 6, range);
    for (int j = 0; j < 3; ++j)
      abc[j] = range[2 * j] + float(bytes[at + uint32_t(j)]) / 255.0f * (range[2 * j + 1] - range[2 * j]);
    return true;
  }

  // depth counts nesting again here, because nested spaces are re-parsed through sub, which also
  // re-validates them.
  bool gray(const ColourSpace& cs, const float* v, float* out, int depth) {
    if (depth > kMaxNesting) return ip.raise(Error::limitcheck), false;
    auto arg = [&](uint32_t i) {
      return cs.object.isArrayLike() && i < cs.object.length ? element(ip, cs.object, i) : core::makeNull();
    };
    auto sub = [&](const Object& space, ColourSpace* s) { return Parser{ip}.parse(space, s, depth + 1); };
    switch (cs.family) {
      case ColourFamily::deviceGray: *out = std::clamp(v[0], 0.0f, 1.0f); return true;
      case ColourFamily::deviceRGB:
        *out = grayOf({std::clamp(v[0], 0.0f, 1.0f), std::clamp(v[1], 0.0f, 1.0f), std::clamp(v[2], 0.0f, 1.0f)});
        return true;
      case ColourFamily::deviceCMYK: {
        const float c = std::clamp(v[0], 0.0f, 1.0f), m = std::clamp(v[1], 0.0f, 1.0f);
        const float y = std::clamp(v[2], 0.0f, 1.0f), k = std::clamp(v[3], 0.0f, 1.0f);
        *out = 1.0f - std::min(1.0f, 0.3f * c + 0.59f * m + 0.11f * y + k);
        return true;
      }
      case ColourFamily::indexed: {
        ColourSpace base;
        if (!sub(arg(1), &base)) return false;
        const int hival = arg(2).integer();
        // The index is rounded and clamped to 0..hival, so 3.6 becomes 4 and −2 becomes 0.
        const int index = std::clamp(int(std::lround(v[0])), 0, hival);
        float comps[kMaxColourComponents] = {};
        const Object lookup = arg(3);
        if (lookup.type() == core::kStringType) {
          const uint32_t at = uint32_t(index) * uint32_t(base.components);
          // Rechecked against the string at use time, since lookup bytes are read from memory
          // directly.
          if (at + uint32_t(base.components) > lookup.length || !ip.mem.valid(lookup.value, lookup.length))
            return ip.raise(Error::rangecheck), false;
          const uint8_t* bytes = ip.mem.bytes(lookup.value, lookup.length);
          for (int i = 0; i < base.components; ++i) {
            float lo, hi;
            componentRange(ip, base, i, &lo, &hi);
            // Lookup bytes are spread over the base component's range. With a range of 0..100,
            // byte 255 gives 100.
            comps[i] = lo + float(bytes[at + uint32_t(i)]) / 255.0f * (hi - lo);
          }
        } else {
          const float in = float(index);
          if (!ProcCall{ip, handlerResult}.run(lookup, &in, 1, comps, base.components)) return false;
        }
        return gray(base, comps, out, depth + 1);
      }
      case ColourFamily::separation:
      case ColourFamily::deviceN: {
        // A Separation named All gives the inverted tint, so tint 1 is black.
        if (cs.family == ColourFamily::separation && nameOf(ip, arg(1)) == "All") {
          *out = 1.0f - std::clamp(v[0], 0.0f, 1.0f);
          return true;
        }
        ColourSpace alt;
        if (!sub(arg(2), &alt)) return false;
        float in[kMaxColourComponents], comps[kMaxColourComponents] = {};
        for (int i = 0; i < cs.components; ++i) in[i] = std::clamp(v[i], 0.0f, 1.0f);
        if (!ProcCall{ip, handlerResult}.run(arg(3), in, cs.components, comps, alt.components)) return false;
        return gray(alt, comps, out, depth + 1);
      }
      case ColourFamily::iccBased: {
        const Object alt = core::dictGet(ip, arg(1), "Alternate");
        ColourSpace a;
        if (alt.type() != core::kNullType) {
          if (!sub(alt, &a)) return false;
        } else {
          // Without an Alternate the count picks the device space. Parse has already limited it to
          // 1, 3 or 4.
          a.family = cs.components == 1   ? ColourFamily::deviceGray
                     : cs.components == 3 ? ColourFamily::deviceRGB
                                          : ColourFamily::deviceCMYK;
          a.components = cs.components;
        }
        return gray(a, v, out, depth + 1);
      }
      case ColourFamily::cieA: {
        const Object d = arg(1);
        float a = clampTo(ip, d, "RangeA", 0, v[0]);
        if (!decodeOne(core::dictGet(ip, d, "DecodeA"), 0, &a)) return false;
        float m[3] = {1, 1, 1};
        if (!readNumbers(ip, core::dictGet(ip, d, "MatrixA"), 3, m)) return false;
        float lmn[3] = {a * m[0], a * m[1], a * m[2]};
        return lmnToGray(d, lmn, out);
      }
      case ColourFamily::cieABC: {
        float abc[3] = {v[0], v[1], v[2]};
        return abcToGray(arg(1), abc, out);
      }
      case ColourFamily::cieDEF:
      case ColourFamily::cieDEFG: {
        float abc[3];
        if (!tableToAbc(arg(1), v, cs.components, abc)) return false;
        return abcToGray(arg(1), abc, out);
      }
      case ColourFamily::pattern: {
        ColourSpace under;
        // A pattern with no underlying space gives gray 0.
        if (arg(1).type() == core::kNullType) return *out = 0.0f, true;
        if (!sub(arg(1), &under)) return false;
        return gray(under, v, out, depth + 1);
      }
    }
    return ip.raise(Error::undefined), false;
  }
};

}  // namespace

// Parsing starts at depth 0.
bool parseColourSpace(Interp& ip, const Object& space, ColourSpace* out) { return Parser{ip}.parse(space, out, 0); }

// Defaults to 0..1. Indexed spans 0..hival. CIE and ICC spaces read a pair per component from the
// keyed array in their dictionary. A short or non-numeric entry keeps the default.
void componentRange(Interp& ip, const ColourSpace& cs, int component, float* low, float* high) {
  *low = 0.0f;
  *high = 1.0f;
  auto dictArg = [&]() {
    return cs.object.isArrayLike() && cs.object.length > 1 ? element(ip, cs.object, 1) : core::makeNull();
  };
  const char* key = nullptr;
  switch (cs.family) {
    case ColourFamily::indexed: *high = float(element(ip, cs.object, 2).integer()); return;
    case ColourFamily::cieA: key = "RangeA"; break;
    case ColourFamily::cieABC: key = "RangeABC"; break;
    case ColourFamily::cieDEF: key = "RangeDEF"; break;
    case ColourFamily::cieDEFG: key = "RangeDEFG"; break;
    case ColourFamily::iccBased: key = "Range"; break;
    default: return;
  }
  const Object r = core::dictGet(ip, dictArg(), key);
  if (!r.isArrayLike() || int(r.length) < 2 * component + 2) return;
  const Object lo = element(ip, r, uint32_t(2 * component)), hi = element(ip, r, uint32_t(2 * component + 1));
  if (lo.isNumber() && hi.isNumber()) {
    *low = float(lo.number());
    *high = float(hi.number());
  }
}

// Starts at zero, except CMYK black (k = 1) and full tints for Separation and DeviceN. CIE and ICC
// components are 0 clamped into their range, so a range of 0.2..1 gives 0.2. std::max keeps a
// reversed range from inverting the bounds.
void initialColour(Interp& ip, const ColourSpace& cs, ColourValues* values) {
  values->fill(0.0f);
  switch (cs.family) {
    case ColourFamily::deviceCMYK: (*values)[3] = 1.0f; break;
    case ColourFamily::separation:
    case ColourFamily::deviceN:
      for (int i = 0; i < cs.components; ++i) (*values)[size_t(i)] = 1.0f;
      break;
    case ColourFamily::cieA:
    case ColourFamily::cieABC:
    case ColourFamily::cieDEF:
    case ColourFamily::cieDEFG:
    case ColourFamily::iccBased:
      for (int i = 0; i < cs.components; ++i) {
        float lo, hi;
        componentRange(ip, cs, i, &lo, &hi);
        (*values)[size_t(i)] = std::clamp(0.0f, lo, std::max(lo, hi));
      }
      break;
    default: break;
  }
}

// handlerResult is zeroed first, so a nonzero value afterwards means a procedure failed. gray is
// written only on success, and after quantising.
bool colourToGray(Interp& ip, const ColourSpace& cs, const float* values, float* gray, int* handlerResult) {
  *handlerResult = 0;
  float g = 0.0f;
  if (!Converter{ip, handlerResult}.gray(cs, values, &g, 0)) return false;
  *gray = quantise(g);
  return true;
}

const char* familyName(ColourFamily f) {
  static const char* const kNames[] = {"DeviceGray",  "DeviceRGB",   "DeviceCMYK",   "Indexed",
                                       "Separation",  "DeviceN",     "ICCBased",     "CIEBasedA",
                                       "CIEBasedABC", "CIEBasedDEF", "CIEBasedDEFG", "Pattern"};
  // Indexed by the enum's value, so this order must follow ColourFamily's declaration.
  return kNames[size_t(f)];
}

}  // namespace graphics
