// The Type 2 charstring interpreter.
#include <array>
#include <cmath>

#include "fonts/encodings.h"
#include "fonts/type2_charstring.h"

namespace fonts::type2 {

using core::Error;

namespace {

// The bias depends on the subroutine count. With 1000 subroutines it is 107, so an operand of -107
// calls entry 0; with 2000 it is 1131.
int bias(size_t count) { return count < 1240 ? 107 : count < 33900 ? 1131 : 32768; }

class Machine {
 public:
  Machine(const Program& p, Sink& sink) : p_(p), sink_(sink) {}

  // Running off the end of the top charstring (going) or a stray return also ends in invalidfont,
  // so only endchar succeeds.
  Error glyph() {
    const Status s = execute(p_.charstring, 0);
    if (s == Status::failed) return Error::invalidfont;
    if (s != Status::ended) return Error::invalidfont;  // a glyph ends with endchar
    return Error::none;
  }

 private:
  enum class Status { going, returned, ended, failed };

  // depth counts subroutine nesting. steps_ is never reset, so the budget covers the whole glyph,
  // accent parts included.
  Status execute(cff::Bytes cs, int depth) {
    if (depth > kMaxSubrDepth) return Status::failed;
    size_t i = 0;
    while (i < cs.size()) {
      if (++steps_ > kMaxSteps) return Status::failed;
      const int v = cs[i++];
      double num;
      // Bytes 32 to 255 and 28 are operands; every other byte below 32 is an operator.
      if (v >= 32 || v == 28) {
        if (v == 28) {
          if (i + 2 > cs.size()) return Status::failed;
          // A 16-bit signed big-endian integer; for example 0xFF 0x38 gives -200.
          num = int16_t(uint16_t(cs[i] << 8 | cs[i + 1]));
          i += 2;
        } else if (v <= 246) {
          // A single byte: 139 gives 0, 32 gives -107 and 246 gives 107.
          num = v - 139;
        } else if (v <= 254) {
          if (i >= cs.size()) return Status::failed;
          const int w = cs[i++];
          // Two bytes: 247 0 gives 108, 250 255 gives 3*256+255+108 = 1131, and 251 0 gives -108.
          num = v <= 250 ? (v - 247) * 256 + w + 108 : -(v - 251) * 256 - w - 108;
        } else {
          if (i + 4 > cs.size()) return Status::failed;
          // Byte 255: a signed 16.16 fixed number; for example 00 01 80 00 gives 1.5.
          num = int32_t(uint32_t(cs[i]) << 24 | uint32_t(cs[i + 1]) << 16 | uint32_t(cs[i + 2]) << 8 | cs[i + 3]) /
                65536.0;
          i += 4;
        }
        if (!push(num)) return Status::failed;
        continue;
      }
      int op = v;
      if (v == 12) {
        if (i >= cs.size()) return Status::failed;
        // Escaped operators become 1200 plus the second byte, so 12 35 is 1235 (flex).
        op = 1200 + cs[i++];
      }
      if (op == 19 || op == 20) {  // hintmask, cntrmask: the mask bytes follow
        // Operands left before a mask become vstems first, because the mask length depends on the
        // full stem count; 10 stems take 2 bytes.
        if (!stemArgs(true)) return Status::failed;
        const size_t bytes = (stems_.size() + 7) / 8;
        if (i + bytes > cs.size()) return Status::failed;
        // cntrmask bytes are skipped and have no effect.
        if (op == 19) applyMask(cs.subspan(i, bytes));
        i += bytes;
        n_ = 0;
        continue;
      }
      const Status s = command(op, depth);
      if (s != Status::going) return s;
    }
    // At the top level this makes glyph() fail; inside a subroutine, callSubr carries on as after
    // a return.
    return Status::going;  // ran off the end: as a return
  }

  bool push(double v) {
    if (n_ >= kStackSize) return false;
    stack_[size_t(n_++)] = v;
    return true;
  }

  // The width: an extra first operand of the first stack-clearing operator.
  void takeWidth(bool present) {
    // Only the first stack-clearing operator of a part can carry the width; accented() clears the
    // flag for each part.
    if (widthDone_) return;
    widthDone_ = true;
    double w = p_.defaultWidthX;
    if (present) {
      // For example, nominalWidthX 500 and a first operand of -20 give a width of 480. The
      // remaining operands then shift down one place.
      w = p_.nominalWidthX + stack_[0];
      for (int k = 1; k < n_; ++k) stack_[size_t(k - 1)] = stack_[size_t(k)];
      --n_;
    }
    // Only the plain glyph reports a width; the widths of accent parts are removed from the stack
    // and dropped.
    if (part_ == 0) sink_.width(w);
  }

  // hstem(hm) / vstem(hm), and the vstems implied before hintmask.
  bool stemArgs(bool vertical) {
    // An odd count means a leading width. If the width was already taken, the count stays odd and
    // the operator fails.
    takeWidth(n_ % 2 == 1);
    if (n_ % 2 == 1) return false;
    double pos = 0;
    // Positions are deltas from the end of the previous stem in the same operator. For example 10
    // 20 5 30 gives a stem at 10, size 20, then one at 35, size 30.
    for (int k = 0; k + 1 < n_; k += 2) {
      pos += stack_[size_t(k)];
      stems_.push_back({vertical, pos, stack_[size_t(k + 1)]});
      // The stem is pushed before the check, so the 97th stem fails the charstring.
      if (stems_.size() > 96) return false;  // the format's limit on stem hints
      sink_.stem(vertical, pos, stack_[size_t(k + 1)]);
      pos += stack_[size_t(k + 1)];
    }
    n_ = 0;
    return true;
  }

  void applyMask(cff::Bytes mask) {
    sink_.beginHints();
    // Bits run from the high bit of byte 0: stem 0 is 0x80 of byte 0, and stem 9 is 0x40 of byte
    // 1. beginHints comes first, so the sink receives only the newly active set.
    for (size_t s = 0; s < stems_.size(); ++s)
      if (mask[s / 8] & (0x80 >> (s % 8))) sink_.stem(stems_[s].vertical, stems_[s].pos, stems_[s].size);
  }

  void closeOpen() {
    if (open_) sink_.closePath();
    open_ = false;
  }
  // Closes any open subpath first. ox_ and oy_ shift every point of the accent part, while x_ and
  // y_ stay relative to that part.
  void moveBy(double dx, double dy) {
    closeOpen();
    x_ += dx;
    y_ += dy;
    sink_.moveTo(x_ + ox_, y_ + oy_);
    open_ = true;
  }
  void lineBy(double dx, double dy) {
    // A drawing operator with no moveto before it starts a subpath at the current point.
    if (!open_) moveBy(0, 0);
    x_ += dx;
    y_ += dy;
    sink_.lineTo(x_ + ox_, y_ + oy_);
  }
  void curveBy(double dx1, double dy1, double dx2, double dy2, double dx3, double dy3) {
    if (!open_) moveBy(0, 0);
    // Each control point is relative to the one before it, not to the start.
    const double x1 = x_ + dx1, y1 = y_ + dy1, x2 = x1 + dx2, y2 = y1 + dy2;
    x_ = x2 + dx3;
    y_ = y2 + dy3;
    sink_.curveTo(x1 + ox_, y1 + oy_, x2 + ox_, y2 + oy_, x_ + ox_, y_ + oy_);
  }

  double at(int k) const { return stack_[size_t(k)]; }

  // The charstring of a standard-encoding code, for the accented endchar.
  cff::Bytes standardGlyph(double code) const {
    const int c = int(code);
    // A non-integer or out-of-range code, or a missing lookup, gives empty bytes, which makes
    // accented() fail.
    if (c < 0 || c > 255 || code != c || !p_.standardGlyph) return {};
    return p_.standardGlyph(c);
  }

  // Refused inside an accent part, so there is no nesting. Each part starts with no stems, an
  // empty stack and the point at the origin; the base sits at (0, 0) and the accent at (adx, ady).
  // The outer operands are already copied into the parameters before n_ is cleared.
  Status accented(double adx, double ady, double bchar, double achar, int depth) {
    if (part_ != 0) return Status::failed;
    const cff::Bytes base = standardGlyph(bchar), accent = standardGlyph(achar);
    if (base.empty() || accent.empty()) return Status::failed;
    closeOpen();
    for (int k = 0; k < 2; ++k) {
      part_ = k + 1;
      sink_.nextPart();
      stems_.clear();
      n_ = 0;
      x_ = y_ = 0;
      ox_ = k == 0 ? 0 : adx;
      oy_ = k == 0 ? 0 : ady;
      widthDone_ = false;
      const Status s = execute(k == 0 ? base : accent, depth + 1);
      if (s != Status::ended) return Status::failed;
    }
    return Status::ended;
  }

  Status callSubr(const cff::Index* subrs, int depth) {
    if (n_ < 1 || !subrs) return Status::failed;
    const double raw = stack_[size_t(--n_)];
    const double index = raw + bias(subrs->size());
    // The negated test also rejects NaN.
    if (!(index >= 0) || index >= double(subrs->size())) return Status::failed;
    const Status s = execute(subrs->items[size_t(index)], depth + 1);
    // Only returned is turned into going. ended passes up, so endchar inside a subroutine ends the
    // glyph.
    return s == Status::returned ? Status::going : s;
  }

  // The operators whose operand counts repeat in groups.
  Status lines(int op) {
    if (op == 5) {  // rlineto
      // rlineto needs a positive even count of operands.
      if (n_ < 2 || n_ % 2) return Status::failed;
      for (int k = 0; k < n_; k += 2) lineBy(at(k), at(k + 1));
    } else {  // hlineto 6, vlineto 7: alternating
      if (n_ < 1) return Status::failed;
      bool horizontal = op == 6;
      // With operands a b c, hlineto draws horizontally by a, vertically by b, then horizontally
      // by c.
      for (int k = 0; k < n_; ++k, horizontal = !horizontal) horizontal ? lineBy(at(k), 0) : lineBy(0, at(k));
    }
    n_ = 0;
    return Status::going;
  }

  Status curves(int op) {
    int k = 0;
    switch (op) {
      case 8:  // rrcurveto
        if (n_ < 6 || n_ % 6) return Status::failed;
        for (; k < n_; k += 6) curveBy(at(k), at(k + 1), at(k + 2), at(k + 3), at(k + 4), at(k + 5));
        break;
      case 24:  // rcurveline
        // rcurveline takes curves of 6 followed by one line of 2, so the smallest case is 8
        // operands.
        if (n_ < 8 || (n_ - 2) % 6) return Status::failed;
        for (; k + 2 < n_; k += 6) curveBy(at(k), at(k + 1), at(k + 2), at(k + 3), at(k + 4), at(k + 5));
        lineBy(at(k), at(k + 1));
        break;
      case 25:  // rlinecurve
        if (n_ < 8 || (n_ - 6) % 2) return Status::failed;
        // rlinecurve draws lines until exactly six operands remain for the closing curve.
        for (; k + 6 < n_; k += 2) lineBy(at(k), at(k + 1));
        curveBy(at(k), at(k + 1), at(k + 2), at(k + 3), at(k + 4), at(k + 5));
        break;
      case 26: {  // vvcurveto
        double dx1 = 0;
        // An extra leading operand is dx1 for the first curve only; the loop resets it to 0 after
        // that.
        if (n_ % 4 == 1) dx1 = at(k++);
        if (n_ - k < 4 || (n_ - k) % 4) return Status::failed;
        for (; k < n_; k += 4, dx1 = 0) curveBy(dx1, at(k), at(k + 1), at(k + 2), 0, at(k + 3));
        break;
      }
      case 27: {  // hhcurveto
        double dy1 = 0;
        if (n_ % 4 == 1) dy1 = at(k++);
        if (n_ - k < 4 || (n_ - k) % 4) return Status::failed;
        for (; k < n_; k += 4, dy1 = 0) curveBy(at(k), dy1, at(k + 1), at(k + 2), at(k + 3), 0);
        break;
      }
      // The direction alternates between curves. A count of 4n+1 puts the extra operand into the
      // last curve only, where n_ - k is 5.
      default: {  // vhcurveto 30, hvcurveto 31: alternating, the last may take a fifth operand
        if (n_ < 4) return Status::failed;
        if (n_ % 4 != 0 && n_ % 4 != 1) return Status::failed;
        bool horizontal = op == 31;
        for (; k + 3 < n_; k += 4, horizontal = !horizontal) {
          // In a horizontal-start curve the fifth operand is dy3; in a vertical-start curve it is
          // dx3.
          const double last = (n_ - k == 5) ? at(k + 4) : 0;
          if (horizontal)
            curveBy(at(k), 0, at(k + 1), at(k + 2), last, at(k + 3));
          else
            curveBy(0, at(k), at(k + 1), at(k + 2), at(k + 3), last);
        }
        break;
      }
    }
    n_ = 0;
    return Status::going;
  }

  Status flex(int op) {
    double d[12];
    switch (op) {
      case 1235:  // flex
        // 13 operands: 12 coordinates plus a trailing depth that is read but not used.
        if (n_ != 13) return Status::failed;
        for (int k = 0; k < 12; ++k) d[k] = at(k);
        break;
      case 1234:  // hflex
        if (n_ != 7) return Status::failed;
        d[0] = at(0), d[1] = 0, d[2] = at(1), d[3] = at(2), d[4] = at(3), d[5] = 0;
        // dy5 is -dy2, so the second curve ends at the starting height.
        d[6] = at(4), d[7] = 0, d[8] = at(5), d[9] = -at(2), d[10] = at(6), d[11] = 0;
        break;
      case 1236:  // hflex1
        if (n_ != 9) return Status::failed;
        d[0] = at(0), d[1] = at(1), d[2] = at(2), d[3] = at(3), d[4] = at(4), d[5] = 0;
        d[6] = at(5), d[7] = 0, d[8] = at(6), d[9] = at(7), d[10] = at(8);
        // The last dy cancels the other dy values, so the path returns to the starting height.
        d[11] = -(at(1) + at(3) + at(7));
        break;
      // For example, sx = 100 and sy = 5 make the last operand dx6, with dy6 = -5.
      default: {  // flex1: the last point goes along the longer direction
        if (n_ != 11) return Status::failed;
        double sx = 0, sy = 0;
        for (int k = 0; k < 10; k += 2) sx += at(k), sy += at(k + 1);
        for (int k = 0; k < 10; ++k) d[k] = at(k);
        if (std::fabs(sx) > std::fabs(sy))
          d[10] = at(10), d[11] = -sy;
        else
          d[10] = -sx, d[11] = at(10);
        break;
      }
    }
    curveBy(d[0], d[1], d[2], d[3], d[4], d[5]);
    curveBy(d[6], d[7], d[8], d[9], d[10], d[11]);
    n_ = 0;
    return Status::going;
  }

  Status arithmetic(int op) {
    auto need = [&](int k) { return n_ >= k; };
    switch (op) {
      case 1203:
      case 1204:
      case 1210:
      case 1211:
      case 1212:
      case 1215:
      case 1224: {
        if (!need(2)) return Status::failed;
        const double b = stack_[size_t(n_ - 1)], a = stack_[size_t(n_ - 2)];
        double r = 0;
        // Binary operators pop two and push one. Division by zero gives 0; a non-finite result,
        // such as an overflowing product, fails.
        if (op == 1203) r = (a != 0 && b != 0) ? 1 : 0;
        if (op == 1204) r = (a != 0 || b != 0) ? 1 : 0;
        if (op == 1210) r = a + b;
        if (op == 1211) r = a - b;
        if (op == 1212) r = b == 0 ? 0 : a / b;
        if (op == 1215) r = a == b ? 1 : 0;
        if (op == 1224) r = a * b;
        if (!std::isfinite(r)) return Status::failed;
        --n_;
        stack_[size_t(n_ - 1)] = r;
        return Status::going;
      }
      case 1205:
      case 1209:
      case 1214:
      case 1226: {  // not, abs, neg, sqrt
        if (!need(1)) return Status::failed;
        double& a = stack_[size_t(n_ - 1)];
        if (op == 1205) a = a == 0 ? 1 : 0;
        if (op == 1209) a = std::fabs(a);
        if (op == 1214) a = -a;
        // The square root of a negative number gives 0 rather than failing.
        if (op == 1226) a = a < 0 ? 0 : std::sqrt(a);
        return Status::going;
      }
      case 1218:  // drop
        if (!need(1)) return Status::failed;
        --n_;
        return Status::going;
      case 1220: {  // put
        if (!need(2)) return Status::failed;
        const double i = stack_[size_t(n_ - 1)];
        // Operands are value then index. The index must lie in 0 to 31; a fraction is truncated.
        if (!(i >= 0 && i < kTransientSize)) return Status::failed;
        transient_[size_t(i)] = stack_[size_t(n_ - 2)];
        n_ -= 2;
        return Status::going;
      }
      case 1221: {  // get
        if (!need(1)) return Status::failed;
        const double i = stack_[size_t(n_ - 1)];
        if (!(i >= 0 && i < kTransientSize)) return Status::failed;
        stack_[size_t(n_ - 1)] = transient_[size_t(i)];
        return Status::going;
      }
      case 1222: {  // ifelse
        if (!need(4)) return Status::failed;
        const double v2 = stack_[size_t(n_ - 1)], v1 = stack_[size_t(n_ - 2)];
        const double s2 = stack_[size_t(n_ - 3)], s1 = stack_[size_t(n_ - 4)];
        n_ -= 3;
        // For s1 s2 v1 v2, s1 is kept when v1 <= v2, and s2 otherwise.
        stack_[size_t(n_ - 1)] = v1 <= v2 ? s1 : s2;
        return Status::going;
      }
      case 1223:  // random: deterministic, in (0, 1]
        // The seed starts at 1 in every Machine, so a glyph draws the same values on each run. The
        // results range from 1/65536 to 65535/65536.
        seed_ = seed_ * 1103515245u + 12345u;
        return push(double((seed_ >> 8) % 65535 + 1) / 65536.0) ? Status::going : Status::failed;
      case 1227:  // dup
        if (!need(1)) return Status::failed;
        return push(stack_[size_t(n_ - 1)]) ? Status::going : Status::failed;
      case 1228:  // exch
        if (!need(2)) return Status::failed;
        std::swap(stack_[size_t(n_ - 1)], stack_[size_t(n_ - 2)]);
        return Status::going;
      case 1229: {  // index
        if (!need(1)) return Status::failed;
        // A negative index counts as 0, which copies the element just below the index operand.
        int i = int(stack_[size_t(n_ - 1)]);
        if (i < 0) i = 0;
        if (i > n_ - 2) return Status::failed;
        stack_[size_t(n_ - 1)] = stack_[size_t(n_ - 2 - i)];
        return Status::going;
      }
      case 1230: {  // roll
        if (!need(2)) return Status::failed;
        const double nv = stack_[size_t(n_ - 2)], jv = stack_[size_t(n_ - 1)];
        n_ -= 2;
        // n must not exceed the operands left after popping n and j. j is reduced modulo n, so n =
        // 3 and j = -1 give 2. With j = 1, a b c becomes c a b.
        if (!(nv >= 0 && nv <= n_) || !std::isfinite(jv)) return Status::failed;
        const int cnt = int(nv);
        if (cnt == 0) return Status::going;
        const int j = ((int(std::fmod(jv, cnt)) % cnt) + cnt) % cnt;
        double* base = stack_.data() + (n_ - cnt);
        std::array<double, kStackSize> tmp{};
        for (int k = 0; k < cnt; ++k) tmp[size_t((k + j) % cnt)] = base[k];
        for (int k = 0; k < cnt; ++k) base[k] = tmp[size_t(k)];
        return Status::going;
      }
      default: return Status::failed;
    }
  }

  Status command(int op, int depth) {
    switch (op) {
      case 1:
      case 18:  // hstem, hstemhm
        return stemArgs(false) ? Status::going : Status::failed;
      case 3:
      case 23:  // vstem, vstemhm
        return stemArgs(true) ? Status::going : Status::failed;
      case 21:  // rmoveto
        // More than two operands means a leading width; any operands beyond two after it are
        // ignored.
        takeWidth(n_ > 2);
        if (n_ < 2) return Status::failed;
        moveBy(at(0), at(1));
        n_ = 0;
        return Status::going;
      case 22:
      case 4:  // hmoveto, vmoveto
        // The same rule as rmoveto, with one coordinate.
        takeWidth(n_ > 1);
        if (n_ < 1) return Status::failed;
        op == 22 ? moveBy(at(0), 0) : moveBy(0, at(0));
        n_ = 0;
        return Status::going;
      case 5:
      case 6:
      case 7: return lines(op);
      case 8:
      case 24:
      case 25:
      case 26:
      case 27:
      case 30:
      case 31: return curves(op);
      case 10: return callSubr(p_.localSubrs, depth);
      case 29: return callSubr(p_.globalSubrs, depth);
      case 11: return Status::returned;
      case 14: {  // endchar
        // One or five operands carry a width. Four operands (adx ady bchar achar) after the width
        // select the accented form.
        takeWidth(n_ == 1 || n_ == 5);
        if (n_ == 4) return accented(at(0), at(1), at(2), at(3), depth);
        closeOpen();
        n_ = 0;
        return Status::ended;
      }
      case 1234:
      case 1235:
      case 1236:
      case 1237: return flex(op);
      // dotsection takes no action but drops any pending operands.
      case 1200:  // dotsection: ignored
        n_ = 0;
        return Status::going;
      // Any operator not named above goes to arithmetic, where an unknown one fails.
      default: return arithmetic(op);
    }
  }

  struct Stem {
    bool vertical;
    double pos, size;
  };

  const Program& p_;
  Sink& sink_;
  std::array<double, kStackSize> stack_{};
  int n_ = 0;
  std::array<double, kTransientSize> transient_{};
  std::vector<Stem> stems_;
  double x_ = 0, y_ = 0, ox_ = 0, oy_ = 0;  // current point; origin of the accent part
  bool open_ = false, widthDone_ = false;
  int part_ = 0;  // 0 the glyph; 1, 2 the parts of an accented glyph
  int steps_ = 0;
  uint32_t seed_ = 1;
};

}  // namespace

const cff::Private& privateOf(const cff::Font& font, int glyph) {
  // A CID font picks its Private through FDSelect; an out-of-range glyph or FD index falls back to
  // font.priv.
  if (font.cid && glyph >= 0 && size_t(glyph) < font.fdSelect.size()) {
    const size_t fd = font.fdSelect[size_t(glyph)];
    if (fd < font.fdPrivates.size()) return font.fdPrivates[fd];
  }
  return font.priv;
}

Error run(const Program& program, Sink& sink) {
  Machine m(program, sink);
  return m.glyph();
}

Error run(const cff::FontSet& set, const cff::Font& font, int glyph, Sink& sink) {
  // A glyph outside the CharStrings INDEX is invalidfont before anything runs.
  if (glyph < 0 || size_t(glyph) >= font.charStrings.size()) return Error::invalidfont;
  const cff::Private& priv = privateOf(font, glyph);
  Program p;
  p.charstring = font.charStrings.items[size_t(glyph)];
  p.localSubrs = &priv.subrs;
  p.globalSubrs = &set.globalSubrs;
  p.defaultWidthX = priv.defaultWidthX;
  p.nominalWidthX = priv.nominalWidthX;
  if (!font.cid) {
    // Only non-CID fonts can use the accented endchar. A code is mapped to a standard name, then
    // to a SID, then to a glyph through the charset. A result of 0 or below counts as no glyph.
    p.standardGlyph = [&font](int code) -> cff::Bytes {
      const auto name = standardEncodingNames()[size_t(code)];
      if (name.empty()) return {};
      const int g = cff::glyphOfCharsetId(font, cff::standardSid(name));
      return g > 0 ? font.charStrings.items[size_t(g)] : cff::Bytes{};
    };
  }
  return run(p, sink);
}

}  // namespace fonts::type2
