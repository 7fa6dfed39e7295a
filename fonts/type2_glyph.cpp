// FontType 2 glyphs: a Type 2 charstring program made from the font's
// dictionaries, and the sink that turns its outline into the cache-device
// set-up, the hints and the glyph path.
#include <vector>

#include "fonts/char_build.h"
#include "fonts/encodings.h"
#include "fonts/font_util.h"
#include "fonts/show.h"
#include "fonts/type1.h"
#include "fonts/type1_hints.h"
#include "fonts/type2.h"
#include "fonts/type2_charstring.h"
#include "graphics/gstate.h"

namespace fonts::type2 {

using core::Error;
using core::Interp;
using core::Object;

namespace {

cff::Bytes bytesOf(const Interp& ip, const Object& s) {
  // A value that is no string gives empty bytes.
  if (s.type() != core::kStringType) return {};
  return cff::Bytes(ip.mem.bytes(s.value, s.length), s.length);
}

// The strings of an array as an INDEX (entries that are no strings are empty).
cff::Index indexOf(Interp& ip, const std::optional<Object>& a) {
  cff::Index out;
  if (!a || !a->isArrayLike()) return out;
  out.items.reserve(a->length);
  // Entries that are no strings become empty, so calling one runs off its end and carries on as if
  // it had returned.
  for (uint32_t i = 0; i < a->length; ++i) out.items.push_back(bytesOf(ip, elementAt(ip, *a, i)));
  return out;
}

class GlyphSink : public Sink {
 public:
  GlyphSink(Interp& ip, const Type1Params& p) : ip_(ip), p_(p) {}

  bool failed = false;

  void width(double w) override {
    ShowBuild* b = fontStateOf(ip_)->build;
    if (!b) return fail(Error::undefined);
    const auto& box = p_.box;
    // An all-zero FontBBox means no box: setcharwidth is used, and the route and target come from
    // the current build.
    const bool boxed = box[0] || box[1] || box[2] || box[3];
    GlyphRoute route = GlyphRoute::skip;
    GlyphTarget target;
    if (boxed) {
      if (!setCacheDevice(ip_, w, 0, box[0], box[1], box[2], box[3], &route, &target)) return fail(Error::none);
    } else {
      if (!setCharWidthOp(ip_, w, 0)) return fail(Error::none);
      route = b->route;
      target = b->target;
    }
    // On the skip route drawing_ stays false, so stems and path calls are ignored while the
    // charstring is still checked.
    if (route == GlyphRoute::skip) return;
    drawing_ = true;
    fineRes_ = graphics::deviceTraits(ip_).fineRes != 0;
    // Hinting is on only for a boxed font on a device that is not fine-resolution.
    hints_.setUp(target.matrix, p_, boxed && !fineRes_);
  }
  // Hint replacement sends the active set again in full, and each accent part starts afresh, so
  // both clear the tables.
  void beginHints() override { hints_.reset(); }
  void nextPart() override { hints_.reset(); }
  void stem(bool vertical, double pos, double size) override {
    if (!drawing_) return;
    vertical ? hints_.vstem(pos, size) : hints_.hstem(pos, size);
  }
  void moveTo(double x, double y) override {
    if (drawing_ && !glyphMoveTo(ip_, hints_.transform(x, y))) fail(Error::none);
  }
  void lineTo(double x, double y) override {
    if (drawing_ && !glyphLineTo(ip_, hints_.transform(x, y))) fail(Error::none);
  }
  void curveTo(double x1, double y1, double x2, double y2, double x3, double y3) override {
    if (drawing_ && !glyphCurveTo(ip_, hints_.transform(x1, y1), hints_.transform(x2, y2), hints_.transform(x3, y3)))
      fail(Error::none);
  }
  void closePath() override {
    if (drawing_ && !glyphClosePath(ip_)) fail(Error::none);
  }

 private:
  // Error::none means the callee has already raised its error, so only the flag is set. Clearing
  // drawing_ stops any further output.
  void fail(Error e) {
    if (e != Error::none && !ip_.failed()) ip_.raise(e);
    failed = true;
    drawing_ = false;
  }

  Interp& ip_;
  const Type1Params& p_;
  type1::Hints hints_;
  bool drawing_ = false, fineRes_ = false;
};

}  // namespace

Error activate(Interp& ip, ActiveFont& font) {
  if (Error e = type1::activate(ip, font); e != Error::none) return e;
  // -1 marks the charstrings as not encrypted.
  font.t1.lenIV = -1;  // Type 2 charstrings are never encrypted
  return Error::none;
}

bool renderGlyph(Interp& ip, ActiveFont& font, const Object& charstring) {
  if (charstring.type() != core::kStringType) return ip.raise(Error::invalidfont), false;
  // The INDEXes are rebuilt from Private for each glyph; they are locals that live until run
  // returns.
  const cff::Index local = indexOf(ip, lookup(ip, font.priv, "Subrs"));
  const cff::Index global = indexOf(ip, lookup(ip, font.priv, "GlobalSubrs"));
  Program p;
  p.charstring = bytesOf(ip, charstring);
  p.localSubrs = &local;
  p.globalSubrs = &global;
  if (auto v = lookup(ip, font.priv, "defaultWidthX"); v && v->isNumber()) p.defaultWidthX = v->number();
  if (auto v = lookup(ip, font.priv, "nominalWidthX"); v && v->isNumber()) p.nominalWidthX = v->number();
  // Accented endchar looks up the base and accent by their standard name in the font's
  // CharStrings.
  p.standardGlyph = [&ip, &font](int code) -> cff::Bytes {
    const auto name = standardEncodingNames()[size_t(code)];
    if (name.empty()) return {};
    auto cs = lookup(ip, font.charStrings, name);
    return cs ? bytesOf(ip, *cs) : cff::Bytes{};
  };
  GlyphSink sink(ip, font.t1);
  const Error e = run(p, sink);
  // A sink failure is checked before the run result. When nothing was raised, it becomes
  // invalidfont.
  if (sink.failed) return ip.failed() ? false : (ip.raise(Error::invalidfont), false);
  if (e != Error::none) return ip.raise(e), false;
  return !ip.failed();
}

}  // namespace fonts::type2
