// The image operators of language level 2: colorimage, and image and
// imagemask with an image dictionary (ImageType 1) in every colour space.
//
// A DeviceGray image of the plain decoding goes to the renderers as it is.
// Any other image (other spaces and decodings, several components, 12 or
// 16 bits, several data sources) is turned row by row into 8-bit grays on
// the way, so that it paints exactly as the gray image of the same levels,
// through the same fast paths; an image of one component of at most 8 bits
// does so through a table of the gray of each sample value.
#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/dict.h"
#include "core/packed.h"
#include "graphics/colour_space.h"
#include "graphics/image.h"
#include "graphics/image_source.h"
#include "graphics/matrix.h"
#include "graphics/operands.h"
#include "graphics/ops_level2.h"

namespace graphics {

using core::Error;
using core::Interp;
using core::Object;

namespace {

constexpr int kMaxSources = kMaxColourComponents;

// Packed arrays are decoded through core; plain arrays hold objects of 8 bytes each, starting at
// array.value.
Object element(const Interp& ip, const Object& array, uint32_t i) {
  if (array.type() == core::kPackedType)
    return core::decodePacked(ip, core::packedElementAddr(ip, array, i), array.level());
  return ip.mem.loadObject(array.value + 8 * i);
}

bool validBits(int bits) { return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 12 || bits == 16; }

// NaN fails the less-than test and so gives limitcheck, as 2^31 and above do. Fractions are
// truncated, so 10.7 reads as 10.
bool readSize(Interp& ip, const Object& o, int32_t* out) {
  if (!o.isNumber()) return ip.raise(Error::typecheck), false;
  const double v = o.number();
  if (v < 0.0) return ip.raise(Error::rangecheck), false;
  if (!(v < 2147483648.0)) return ip.raise(Error::limitcheck), false;
  *out = int32_t(v);
  return true;
}

// A data source is a file, a string or an executable array (a procedure).
bool isSource(const Object& o) {
  return o.type() == core::kFileType || o.type() == core::kStringType || (o.isArrayLike() && o.execBit());
}

// Everything an image of level 2 is described by.
struct ImageLayout {
  int32_t width = 0, height = 0;
  int bits = 8;
  Matrix matrix;
  ColourSpace space;
  int components = 1;
  std::array<float, 2 * kMaxColourComponents> decode{};
  std::vector<Object> sources;  // one, or one per component
  bool mask = false;
  bool polarity = true;
};

// Reads and checks the image dictionary's entries.
bool readImageDict(Interp& ip, const Object& d, bool mask, ImageLayout* layout) {
  if (!d.readable()) return ip.raise(Error::invalidaccess), false;
  const Object type = core::dictGet(ip, d, "ImageType");
  // A missing ImageType is a rangecheck; any other non-integer is a typecheck.
  if (type.type() != core::kIntType)
    return ip.raise(type.type() == core::kNullType ? Error::rangecheck : Error::typecheck), false;
  if (type.integer() != 1) return ip.raise(Error::rangecheck), false;
  // need raises rangecheck for a missing key but still returns the null. The lookups all run, and
  // the failure is checked once after them.
  auto need = [&](const char* key) {
    const Object o = core::dictGet(ip, d, key);
    if (o.type() == core::kNullType) ip.raise(Error::rangecheck);
    return o;
  };
  const Object width = need("Width"), height = need("Height"), matrix = need("ImageMatrix");
  const Object given = core::dictGet(ip, d, "BitsPerComponent");
  // For imagemask a missing BitsPerComponent defaults to 1; image requires it.
  const Object source = need("DataSource"),
               bits = mask && given.type() == core::kNullType ? core::makeInt(1) : need("BitsPerComponent");
  const Object decode = need("Decode");
  if (ip.failed()) return false;
  if (!readSize(ip, width, &layout->width) || !readSize(ip, height, &layout->height)) return false;
  if (!readMatrix(ip, matrix, &layout->matrix)) return false;
  if (bits.type() != core::kIntType) return ip.raise(Error::typecheck), false;
  if (!validBits(bits.integer()) || (mask && bits.integer() != 1)) return ip.raise(Error::rangecheck), false;
  layout->bits = bits.integer();
  layout->mask = mask;
  // An imagemask always has one component; an image takes its count from the colour space set by
  // the caller.
  if (mask)
    layout->components = 1;
  else
    layout->components = layout->space.components;
  if (layout->components < 1) return ip.raise(Error::rangecheck), false;
  if (!decode.isArrayLike()) return ip.raise(Error::typecheck), false;
  // Decode needs two numbers per component: six for an RGB image.
  if (int(decode.length) != 2 * layout->components) return ip.raise(Error::rangecheck), false;
  for (int i = 0; i < 2 * layout->components; ++i) {
    const Object e = element(ip, decode, uint32_t(i));
    if (!e.isNumber()) return ip.raise(Error::typecheck), false;
    layout->decode[size_t(i)] = float(e.number());
  }
  // Decode [1 0] gives polarity true and [0 1] gives false.
  if (mask) layout->polarity = layout->decode[0] > layout->decode[1];
  const Object multi = core::dictGet(ip, d, "MultipleDataSources");
  // MultipleDataSources is honoured only with more than one component. Otherwise DataSource is
  // taken as a single source, even when the flag is true.
  if (multi.type() == core::kBoolType && multi.value != 0 && layout->components > 1) {
    if (!source.isArrayLike()) return ip.raise(Error::typecheck), false;
    if (int(source.length) != layout->components) return ip.raise(Error::rangecheck), false;
    for (int i = 0; i < layout->components; ++i) {
      const Object s = element(ip, source, uint32_t(i));
      if (!isSource(s)) return ip.raise(Error::typecheck), false;
      layout->sources.push_back(s);
    }
  } else {
    if (!isSource(source)) return ip.raise(Error::typecheck), false;
    layout->sources.push_back(source);
  }
  for (const Object& s : layout->sources)
    if (s.type() == core::kFileType && !s.readable()) return ip.raise(Error::invalidaccess), false;
  // A matrix is refused when any entry of its inverse comes out as kOverflow.
  const Matrix inverse = invert(layout->matrix);
  for (float v : {inverse.a, inverse.b, inverse.c, inverse.d, inverse.tx, inverse.ty})
    if (v == kOverflow) return ip.raise(Error::undefinedresult), false;
  return true;
}

// Turns rows of any image into rows of 8-bit grays.
class GrayRows : public RowProducer {
 public:
  GrayRows(Interp& ip, const ImageLayout& layout) : ip_(ip), layout_(layout) {
    // A single source interleaves all components; each of several sources carries one.
    const int perSource = layout.sources.size() == 1 ? layout.components : 1;
    for (const Object& s : layout.sources) {
      readers_.push_back(std::make_unique<SampleReader>(ip, s, 8));
      // Row bytes round up to whole bytes: width 5 with 3 components at 4 bits is 60 bits, so 8
      // bytes.
      rowBytes_.push_back(size_t((uint64_t(layout.width) * uint64_t(perSource) * uint64_t(layout.bits) + 7) / 8));
      // Reading from a file is capped at one full image's bytes per source.
      readers_.back()->limitFileBytes(rowBytes_.back() * uint64_t(layout.height));
    }
    raw_.resize(layout.sources.size());
    out_.resize(size_t(layout.width));
    // scale_ maps 0..maximum onto the Decode range: at 4 bits with Decode [0 1] each step is 1/15.
    const int maximum = (1 << layout.bits) - 1;
    for (int c = 0; c < layout.components; ++c) {
      scale_[size_t(c)] = (layout.decode[size_t(2 * c + 1)] - layout.decode[size_t(2 * c)]) / float(maximum);
    }
  }

  // One component of at most 8 bits: the gray of every sample value,
  // worked out once. False when the colour space failed.
  bool prepareLookup() {
    // Only one component of at most 8 bits gets a table; any other layout returns true and
    // converts per pixel.
    if (layout_.components != 1 || layout_.bits > 8) return true;
    // The key passed is v, the same key the per-pixel path builds for one component, so both share
    // one cache.
    for (int v = 0; v < (1 << layout_.bits); ++v) {
      const float c = layout_.decode[0] + float(v) * scale_[0];
      if (!grayOf(&c, uint64_t(v), &lookup_[size_t(v)])) return false;
    }
    useLookup_ = true;
    return true;
  }

  bool next(const uint8_t** data, uint32_t* length) override {
    // Once a row is short or a conversion has failed, no more rows are produced.
    if (failed_ || rows_ >= layout_.height) return false;
    for (size_t s = 0; s < readers_.size(); ++s) {
      raw_[s].resize(rowBytes_[s]);
      size_t got = 0;
      // nextBytes may return fewer bytes than asked, so it is called again; 0 means no more data.
      while (got < rowBytes_[s]) {
        const uint32_t n = readers_[s]->nextBytes(raw_[s].data() + got, uint32_t(rowBytes_[s] - got));
        if (n == 0) break;
        got += n;
      }
      // A short row ends the image. It is a failure only when the reader itself failed, so data
      // that simply runs out just stops the image.
      if (got < rowBytes_[s]) {
        if (readers_[s]->failed()) {
          failed_ = true;
          result_ = readers_[s]->handlerResult();
        }
        return false;
      }
    }
    ++rows_;
    const int n = layout_.components;
    float comps[kMaxColourComponents];
    if (useLookup_) {
      for (int32_t x = 0; x < layout_.width; ++x) out_[size_t(x)] = lookup_[sample(x, 0)];
      *data = out_.data();
      *length = uint32_t(out_.size());
      return true;
    }
    for (int32_t x = 0; x < layout_.width; ++x) {
      uint64_t key = 0;
      for (int c = 0; c < n; ++c) {
        const uint32_t v = sample(x, c);
        // The components are combined into the cache key in base 65537.
        key = key * 65537u + v;
        comps[c] = layout_.decode[size_t(2 * c)] + float(v) * scale_[size_t(c)];
      }
      uint8_t gray;
      // grayOf has already recorded the failure and its handler result.
      if (!grayOf(comps, key, &gray)) return false;
      out_[size_t(x)] = gray;
    }
    *data = out_.data();
    *length = uint32_t(out_.size());
    return true;
  }
  bool failed() const override { return failed_; }
  int handlerResult() const override { return result_; }

 private:
  // Sample of column x, component c, from the row read.
  uint32_t sample(int32_t x, int c) const {
    // Interleaved data indexes sample x*components+c in the one row; separate sources index x in
    // the row of source c.
    const bool interleaved = readers_.size() == 1;
    const std::vector<uint8_t>& row = raw_[interleaved ? 0 : size_t(c)];
    const uint64_t index = interleaved ? uint64_t(x) * uint64_t(layout_.components) + uint64_t(c) : uint64_t(x);
    const int bits = layout_.bits;
    if (bits == 8) return row[size_t(index)];
    if (bits == 16) return uint32_t(row[size_t(2 * index)]) << 8 | row[size_t(2 * index + 1)];
    const uint64_t bit = index * uint64_t(bits);
    // An even-numbered 12-bit sample starts on a byte boundary and takes the top 12 bits of two
    // bytes; an odd one takes the low 12. From bytes AB CD EF this gives ABC, then DEF. A byte
    // past the row's end reads as 0.
    if (bits == 12) {
      const size_t at = size_t(bit / 8);
      const uint32_t two = uint32_t(row[at]) << 8 | (at + 1 < row.size() ? row[at + 1] : 0);
      return bit % 8 == 0 ? two >> 4 : two & 0xFFF;
    }
    // Samples of 1, 2 or 4 bits are taken leftmost first: at 2 bits, sample 1 starts at bit 2 and
    // is shifted right by 4.
    return (row[size_t(bit / 8)] >> (8 - bits - int(bit % 8))) & ((1u << bits) - 1u);
  }

  bool grayOf(const float* comps, uint64_t key, uint8_t* out) {
    // Only colours of at most four components are cached.
    const bool cacheable = layout_.components <= 4;
    if (cacheable) {
      auto it = cache_.find(key);
      if (it != cache_.end()) return *out = it->second, true;
    }
    float gray = 0.0f;
    int result = 0;
    if (!colourToGray(ip_, layout_.space, comps, &gray, &result)) {
      failed_ = true;
      result_ = result;
      return false;
    }
    *out = uint8_t(std::lround(gray * 255.0f));
    if (cacheable) {
      // The whole cache is dropped at 65536 entries, which bounds its size.
      if (cache_.size() >= 65536) cache_.clear();
      cache_.emplace(key, *out);
    }
    return true;
  }

  Interp& ip_;
  const ImageLayout& layout_;
  std::vector<std::unique_ptr<SampleReader>> readers_;
  std::vector<size_t> rowBytes_;
  std::vector<std::vector<uint8_t>> raw_;
  std::vector<uint8_t> out_;
  std::array<float, kMaxColourComponents> scale_{};
  std::unordered_map<uint64_t, uint8_t> cache_;
  std::array<uint8_t, 256> lookup_{};
  bool useLookup_ = false;
  int32_t rows_ = 0;
  bool failed_ = false;
  int result_ = 0;
};

// Paints an image described by layout (its operands already popped).
int paintSpec(Interp& ip, Graphics& g, const ImageLayout& layout) {
  ImageParams p;
  p.width = layout.width;
  p.height = layout.height;
  p.matrix = layout.matrix;
  p.mask = layout.mask;
  p.polarity = layout.polarity;
  // An imagemask paints its 1-bit source directly.
  if (layout.mask) {
    p.bits = 1;
    p.proc = layout.sources[0];
    return paintImage(ip, g, p, pageTarget(g));
  }
  // A gray image of the plain decoding goes to the renderers as it is; any
  // other image as rows of 8-bit grays.
  if (layout.space.family == ColourFamily::deviceGray && layout.bits <= 8 && layout.decode[0] == 0.0f &&
      layout.decode[1] == 1.0f && layout.sources.size() == 1) {
    p.bits = layout.bits;
    p.proc = layout.sources[0];
    return paintImage(ip, g, p, pageTarget(g));
  }
  // rows lives on this frame across paintImage, which reads it through p.producer in place of a
  // procedure.
  GrayRows rows(ip, layout);
  // A colour space failure while building the table ends the image with its handler result.
  if (!rows.prepareLookup()) return rows.handlerResult();
  p.bits = 8;
  p.proc = core::makeNull();
  p.producer = &rows;
  return paintImage(ip, g, p, pageTarget(g));
}

ColourSpace currentSpaceOf(Interp& ip, const GState& gs) {
  ColourSpace cs;
  // The stored colour space is used when it parses. Otherwise ip.error is cleared, so a parse
  // failure raises nothing, and the family and count kept in the state are used, with zero
  // components for pattern.
  if (gs.colourSpace.type() != core::kNullType && parseColourSpace(ip, gs.colourSpace, &cs)) return cs;
  ip.error = Error::none;
  cs.family = ColourFamily(gs.colourFamily);
  cs.components = gs.colourCount;
  if (cs.family == ColourFamily::pattern) cs.components = 0;
  return cs;
}

int dictImage(Interp& ip, bool mask) {
  Graphics* g = need(ip);
  if (!g) return 0;
  ImageLayout layout;
  if (!mask) {
    layout.space = currentSpaceOf(ip, g->gs());
    // Image samples cannot be painted in a pattern colour space.
    if (layout.space.family == ColourFamily::pattern) return ip.raise(Error::rangecheck), 0;
  }
  // The dictionary is popped only after it reads correctly, so on an error it stays on the stack.
  if (!readImageDict(ip, ip.ostack.top(), mask, &layout)) return 0;
  ip.ostack.pop();
  return paintSpec(ip, *g, layout);
}

}  // namespace

// The dictionary form, or the five operands of Level 1 (whose data source
// may also be a string here).
int op_image2(Interp& ip, int count) { return count == 1 ? dictImage(ip, false) : op_image(ip, count); }
// Count 1 selects the dictionary form; any other count goes to the Level 1 operator.
int op_imagemask2(Interp& ip, int count) { return count == 1 ? dictImage(ip, true) : op_imagemask(ip, count); }

// width height bits matrix source... multi ncomp colorimage
int op_colorimage(Interp& ip, int) {
  Graphics* g = need(ip);
  if (!g) return 0;
  if (ip.ostack.depth < 2) return ip.raise(Error::stackunderflow), 0;
  const Object ncomp = ip.ostack.top(0), multi = ip.ostack.top(1);
  // The operands from the top are ncomp, multi, the sources, matrix, bits, height and width.
  if (ncomp.type() != core::kIntType || multi.type() != core::kBoolType) return ip.raise(Error::typecheck), 0;
  const int n = ncomp.integer();
  if (n != 1 && n != 3 && n != 4) return ip.raise(Error::rangecheck), 0;
  // With multi false one source carries all n components interleaved.
  const int sources = multi.value != 0 ? n : 1;
  if (ip.ostack.depth < 6 + sources - 1) return ip.raise(Error::stackunderflow), 0;
  ImageLayout layout;
  layout.components = n;
  layout.space.family = n == 1 ? ColourFamily::deviceGray : n == 3 ? ColourFamily::deviceRGB : ColourFamily::deviceCMYK;
  layout.space.components = n;
  for (int i = 0; i < sources; ++i) {
    // Sources are taken deepest first: with 3 sources, source 0 is top(4) and source 2 is top(2).
    const Object s = ip.ostack.top(2 + sources - 1 - i);
    if (!isSource(s)) return ip.raise(Error::typecheck), 0;
    if (s.type() == core::kFileType && !s.readable()) return ip.raise(Error::invalidaccess), 0;
    layout.sources.push_back(s);
  }
  // at is the matrix's depth, just below the sources.
  const int at = 2 + sources;
  if (!ip.ostack.top(at).isArrayLike()) return ip.raise(Error::typecheck), 0;
  if (!readMatrix(ip, ip.ostack.top(at), &layout.matrix)) return 0;
  const Object bits = ip.ostack.top(at + 1);
  if (!bits.isNumber()) return ip.raise(Error::typecheck), 0;
  const double b = bits.number();
  // Bits may be any number equal to 1, 2, 4, 8 or 12. 16 is not accepted here, unlike in the
  // dictionary form.
  if (b != 1.0 && b != 2.0 && b != 4.0 && b != 8.0 && b != 12.0) return ip.raise(Error::rangecheck), 0;
  layout.bits = int(b);
  if (!readSize(ip, ip.ostack.top(at + 2), &layout.height) || !readSize(ip, ip.ostack.top(at + 3), &layout.width))
    return 0;
  const Matrix inverse = invert(layout.matrix);
  for (float v : {inverse.a, inverse.b, inverse.c, inverse.d, inverse.tx, inverse.ty})
    if (v == kOverflow) return ip.raise(Error::undefinedresult), 0;
  // colorimage always decodes each component over [0 1].
  for (int c = 0; c < n; ++c) {
    layout.decode[size_t(2 * c)] = 0.0f;
    layout.decode[size_t(2 * c + 1)] = 1.0f;
  }
  ip.ostack.pop(at + 4);
  // The operands are popped first, so an empty image still consumes them and paints nothing.
  if (layout.width == 0 || layout.height == 0) return 0;
  return paintSpec(ip, *g, layout);
}

}  // namespace graphics
