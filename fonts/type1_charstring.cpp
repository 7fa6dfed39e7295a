// The charstring interpreter: decryption, the number and command bytes,
// subroutines, flex and hint replacement through the other subroutines,
// seac, and the glyph path handed to the character machinery.
#include <algorithm>
#include <cmath>
#include <vector>

#include "fonts/char_build.h"
#include "fonts/encodings.h"
#include "fonts/font_util.h"
#include "fonts/show.h"
#include "fonts/type1.h"
#include "fonts/type1_hints.h"
#include "graphics/gstate.h"

namespace fonts::type1 {

using core::Error;
using core::Interp;
using core::Object;

namespace {

// Operand stack capacity. A push past it, whether from a number byte or from pop, raises
// stackoverflow instead of growing the stack.
constexpr int kStackSize = 24;
// Nesting bound shared by callsubr and seac parts. Depth starts at 0, and a call that reaches
// depth 11 raises limitcheck.
constexpr int kMaxSubrDepth = 10;
constexpr int kMaxSeacDepth = 1;
constexpr int kMaxSteps = 200000;  // commands per glyph, subroutines included
// Flex keeps exactly seven recorded points. The first is never drawn, points 1–3 and 4–6 become
// the two curves, and fewer than seven fall back to a line.
constexpr int kMaxFlexPoints = 7;
// Cap on ps_, the stack that carries values between callothersubr and pop.
constexpr int kPsStackSize = 24;  // values handed to and back from other subroutines

// going continues the charstring. ended stops the whole glyph, after endchar, seac or a glyph that
// is not drawn. failed means an error was raised.
enum class Status { going, ended, failed };

class Charstring {
 public:
  Charstring(Interp& ip, ActiveFont& font) : ip_(ip), font_(font), p_(font.t1) {}

  // Runs one execution from depth 0, then closes any subpath still open after it stops. A raised
  // error also makes the result false even when the status is not failed.
  bool run(const Object& cs) {
    const Status s = execute(cs, 0);
    if (s == Status::failed) return false;
    closeOpen();
    return !ip_.failed();
  }

 private:
  // Only the first error is kept; later failures just return false.
  bool fail(Error e) {
    if (!ip_.failed()) ip_.raise(e);
    return false;
  }

  // The plaintext bytes of a charstring (after lenIV).
  bool plaintext(const Object& cs, std::vector<uint8_t>& out) {
    if (cs.type() != core::kStringType) return fail(Error::typecheck);
    const uint8_t* src = ip_.mem.bytes(cs.value, cs.length);
    out.assign(src, src + cs.length);
    // A negative lenIV means the charstring is plain. Otherwise it is decrypted from key 4330 and
    // the first lenIV bytes are dropped, so with lenIV 4 a 10-byte string leaves 6 bytes and a
    // 3-byte string leaves none.
    if (p_.lenIV >= 0) {
      decrypt(out, kCharstringKey);
      const size_t skip = std::min<size_t>(size_t(p_.lenIV), out.size());
      out.erase(out.begin(), out.begin() + ptrdiff_t(skip));
    }
    return true;
  }

  // Each level decrypts its own copy of the string. steps_, the stack and the path state are
  // shared, so the step limit covers the glyph together with all its subroutines.
  Status execute(const Object& cs, int depth) {
    if (depth > kMaxSubrDepth) return fail(Error::limitcheck), Status::failed;
    std::vector<uint8_t> bytes;
    if (!plaintext(cs, bytes)) return Status::failed;
    size_t i = 0;
    while (i < bytes.size()) {
      if (++steps_ > kMaxSteps) return fail(Error::limitcheck), Status::failed;
      const int v = bytes[i++];
      if (v >= 32) {
        double num;
        // Byte 139 pushes 0, byte 32 pushes -107 and byte 246 pushes 107.
        if (v <= 246) {
          num = v - 139;
        } else if (v <= 254) {
          if (i >= bytes.size()) return fail(Error::undefinedresult), Status::failed;
          const int w = bytes[i++];
          // Two-byte forms: 250 followed by 255 gives 3*256+255+108 = 1131, and 251 followed by 0
          // gives -108.
          num = v <= 250 ? (v - 247) * 256 + w + 108 : -(v - 251) * 256 - w - 108;
        } else {
          // Byte 255 takes the next four bytes as a big-endian signed 32-bit integer.
          if (i + 4 > bytes.size()) return fail(Error::undefinedresult), Status::failed;
          num = double(int32_t(uint32_t(bytes[i]) << 24 | uint32_t(bytes[i + 1]) << 16 | uint32_t(bytes[i + 2]) << 8 |
                               uint32_t(bytes[i + 3])));
          i += 4;
        }
        if (n_ >= kStackSize) return fail(Error::stackoverflow), Status::failed;
        stack_[n_++] = num;
        continue;
      }
      int cmd = v;
      if (v == 12) {
        if (i >= bytes.size()) return fail(Error::undefinedresult), Status::failed;
        // Escape byte 12 maps its second byte to 100 plus that byte, so 12 6 is seac (106) and 12
        // 16 is callothersubr (116).
        cmd = 100 + bytes[i++];
      }
      const Status s = command(cmd, depth);
      if (s != Status::going) return s;
      // return ends only the current level. Clearing the flag lets the caller carry on after its
      // callsubr.
      if (returned_) {
        returned_ = false;
        return Status::going;
      }
    }
    return Status::going;
  }

  // Operands from the bottom of the stack (the count cut to the arity).
  bool take(int arity, double* out) {
    if (n_ < arity) return fail(Error::stackunderflow);
    for (int k = 0; k < arity; ++k) out[k] = stack_[k];
    return true;
  }

  void emitMove(double x, double y) {
    // Inside flex, moves only advance the current point; othersubr 2 records that point instead.
    if (flexCount_ > 0) return;
    closeOpen();
    // Before hsbw or sbw, or for a glyph routed to skip, path commands change the current point
    // but draw nothing.
    if (!started_) return;
    const graphics::Point d = hints_.transform(x, y);
    glyphMoveTo(ip_, d);
    open_ = true;
  }

  void emitLine(double x, double y) {
    if (!started_) return;
    if (!open_) emitMove(cx_, cy_);
    glyphLineTo(ip_, hints_.transform(x, y));
  }

  void emitCurve(double x1, double y1, double x2, double y2, double x3, double y3) {
    if (!started_) return;
    if (!open_) emitMove(cx_, cy_);
    glyphCurveTo(ip_, hints_.transform(x1, y1), hints_.transform(x2, y2), hints_.transform(x3, y3));
  }

  // Closes only a subpath that was actually emitted; open_ is reset either way.
  void closeOpen() {
    if (open_ && started_) glyphClosePath(ip_);
    open_ = false;
  }

  void moveBy(double dx, double dy) {
    cx_ += dx;
    cy_ += dy;
    emitMove(cx_, cy_);
  }
  void lineBy(double dx, double dy) {
    cx_ += dx;
    cy_ += dy;
    emitLine(cx_, cy_);
  }
  // Each control point is relative to the previous one. From (10,0) with 5 0 5 5 0 5, the points
  // are (15,0), (20,5) and (20,10).
  void curveBy(double dx1, double dy1, double dx2, double dy2, double dx3, double dy3) {
    const double x1 = cx_ + dx1, y1 = cy_ + dy1, x2 = x1 + dx2, y2 = y1 + dy2;
    cx_ = x2 + dx3;
    cy_ = y2 + dy3;
    emitCurve(x1, y1, x2, y2, cx_, cy_);
  }

  // hsbw / sbw: the cache-device set-up and the hint set-up.
  Status sidebearing(double sbx, double sby, double wx, double wy) {
    // Inside a seac, the cache device and the hints are not set up again.
    if (seacDepth_ > 0) {
      // The part of a seac: placed at its own origin plus its side bearing.
      cx_ = seacX_ + sbx;
      cy_ = seacY_ + sby;
      return Status::going;
    }
    ShowBuild* b = fontStateOf(ip_)->build;
    // The build of the show in progress must exist; without it the command raises undefined.
    if (!b) return fail(Error::undefined), Status::failed;
    const auto& box = p_.box;
    // A FontBBox of four zeros counts as no box.
    const bool boxed = box[0] || box[1] || box[2] || box[3];
    GlyphRoute route = GlyphRoute::skip;
    GlyphTarget target;
    if (boxed) {
      if (!setCacheDevice(ip_, wx, wy, box[0], box[1], box[2], box[3], &route, &target)) return Status::failed;
    } else {
      // Without a box: uncached and unhinted.
      if (!setCharWidthOp(ip_, wx, wy)) return Status::failed;
      route = b->route;
      target = b->target;
    }
    // A glyph routed to skip is not drawn, and the charstring stops here with ended.
    if (route == GlyphRoute::skip) return Status::ended;
    started_ = true;
    if (b->metricsSideBearing) sbx = sby = 0;
    cx_ = sbx;
    cy_ = sby;
    hints_.sbx = sbx;
    hints_.sby = sby;
    // The unequal-resolution mode draws unhinted, but for dotsection.
    fineRes_ = graphics::deviceTraits(ip_).fineRes != 0;
    // Hinting is on only when there is a box and the device is outside the fine-resolution mode.
    // The hints get the target matrix and the font parameters.
    hints_.setUp(target.matrix, p_, boxed && !fineRes_);
    // The glyph's own side bearing, kept for placing a seac accent.
    seacSbx_ = sbx;
    seacSby_ = sby;
    return Status::going;
  }

  // A glyph of the standard encoding, for seac.
  bool standardGlyph(double code, Object* out) {
    const int c = int(code);
    // The code is truncated to int. A value outside 0–255, or a code with no standard name, raises
    // undefinedresult.
    if (c < 0 || c > 255 || standardEncodingNames()[size_t(c)].empty()) return fail(Error::undefinedresult);
    auto cs = lookup(ip_, font_.charStrings, standardEncodingNames()[size_t(c)]);
    if (!cs) return fail(Error::undefinedresult);
    if (cs->type() != core::kStringType) return fail(Error::typecheck);
    *out = *cs;
    return true;
  }

  Status seac(double asb, double adx, double ady, double bchar, double achar, int depth) {
    // With kMaxSeacDepth at 1, a seac inside a seac part fails.
    if (seacDepth_ >= kMaxSeacDepth) return fail(Error::undefinedresult), Status::failed;
    Object base, accent;
    if (!standardGlyph(bchar, &base) || !standardGlyph(achar, &accent)) return Status::failed;
    // Both parts must exist even when nothing is drawn. Without a preceding hsbw or sbw, the glyph
    // just ends.
    if (!started_) return Status::ended;
    closeOpen();
    // Hints and the operand stack are cleared before each part, so one part's stems and operands
    // do not leak into the other.
    hints_.reset();
    ++seacDepth_;
    seacX_ = 0;
    seacY_ = 0;
    n_ = 0;
    Status s = execute(base, depth + 1);
    if (s == Status::failed) return --seacDepth_, s;
    closeOpen();
    hints_.reset();
    // The accent's origin: (adx - asb, ady) from the glyph origin, so that
    // its own side bearing puts it where the format places it.
    seacX_ = adx - asb;
    seacY_ = ady;
    cx_ = seacSbx_ + adx;
    cy_ = seacSby_ + ady;
    n_ = 0;
    s = execute(accent, depth + 1);
    --seacDepth_;
    if (s == Status::failed) return s;
    closeOpen();
    // ended stops the outer charstring after the accent, whatever follows the seac.
    return Status::ended;
  }

  Status callOther(int depth) {
    (void)depth;
    // Operands are read as: args k othersubr. The top is the othersubr number and the next is the
    // argument count, which may not exceed the values that remain.
    if (n_ < 2) return fail(Error::stackunderflow), Status::failed;
    const int othersubr = int(stack_[n_ - 1]);
    const int k = int(stack_[n_ - 2]);
    n_ -= 2;
    if (k < 0 || k > n_) return fail(Error::stackunderflow), Status::failed;
    // Example: arguments x y are pushed onto ps_ as y then x, so two pops give back x then y in
    // their original order.
    std::vector<double> args(stack_.begin() + (n_ - k), stack_.begin() + n_);
    n_ -= k;
    // moved counts the values that reached ps_; endFlex and othersubr 3 rely on it.
    int moved = 0;
    for (int a = k - 1; a >= 0; --a) {         // the top argument ends deepest, as the format's pushes leave them
      if (othersubr == 0 && a == 0) continue;  // the flex height is discarded
      ps_.push_back(args[size_t(a)]);
      ++moved;
    }
    // Arguments nobody pops (counter hints) are dropped once the stack is full.
    if (ps_.size() > size_t(kPsStackSize)) ps_.erase(ps_.begin(), ps_.end() - kPsStackSize);
    switch (othersubr) {
      case 1:
        // Starting flex counts one level and forgets earlier points. The start point is kept for
        // the flatness test.
        ++flexCount_;
        flex_.clear();
        flexStartX_ = cx_;
        flexStartY_ = cy_;
        break;
      case 2:
        // Each othersubr 2 records the current point set by the preceding moves; points past seven
        // are ignored.
        if (flex_.size() < size_t(kMaxFlexPoints)) flex_.push_back({cx_, cy_});
        break;
      case 0:
        // Ending flex leaves the move-suppressing mode before anything is drawn.
        if (flexCount_ > 0) --flexCount_;
        return endFlex(moved);
      case 3:
        // With one argument, the hints are reset and that argument stays on ps_ for the pop that
        // follows. Otherwise the pushed arguments are replaced by a single 3.
        if (k == 1) {
          hints_.reset();
        } else {
          for (int a = 0; a < moved; ++a) ps_.pop_back();
          ps_.push_back(3);
        }
        break;
      default: break;  // the arguments stay for the pops that follow
    }
    return Status::going;
  }

  // f[3] is the joint and f[6] the end. The flat test applies only when the two values left by
  // othersubr 0 equal the end point, in either order, and start and end share a y or an x. The
  // joint is then compared in device space with its projection on that line. Example: start (0,0),
  // end (100,0) and joint (50,1) at scale 0.5 are 0.5 units apart, under 2, so a line is drawn.
  Status endFlex(int moved) {
    if (flex_.size() < size_t(kMaxFlexPoints)) {
      // Too few points: draw a line to the end point.
      if (!flex_.empty()) {
        // With too few points, the end is the last recorded point, or the current point if none
        // was recorded.
        cx_ = flex_.back().first;
        cy_ = flex_.back().second;
      }
      emitLine(cx_, cy_);
      return Status::going;
    }
    const auto& f = flex_;
    const double ex = f[6].first, ey = f[6].second, jx = f[3].first, jy = f[3].second;
    bool flat = false;
    if (moved == 2 && ps_.size() >= 2) {
      const double px = ps_[ps_.size() - 1], py = ps_[ps_.size() - 2];
      if ((px == ex && py == ey) || (py == ex && px == ey)) {
        double projX, projY;
        bool aligned = true;
        if (flexStartY_ == ey) {
          projX = jx, projY = ey;
        } else if (flexStartX_ == ex) {
          projX = ex, projY = jy;
        } else {
          aligned = false;
          projX = projY = 0;
        }
        if (aligned) {
          const graphics::Point a = hints_.transform(jx, jy), b = hints_.transform(projX, projY);
          flat = std::fabs(a.x - b.x) + std::fabs(a.y - b.y) < 2.0;
        }
      }
    }
    // The current point ends at the flex end point whether a line or curves are drawn.
    cx_ = ex;
    cy_ = ey;
    if (flat) {
      emitLine(ex, ey);
    } else {
      emitCurve(f[1].first, f[1].second, f[2].first, f[2].second, jx, jy);
      emitCurve(f[4].first, f[4].second, f[5].first, f[5].second, ex, ey);
    }
    return Status::going;
  }

  Status command(int cmd, int depth) {
    double a[6];
    // Most commands consume the whole stack. callsubr, return, div, callothersubr and pop leave
    // the rest in place.
    auto clear = [&] { n_ = 0; };
    switch (cmd) {
      case 1:  // hstem
        if (!take(2, a)) return Status::failed;
        hints_.hstem(a[0], a[1]);
        clear();
        return Status::going;
      case 3:  // vstem
        if (!take(2, a)) return Status::failed;
        hints_.vstem(a[0], a[1]);
        clear();
        return Status::going;
      case 4:  // vmoveto
        if (!take(1, a)) return Status::failed;
        clear();
        moveBy(0, a[0]);
        return Status::going;
      case 5:  // rlineto
        if (!take(2, a)) return Status::failed;
        clear();
        lineBy(a[0], a[1]);
        return Status::going;
      case 6:  // hlineto
        if (!take(1, a)) return Status::failed;
        clear();
        lineBy(a[0], 0);
        return Status::going;
      case 7:  // vlineto
        if (!take(1, a)) return Status::failed;
        clear();
        lineBy(0, a[0]);
        return Status::going;
      case 8:  // rrcurveto
        if (!take(6, a)) return Status::failed;
        clear();
        curveBy(a[0], a[1], a[2], a[3], a[4], a[5]);
        return Status::going;
      case 9:  // closepath
        clear();
        closeOpen();
        return Status::going;
      case 10: {  // callsubr
        if (n_ < 1) return fail(Error::stackunderflow), Status::failed;
        // Only the index is popped, and the values below it stay for the subroutine. A fractional
        // index is truncated by the cast.
        const double index = stack_[--n_];
        const Object subrs = p_.subrs;
        if (!subrs.isArrayLike() || index < 0 || index >= subrs.length)
          return fail(Error::undefinedresult), Status::failed;
        const Object s = elementAt(ip_, subrs, uint32_t(index));
        if (s.type() != core::kStringType) return fail(Error::undefinedresult), Status::failed;
        // The subroutine's status passes up, so an endchar inside it ends the glyph.
        const Status st = execute(s, depth + 1);
        return st;
      }
      case 11:  // return
        returned_ = true;
        return Status::going;
      case 13:  // hsbw
        if (!take(2, a)) return Status::failed;
        clear();
        // hsbw is sbw with both vertical values zero.
        return sidebearing(a[0], 0, a[1], 0);
      case 14:  // endchar
        clear();
        closeOpen();
        return Status::ended;
      case 15:
      case 16:
      // Commands 15, 16 and 17 are accepted and ignored, with the stack cleared.
      case 17: clear(); return Status::going;
      case 21:  // rmoveto
        if (!take(2, a)) return Status::failed;
        clear();
        moveBy(a[0], a[1]);
        return Status::going;
      case 22:  // hmoveto
        if (!take(1, a)) return Status::failed;
        clear();
        moveBy(a[0], 0);
        return Status::going;
      case 30:  // vhcurveto
        if (!take(4, a)) return Status::failed;
        clear();
        curveBy(0, a[0], a[1], a[2], a[3], 0);
        return Status::going;
      case 31:  // hvcurveto
        if (!take(4, a)) return Status::failed;
        clear();
        curveBy(a[0], 0, a[1], a[2], 0, a[3]);
        return Status::going;
      case 100:  // dotsection
        clear();
        // dotsection switches hinting only in the fine-resolution mode, where hinting starts off.
        if (fineRes_) hints_.toggleHinting();
        return Status::going;
      case 101:  // vstem3
        if (!take(6, a)) return Status::failed;
        clear();
        hints_.vstem3(a);
        return Status::going;
      case 102:  // hstem3
        if (!take(6, a)) return Status::failed;
        clear();
        hints_.hstem3(a);
        return Status::going;
      case 106:  // seac
        if (!take(5, a)) return Status::failed;
        clear();
        return seac(a[0], a[1], a[2], a[3], a[4], depth);
      case 107:  // sbw
        if (!take(4, a)) return Status::failed;
        clear();
        return sidebearing(a[0], a[1], a[2], a[3]);
      case 112: {  // div: the top two, as the format has it
        // Example: 10 4 div replaces both values with 2.5; values below them stay.
        if (n_ < 2) return fail(Error::stackunderflow), Status::failed;
        const double den = stack_[n_ - 1], num = stack_[n_ - 2];
        if (den == 0) return fail(Error::undefinedresult), Status::failed;
        n_ -= 2;
        stack_[n_++] = num / den;
        return Status::going;
      }
      case 116:  // callothersubr
        return callOther(depth);
      case 117:  // pop
        if (ps_.empty()) return fail(Error::stackunderflow), Status::failed;
        if (n_ >= kStackSize) return fail(Error::stackoverflow), Status::failed;
        // pop moves the top of ps_ onto the operand stack.
        stack_[n_++] = ps_.back();
        ps_.pop_back();
        return Status::going;
      case 133:  // setcurrentpoint
        if (!take(2, a)) return Status::failed;
        clear();
        // setcurrentpoint moves the current point without emitting a move.
        cx_ = a[0];
        cy_ = a[1];
        return Status::going;
      // Any other command byte fails with undefinedresult.
      default: return fail(Error::undefinedresult), Status::failed;
    }
  }

  Interp& ip_;
  ActiveFont& font_;
  const Type1Params& p_;
  // Operands are held bottom-first, and n_ is their count.
  std::array<double, kStackSize> stack_{};
  int n_ = 0;
  std::vector<double> ps_;
  double cx_ = 0, cy_ = 0;
  // started_ means sidebearing set up drawing, open_ means a subpath was emitted and not yet
  // closed, and returned_ means a return is pending.
  bool started_ = false, open_ = false, returned_ = false;
  int steps_ = 0;
  // Counts othersubr 1 starts not yet ended; while it is positive, moves draw nothing.
  int flexCount_ = 0;
  double flexStartX_ = 0, flexStartY_ = 0;
  std::vector<std::pair<double, double>> flex_;
  int seacDepth_ = 0;
  // seacX_ and seacY_ are the origin of the part being run; seacSbx_ and seacSby_ are the glyph's
  // own side bearing.
  double seacX_ = 0, seacY_ = 0, seacSbx_ = 0, seacSby_ = 0;
  Hints hints_;
  bool fineRes_ = false;  // the device is in its unequal-resolution mode
};

}  // namespace

// A fresh interpreter per glyph, so the stacks, path state, flex points and hints all start empty.
bool renderGlyph(Interp& ip, ActiveFont& font, const Object& charstring) {
  Charstring c(ip, font);
  return c.run(charstring);
}

}  // namespace fonts::type1
