// The functions of shading dictionaries (FunctionType 0 sampled, 2
// exponential, 3 stitching, or an array of one-output functions), and the
// helpers that read shading dictionaries.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/dict.h"
#include "core/interp.h"
#include "core/packed.h"

namespace graphics::shading {

using core::Error;
using core::Interp;
using core::Object;

// Number of evenly spaced parameter steps in the gray table a mesh shading builds from its
// Function; the same count sets how finely t is quantised when that table is read.
inline constexpr int kSteps = 4096;
// Nesting limit shared by arrays of functions and stitching functions; each level adds one to
// depth, so depths 0 to 4 evaluate and a fifth level of nesting raises limitcheck.
inline constexpr int kMaxFunctionDepth = 4;

// Packed arrays are decoded element by element through the packed helpers; any other array is read
// from memory with elements at 8-byte steps from array.value.
inline Object element(const Interp& ip, const Object& array, uint32_t i) {
  if (array.type() == core::kPackedType)
    return core::decodePacked(ip, core::packedElementAddr(ip, array, i), array.level());
  return ip.mem.loadObject(array.value + 8 * i);
}

// Fills out with the numbers of an array, failing with typecheck on a non-array or any non-number
// element and with rangecheck when there are fewer than least elements; out is cleared only after
// those two checks, so on an early failure it keeps its old contents.
inline bool numbers(Interp& ip, const Object& a, std::vector<double>* out, uint32_t least = 0) {
  if (!a.isArrayLike()) return ip.raise(Error::typecheck), false;
  if (a.length < least) return ip.raise(Error::rangecheck), false;
  out->clear();
  for (uint32_t i = 0; i < a.length; ++i) {
    const Object e = element(ip, a, i);
    if (!e.isNumber()) return ip.raise(Error::typecheck), false;
    out->push_back(e.number());
  }
  return true;
}

// Looks key up in dictionary d; optional keys are recognised by the result having the null type.
inline Object get(Interp& ip, const Object& d, const char* key) { return core::dictGet(ip, d, key); }

// One-input functions of the shading dictionaries.
struct Function {
  // Interpreter that every error is raised on; the struct holds no other state, so one Function
  // can serve any number of evaluations.
  Interp& ip;

  // Evaluates f at t into out (n outputs); false with the error raised.
  bool eval(const Object& f, double t, std::vector<double>* out, int depth = 0) { return eval(f, &t, 1, out, depth); }

  // Evaluates f at the inputs in[0 .. inputs) (functions of one input take
  // in[0]; a sampled function takes as many as its Size has entries).
  bool eval(const Object& f, const double* in, int inputs, std::vector<double>* out, int depth = 0) {
    // Read before any check, so callers must pass at least one input even when f turns out to be
    // an array of functions.
    double t = in[0];
    if (depth > kMaxFunctionDepth) return ip.raise(Error::limitcheck), false;
    // Each member receives all the inputs and contributes only its first output, so out has one
    // entry per member; a member with no outputs raises rangecheck.
    if (f.isArrayLike() && !f.execBit()) {
      // An array of one-output functions, one per component.
      out->clear();
      std::vector<double> one;
      for (uint32_t i = 0; i < f.length; ++i) {
        if (!eval(element(ip, f, i), in, inputs, &one, depth + 1)) return false;
        if (one.empty()) return ip.raise(Error::rangecheck), false;
        out->push_back(one[0]);
      }
      return true;
    }
    if (f.type() != core::kDictType) return ip.raise(Error::typecheck), false;
    std::vector<double> domain;
    // Domain must hold at least two numbers and only its first pair limits t, in either order:
    // Domain [1 0] with t = 1.5 gives t = 1.
    if (!numbers(ip, get(ip, f, "Domain"), &domain, 2)) return false;
    t = std::clamp(t, std::min(domain[0], domain[1]), std::max(domain[0], domain[1]));
    const Object type = get(ip, f, "FunctionType");
    if (type.type() != core::kIntType) return ip.raise(Error::typecheck), false;
    switch (type.integer()) {
      // Exponential: C0 and C1 default to [0] and [1] and must have equal length; with N = 2 and t
      // = 0.5, x = 0.25, so each output lies a quarter of the way from C0 to C1.
      case 2: {
        std::vector<double> c0{0.0}, c1{1.0};
        if (get(ip, f, "C0").type() != core::kNullType && !numbers(ip, get(ip, f, "C0"), &c0)) return false;
        if (get(ip, f, "C1").type() != core::kNullType && !numbers(ip, get(ip, f, "C1"), &c1)) return false;
        if (c0.size() != c1.size()) return ip.raise(Error::rangecheck), false;
        const Object n = get(ip, f, "N");
        if (!n.isNumber()) return ip.raise(Error::typecheck), false;
        const double x = std::pow(t, n.number());
        out->resize(c0.size());
        for (size_t i = 0; i < c0.size(); ++i) (*out)[i] = c0[i] + x * (c1[i] - c0[i]);
        return clampRange(f, out);
      }
      // Stitching: k functions need k - 1 Bounds and 2k Encode numbers; an empty Functions array
      // raises rangecheck.
      case 3: {
        const Object fs = get(ip, f, "Functions");
        std::vector<double> bounds, encode;
        if (!fs.isArrayLike()) return ip.raise(Error::typecheck), false;
        if (!numbers(ip, get(ip, f, "Bounds"), &bounds) || !numbers(ip, get(ip, f, "Encode"), &encode)) return false;
        const size_t k = fs.length;
        if (k == 0 || bounds.size() != k - 1 || encode.size() != 2 * k) return ip.raise(Error::rangecheck), false;
        // i counts the Bounds that t has reached, picking the subdomain; Domain [0 1], Bounds
        // [0.5] and t = 0.7 give i = 1, lo = 0.5, hi = 1, and with Encode [0 1 1 0], u = 1 + 0.2 ×
        // (0 − 1) / 0.5 = 0.6.
        size_t i = 0;
        while (i < bounds.size() && t >= bounds[i]) ++i;
        // A subdomain of zero width maps every t to the start of its Encode pair, avoiding the
        // division by zero.
        const double lo = i == 0 ? domain[0] : bounds[i - 1], hi = i == bounds.size() ? domain[1] : bounds[i];
        const double u =
            hi > lo ? encode[2 * i] + (t - lo) * (encode[2 * i + 1] - encode[2 * i]) / (hi - lo) : encode[2 * i];
        if (!eval(element(ip, fs, uint32_t(i)), u, out, depth + 1)) return false;
        return clampRange(f, out);
      }
      // Sampled: each Size entry gives the samples along one input dimension, and the number of
      // outputs n is half the length of Range, so a trailing odd Range number is ignored.
      case 0: {
        std::vector<double> size, range, encode, decode;
        if (!numbers(ip, get(ip, f, "Size"), &size, 1) || !numbers(ip, get(ip, f, "Range"), &range, 2)) return false;
        const Object bps = get(ip, f, "BitsPerSample"), source = get(ip, f, "DataSource");
        if (bps.type() != core::kIntType) return ip.raise(Error::typecheck), false;
        const int bits = bps.integer();
        if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 12 && bits != 16 && bits != 24 && bits != 32)
          return ip.raise(Error::rangecheck), false;
        if (source.type() != core::kStringType) return ip.raise(Error::typecheck), false;
        const size_t n = range.size() / 2;
        for (double mk : size)
          if (!(mk >= 1 && mk <= 65536)) return ip.raise(Error::rangecheck), false;
        // Default Encode maps each dimension's Domain onto 0 .. Size − 1; a given Encode replaces
        // it entirely, and Decode defaults to Range.
        for (double mk : size) encode.insert(encode.end(), {0.0, mk - 1});
        decode = range;
        if (get(ip, f, "Encode").type() != core::kNullType &&
            !numbers(ip, get(ip, f, "Encode"), &encode, uint32_t(2 * size.size())))
          return false;
        if (get(ip, f, "Decode").type() != core::kNullType && !numbers(ip, get(ip, f, "Decode"), &decode, 2 * n))
          return false;
        // The nearest sample, in every dimension the Size names (inputs
        // beyond those given take the Domain's start).
        if (domain.size() < 2 * size.size()) return ip.raise(Error::rangecheck), false;
        // Multilinear interpolation between the samples around the point
        // (in the first four dimensions; further ones take the nearest).
        uint64_t index = 0, stride = 1, samples = 1;
        // Up to four dimensions are interpolated; these hold the index step and the fractional
        // position of each one, and corners counts them.
        uint64_t strides[4] = {};
        double fractions[4] = {};
        int corners = 0;
        // The first dimension varies fastest in the sample order, so stride is the product of the
        // earlier Size entries and index is the flat number of the lower-corner sample.
        for (size_t k = 0; k < size.size(); ++k) {
          const double mk = size[k], lo = domain[2 * k], hi = domain[2 * k + 1];
          samples *= uint64_t(mk);
          // Total sample count is capped at 2^28 before any byte is read, so a huge Size raises
          // limitcheck instead of asking for an enormous DataSource.
          if (samples > (uint64_t(1) << 28)) return ip.raise(Error::limitcheck), false;
          // Inputs beyond those passed in take the dimension's Domain start.
          const double x = std::clamp(k < size_t(inputs) ? in[k] : lo, std::min(lo, hi), std::max(lo, hi));
          const double e =
              encode[2 * k] + (x - lo) * (encode[2 * k + 1] - encode[2 * k]) / (hi - lo != 0 ? hi - lo : 1e-12);
          const double ec = std::clamp(e, 0.0, mk - 1);
          if (k < 4 && mk > 1) {
            // The base is kept at most Size − 2 so that base + 1 is always a valid sample; with
            // Size 5 and ec = 4, base is 3 and the fraction is 1.
            const double base = std::min(std::floor(ec), mk - 2);
            index += stride * uint64_t(base);
            fractions[corners] = ec - base;
            strides[corners++] = stride;
          } else {
            index += stride * uint64_t(std::lround(ec));
          }
          stride *= uint64_t(mk);
        }
        // Bytes the samples occupy, with no padding between them: 4 samples of 3 outputs at 12
        // bits need 144 bits, which is 18 bytes.
        const uint64_t need = (samples * n * uint64_t(bits) + 7) / 8;
        if (source.length < need || !ip.mem.valid(source.value, source.length))
          return ip.raise(Error::rangecheck), false;
        const uint8_t* bytes = ip.mem.bytes(source.value, source.length);
        out->assign(n, 0.0);
        const double maximum = std::ldexp(1.0, bits) - 1.0;
        // Visits the 2^corners neighbours of the point, weighting each by the product of fraction
        // or 1 − fraction per dimension; corners that carry zero weight are skipped without
        // reading their samples.
        for (int corner = 0; corner < 1 << corners; ++corner) {
          uint64_t at0 = index;
          double weight = 1;
          for (int k = 0; k < corners; ++k) {
            const bool up = (corner >> k) & 1;
            at0 += up ? strides[k] : 0;
            weight *= up ? fractions[k] : 1 - fractions[k];
          }
          if (weight == 0) continue;
          for (size_t j = 0; j < n; ++j) {
            // Samples are packed most significant bit first, output j of sample s beginning at bit
            // (s × n + j) × bits.
            const uint64_t bit = (at0 * n + j) * uint64_t(bits);
            uint64_t v = 0;
            for (int b = 0; b < bits; ++b) {
              const uint64_t at = bit + uint64_t(b);
              v = v << 1 | ((bytes[at / 8] >> (7 - at % 8)) & 1u);
            }
            (*out)[j] += weight * (decode[2 * j] + double(v) * (decode[2 * j + 1] - decode[2 * j]) / maximum);
          }
        }
        return clampRange(f, out);
      }
      default: return ip.raise(Error::rangecheck), false;
    }
  }

  // Clamps each output that has a Range pair and leaves any further outputs as they are; with no
  // Range the outputs pass unchanged.
  bool clampRange(const Object& f, std::vector<double>* out) {
    const Object r = get(ip, f, "Range");
    if (r.type() == core::kNullType) return true;
    std::vector<double> range;
    if (!numbers(ip, r, &range)) return false;
    for (size_t i = 0; i < out->size() && 2 * i + 1 < range.size(); ++i)
      (*out)[i] = std::clamp((*out)[i], range[2 * i], range[2 * i + 1]);
    return true;
  }
};

}  // namespace graphics::shading
