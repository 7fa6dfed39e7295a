// The command tables: what each escape sequence does to the page state.
#include <algorithm>

#include "pcl/internal.h"
#include "pcl/patterns.h"

namespace pcl {

namespace {

void fillRule(Emulation& e, int type) {
  const PageRecord& c = e.current;
  int level = -1;
  if (type == 0) level = kSolid;
  if (type == 2) level = grayLevel(c.patternId);
  if (type == 3 && c.patternId >= 1 && c.patternId <= 6) level = c.patternId - 1;
  if (level < 0) return;
  fillLogical(e, e.x / kUnitsPerDot, e.y / kUnitsPerDot, c.ruleWidth, c.ruleHeight, level);
}

// Rule sizes in decipoints become dots, rounding up.
uint16_t decipointDots(const Value& v) {
  // Decipoints are 1/720 inch, so ten units each; for example 7.2 decipoints is 72 units, and (72
  // + 23) / 24 gives 3 dots.
  const int64_t units = v.times(10);
  if (units < 0) return 0;
  return uint16_t(std::min<int64_t>((units + 23) / kUnitsPerDot, 65535));
}

void startData(Emulation& e, uint8_t kind, int32_t count) {
  // A count of zero or less starts no transfer, so the next bytes are parsed as commands.
  if (count <= 0) return;
  e.parser.dataLeft = uint32_t(count);
  e.parser.dataKind = kind;
  e.parser.data.clear();
}

// ESC & l #P: the paper whose logical length holds the requested length.
void pageLength(Emulation& e, const Value& v) {
  PageRecord& c = e.current;
  // With a VMI of 0 no length can be worked out, so the command is ignored.
  if (c.vmi == 0) return;
  int index = 0;
  // A value of 0 selects paper index 0. Otherwise the length is lines × VMI in units, and the
  // papers are tried in the listed order, each against its logical length × 24.
  if (v.whole != 0) {
    const int64_t length = int64_t(v.whole) * c.vmi;
    static constexpr int kPortraitOrder[] = {2, 0, 3, 1};  // executive, letter, A4, legal
    static constexpr int kLandscapeOrder[] = {2, 3, 0};    // executive, A4, letter
    index = -1;
    if (c.orientation == 0) {
      for (int i : kPortraitOrder)
        if (index < 0 && length <= int64_t(kPapers[size_t(i)].portraitLength) * kUnitsPerDot) index = i;
    } else {
      for (int i : kLandscapeOrder)
        if (index < 0 && length <= int64_t(kPapers[size_t(i)].landscapeLength) * kUnitsPerDot) index = i;
    }
    // If no paper is long enough, the current paper stays.
    if (index < 0) return;
  }
  setPaper(e, index);
}

void ampersandL(Emulation& e, uint8_t letter, const Value& v) {
  PageRecord& c = e.current;
  const int n = v.integer();
  switch (letter) {
    case 'A': {
      const int index = paperIndexForCode(n);
      if (index >= 0) setPaper(e, index);
      break;
    }
    case 'C':
      // The value is in 1/48 inch, which is 150 units each, and it is capped at INT32_MAX; a
      // negative value is ignored.
      if (!v.negative) c.vmi = int32_t(std::min<int64_t>(v.times(150), INT32_MAX));
      break;
    case 'D':
      // Only these lines-per-inch values are accepted; 6 gives a VMI of 7200 / 6 = 1200.
      for (int lpi : {1, 2, 3, 4, 6, 8, 12, 16, 24, 48})
        if (n == lpi) c.vmi = 7200 / lpi;
      break;
    case 'E': {
      const int64_t top = int64_t(v.whole) * c.vmi;
      const int64_t length = int64_t(e.pageLengthDots()) * kUnitsPerDot;
      // The margin must fit on the page. The text length is what is left below it, less 3600 units
      // (half an inch).
      if (c.vmi != 0 && !v.negative && top <= length) {
        c.topMargin = int32_t(top);
        c.textLength = int32_t(length - 3600 - top);
        toFirstLine(e);
      }
      break;
    }
    case 'F': {
      const int64_t text = int64_t(v.whole) * c.vmi;
      // The new text length is refused if it would reach past the page from the current top
      // margin.
      if (!v.negative && c.topMargin + text <= int64_t(e.pageLengthDots()) * kUnitsPerDot) c.textLength = int32_t(text);
      break;
    }
    case 'H':
      // A marked page is ejected even when the source number then turns out to be invalid.
      if (e.pageMarked) ejectPage(e);
      toFirstLine(e);
      if (n >= 1 && n <= 6) c.paperSource = uint8_t(n);
      break;
    case 'L':
      if (n == 0 || n == 1) c.perforationSkip = uint8_t(n);
      break;
    case 'O':
      // Repeating the current orientation does nothing, so the page is not ejected or reset.
      if ((n == 0 || n == 1) && n != c.orientation) {
        if (e.pageMarked) ejectPage(e);
        c.orientation = uint8_t(n);
        selectBoth(e);
        setupGeometry(e);
        cancelOverlay(e);
      }
      break;
    case 'P': pageLength(e, v); break;
    case 'X':
      if (n >= 1 && n <= 99) c.copies = uint8_t(n);
      break;
    default: break;
  }
}

void ampersand(Emulation& e, uint8_t group, uint8_t letter, const Value& v) {
  PageRecord& c = e.current;
  const int n = v.integer();
  switch (group) {
    case 'a':
      switch (letter) {
        // Columns × HMI. With a sign the value moves from the current x; without one it is
        // measured from the page's left edge.
        case 'C': moveHorizontal(e, (v.relative() ? e.x : 0) + v.times(c.hmi)); break;
        // Decipoints, at 10 units each.
        case 'H': moveHorizontal(e, (v.relative() ? e.x : 0) + v.times(10)); break;
        case 'R':
          // An absolute row is placed on the baseline: three quarters of the VMI below the top of
          // the row. For example, row 0 with a VMI of 1200 lands at topMargin + 900.
          moveVertical(e, v.relative() ? e.y + v.times(c.vmi) : c.topMargin + v.times(c.vmi) + int64_t(c.vmi) * 3 / 4);
          break;
        case 'V': moveVertical(e, (v.relative() ? e.y : c.topMargin) + v.times(10)); break;
        case 'L': {
          const int64_t left = int64_t(v.whole) * c.hmi;
          // The left margin may not pass the right margin, and the cursor is pulled inside it.
          if (!v.negative && left <= c.rightMargin) {
            c.leftMargin = int32_t(left);
            if (e.x < c.leftMargin) e.x = c.leftMargin;
          }
          break;
        }
        case 'M': {
          // The right margin is set at the right edge of column n, so it is (n + 1) × HMI, clipped
          // to the page width.
          const int64_t right =
              std::min<int64_t>((int64_t(v.whole) + 1) * c.hmi, int64_t(e.pageWidthDots()) * kUnitsPerDot);
          if (!v.negative && right >= c.leftMargin) {
            c.rightMargin = int32_t(right);
            if (e.x > c.rightMargin) e.x = c.rightMargin;
          }
          break;
        }
        default: break;
      }
      break;
    case 'd':
      if (letter == 'D') {
        // D accepts only 0 (fixed) and 3 (floating); any other letter in this group turns
        // underlining off.
        if (v.whole == 0 || v.whole == 3) c.underline = uint8_t(v.whole);
      } else {
        c.underline = 255;
      }
      break;
    case 'f':
      if (letter == 'S') {
        // A push onto a full stack or a pop from an empty one is ignored.
        if (n == 0 && e.cursorDepth < kCursorStack) e.cursorStack[size_t(e.cursorDepth++)] = {e.x, e.y};
        if (n == 1 && e.cursorDepth > 0) std::tie(e.x, e.y) = e.cursorStack[size_t(--e.cursorDepth)];
      } else if (letter == 'X') {
        macroControl(e, n);
      } else if (letter == 'Y') {
        macroId(e, n);
      }
      break;
    case 'k':
      if (letter == 'G' && n >= 0 && n <= 3) c.lineTermination = uint8_t(n);
      // The value is in 1/120 inch, which is 60 units each; for example 6 gives 360.
      if (letter == 'H' && !v.negative) c.hmi = uint32_t(v.times(60));
      break;
    case 'l': ampersandL(e, letter, v); break;
    case 'p':
      // The next v.whole bytes are printed as characters instead of being parsed as commands.
      if (letter == 'X') startData(e, kDataTransparent, v.whole);
      break;
    case 's':
      // A value of 0 turns end-of-line wrap on and 1 turns it off.
      if (letter == 'C' && (n == 0 || n == 1)) c.wrap = n == 0;
      break;
    default: break;
  }
}

void asterisk(Emulation& e, uint8_t group, uint8_t letter, const Value& v) {
  PageRecord& c = e.current;
  const int n = v.integer();
  switch (group) {
    case 'p':
      // Dots are converted at 24 units each; absolute y is measured from the top margin.
      if (letter == 'X') moveHorizontal(e, (v.relative() ? e.x : 0) + v.times(kUnitsPerDot));
      if (letter == 'Y') moveVertical(e, (v.relative() ? e.y : c.topMargin) + v.times(kUnitsPerDot));
      break;
    case 't':
      if (letter == 'R') {
        static constexpr int kResolutions[4] = {300, 150, 100, 75};
        // A value not in the table leaves the resolution unchanged.
        for (int i = 0; i < 4; ++i)
          if (n == kResolutions[i]) c.rasterResolution = uint8_t(i);
      }
      break;
    case 'r':
    case 'b': rasterCommand(e, group, letter, v); break;
    case 'v':
      // Colour set-up of later printers: read past, the page stays 1-bit.
      if (letter == 'W') startData(e, kDataSkip, v.whole);
      break;
    case 'c':
      switch (letter) {
        // A and B give the rule size directly in dots; H and V give it in decipoints.
        case 'A': c.ruleWidth = uint16_t(v.whole); break;
        case 'B': c.ruleHeight = uint16_t(v.whole); break;
        case 'H': c.ruleWidth = decipointDots(v); break;
        case 'V': c.ruleHeight = decipointDots(v); break;
        case 'G': c.patternId = uint16_t(v.whole); break;
        case 'P': fillRule(e, n); break;
        case 'D':
          // After ESC R, the number names an internal font and is stored as the id 65531 − n.
          if (n >= 0 && n <= 32767) c.downloadFontId = uint16_t(e.internalMark ? 65531 - n : n);
          break;
        case 'E':
          if (n >= 0 && n <= 255) c.downloadChar = uint8_t(n);
          break;
        case 'F': fontControl(e, n); break;
        default: break;
      }
      break;
    default: break;
  }
}

void fontCommand(Emulation& e, int which, uint8_t group, uint8_t letter, const Value& v) {
  Criteria& k = which == 0 ? e.current.primary : e.current.secondary;
  const int n = v.integer();
  if (group == 0) {
    if (letter >= 'A' && letter <= 'V') {
      // This gives number × 32 + letter − 64; for example 8U is 8 × 32 + 85 − 64 = 277.
      k.symbolSet = uint16_t((v.whole - 2) * 32 + letter);
      selectFont(e, which);
    } else if (letter == '@') {
      // Only 3 restores the default criteria and reselects the font.
      if (n == 3) {
        k = which == 0 ? e.defaults.primary : e.defaults.secondary;
        selectFont(e, which);
      }
    } else if (letter == 'X') {
      selectById(e, which, uint16_t(v.whole));
    }
    return;
  }
  if (group != 's') return;
  switch (letter) {
    case 'P':
      if (n != 0 && n != 1) return;
      k.spacing = uint16_t(n);
      break;
    case 'H': {
      // Pitch is rounded to quarter dots as 1200 / cpi. For example, 10 cpi gives (240000000 +
      // 1000000) / 2000000 = 120, and 16.67 cpi gives 72.
      const int64_t hundredThousandths = v.times(100000);
      if (hundredThousandths <= 0) return;
      k.pitch = uint16_t(
          std::min<int64_t>((int64_t(1200) * 100000 * 2 + hundredThousandths) / (2 * hundredThousandths), 65535));
      break;
    }
    case 'V':
      if (v.negative) return;
      // Points are stored as hundredths, so 12 becomes 1200, capped at 65535.
      k.height = uint16_t(std::min<int64_t>(v.times(100), 65535));
      break;
    case 'S':
      if (n != 0 && n != 1) return;
      k.style = uint16_t(n);
      break;
    case 'B':
      if (n < -7 || n > 7) return;
      k.weight = int16_t(n);
      break;
    case 'T': k.typeface = uint16_t(v.whole); break;
    // A transfer starts without reselecting the font. Through the primary prefix the data is a
    // character download; through the secondary prefix it is a font descriptor.
    case 'W': startData(e, which == 0 ? kDataCharacter : kDataFont, v.whole); return;
    // Invalid values and unknown letters return before selectFont, so the font is left as it was.
    default: return;
  }
  selectFont(e, which);
}

}  // namespace

void dispatchTwoChar(Emulation& e, uint8_t c) {
  PageRecord& r = e.current;
  switch (c) {
    case 'E': resetPage(e); break;
    case '9':
      // The margins are widened to the whole logical page width.
      r.leftMargin = 0;
      r.rightMargin = e.pageWidthDots() * kUnitsPerDot;
      break;
    case '=':
      // A half line feed; if it lands past the bottom limit, the page is ejected.
      moveVertical(e, int64_t(e.y) + r.vmi / 2);
      if (e.y > bottomLimit(e)) ejectPage(e);
      break;
    case 'Y':
      r.displayFunctions = 1;
      // This clears any pending ESC so the first byte shown is not paired with an earlier one.
      e.parser.displayEscape = false;
      break;
    case 'Z': r.displayFunctions = 0; break;
    case 'R': e.internalMark = true; break;
    default: break;
  }
}

void dispatchParameter(Emulation& e, uint8_t paramChar, uint8_t group, uint8_t letter, const Value& v) {
  switch (paramChar) {
    case '&': ampersand(e, group, letter, v); break;
    case '*': asterisk(e, group, letter, v); break;
    case '(': fontCommand(e, 0, group, letter, v); break;
    case ')': fontCommand(e, 1, group, letter, v); break;
    case '!': defaultsCommand(e, group, letter, v); break;
    default: break;
  }
}

void dataByte(Emulation& e, uint8_t b) {
  Parser& p = e.parser;
  // Every byte of the transfer counts down the remainder, whatever its kind; when it reaches zero
  // the transfer ends.
  --p.dataLeft;
  switch (p.dataKind) {
    case kDataTransparent: printChar(e, b, true); break;
    case kDataRecord: recordBytes(e, &b, 1); break;
    case kDataSkip: break;
    default: p.data.push_back(b); break;
  }
  if (p.dataLeft == 0) finishData(e);
}

void finishData(Emulation& e) {
  Parser& p = e.parser;
  p.dataLeft = 0;
  std::vector<uint8_t> data;
  // The gathered bytes are moved out before the handler runs, so the parser's buffer can be
  // cleared or refilled while the handler reads them.
  data.swap(p.data);
  switch (p.dataKind) {
    case kDataRaster: rasterRowData(e, data.data(), uint32_t(data.size())); break;
    case kDataCharacter: characterDownload(e, data.data(), uint32_t(data.size())); break;
    case kDataFont: fontDescriptorDownload(e, data.data(), uint32_t(data.size())); break;
    default: break;
  }
  // Clearing the kind ends the transfer, so the next bytes are parsed again.
  p.dataKind = 0;
  // The buffer's room is kept for the next transfer.
  data.clear();
  p.data.swap(data);
}

}  // namespace pcl
