// The ESC ! commands: the printer defaults (the default record) and the
// two information pages, the printer-defaults page and the font list.
#include <algorithm>
#include <cstdio>
#include <string>

#include "pcl/internal.h"
#include "pcl/patterns.h"

namespace pcl {

namespace {

// Used to convert between internal font numbers and slot ids in both directions.
constexpr uint16_t kInternalBase = 65531;  // internal font n has id 65531 − n

void text(Emulation& e, const std::string& s, bool forced = false) {
  for (char c : s) printChar(e, uint8_t(c), forced);
}

void newLine(Emulation& e) {
  carriageReturn(e);
  lineFeed(e);
}

// Two digits, a leading zero as a space.
std::string twoDigits(int n) {
  char buf[16];
  // Clamped to −9..99 so the result is always two characters wide; for example 7 prints as " 7".
  std::snprintf(buf, sizeof buf, "%2d", std::clamp(n, -9, 99));
  return buf;
}

int fontNumber(const FontSlot& s) { return (s.status & kInternal) ? kInternalBase - s.id : s.id; }

void defaultsPage(Emulation& e) {
  resetPage(e);
  // The default font's source and number are read before the page selects its own text font.
  const FontSlot& defaultFont = e.activeFont(0);
  const bool internal = defaultFont.inUse() && (defaultFont.status & kInternal);
  const int number = defaultFont.inUse() ? fontNumber(defaultFont) : 0;
  // The page text uses internal font 1 (id 65530) as the primary font.
  selectById(e, 0, kInternalBase - 1);
  e.inUse = 0;

  const uint32_t stride = bitmapStride(e), rows = bitmapRows(e);
  // Four solid fills draw a one-dot border around the whole bitmap: the top row, the bottom row,
  // the left column and the right column.
  fillPhysical(e, 0, 0, int64_t(stride) * 8, 1, kSolid);
  fillPhysical(e, 0, int64_t(rows) - 1, int64_t(stride) * 8, rows, kSolid);
  fillPhysical(e, 0, 0, 1, rows, kSolid);
  fillPhysical(e, int64_t(stride) * 8 - 1, 0, int64_t(stride) * 8, rows, kSolid);

  const PageRecord& d = e.defaults;
  const PageRecord& c = e.current;
  text(e, "Veltrane Enhanced Orivex PCL4 interpreter");
  newLine(e);
  newLine(e);
  text(e, "Printer defaults:");
  // With the default text length of 72000 units and a VMI of 1200, this gives 60 lines.
  const int lines = c.vmi > 0 ? c.textLength / c.vmi : 0;
  const std::pair<const char*, std::string> rowsOfPage[] = {
      {"  Copies            = ", twoDigits(d.copies)},
      {"  Font Source       = ", internal ? "I (Internal)" : "S (Soft font)"},
      {"  Font Number       = ", twoDigits(number)},
      {"  Paper             = ", kPapers[d.paperIndex % kPaperSizes].name},
      {"  Orientation       = ", d.orientation ? "LANDSCAPE" : "PORTRAIT"},
      {"  Form Length       = ", twoDigits(lines)},
      {"  Manual Feed       = ", d.paperSource == 2 ? "ON" : "OFF"},
  };
  for (const auto& [label, value] : rowsOfPage) {
    newLine(e);
    text(e, std::string(label) + value);
  }
  newLine(e);
  newLine(e);
  newLine(e);
  // The character test, printed even where the font has no character.
  const int testLines = std::max(0, lines - 12);
  for (int k = 0, second = 0; k < testLines && second < 255; ++k) {
    for (int i = 0; i < 256; ++i) {
      // The first 29 lines step through the 96 codes from 32, shifted by one per line. Later lines
      // use the 95 codes from 161, and the second counter bounds how many of those lines are
      // printed.
      const int ch = k < 29 ? 32 + (i + k) % 96 : 161 + (i + k) % 95;
      printChar(e, uint8_t(ch), true);
    }
    if (k >= 29) ++second;
    newLine(e);
  }
  // The test settings are dropped by resetting to the defaults.
  resetPage(e);
}

void fontRow(Emulation& e, const FontSlot& f, char source) {
  PageRecord& c = e.current;
  const int32_t vmi = c.vmi;
  // The line pitch is raised so that a tall font fits. Its height in quarter dots times 6 gives
  // units, and the old VMI is put back at the end.
  c.vmi = std::max<int32_t>(vmi, int32_t(f.height()) * 6);
  newLine(e);
  char number[8];
  // The source letter, followed by the font number clamped to two digits.
  std::snprintf(number, sizeof number, "%c%02d  ", source, std::clamp(fontNumber(f), 0, 99));
  text(e, number);
  std::string name = f.name().substr(0, 16);
  text(e, name, true);
  // The name is cut to 16 characters and padded to 27 columns.
  text(e, std::string(27 - name.size(), ' '));
  if (f.spacing() == 0 && f.pitch() > 0) {
    // The pitch is in quarter dots, so 12000 / pitch gives tenths of a character per inch. For
    // example, 120 gives "10  " and 72 gives "16.6".
    const int tenths = 12000 / f.pitch();
    text(e, twoDigits(tenths / 10) + (tenths % 10 ? "." + std::to_string(tenths % 10) : std::string("  ")));
  } else {
    text(e, "VAR ");
  }
  text(e, "  ");
  // Quarter dots times 0.6 give tenths of a point; for example 200 gives "12  ".
  const int points = int(f.height()) * 6 / 10;
  text(e, twoDigits(points / 10) + (points % 10 ? "." + std::to_string(points % 10) : std::string("  ")));
  text(e, "   ");
  text(e, twoDigits(f.symbolSet() / 32));
  // The letter is the low five bits plus 64; for example 277 prints as "8U".
  printChar(e, uint8_t(f.symbolSet() % 32 + 64), true);
  text(e, " ");
  // The sample is drawn in the listed font itself, selected as the secondary font and shifted in
  // with inUse = 1.
  selectById(e, 1, f.id);
  e.inUse = 1;
  text(e, "ABCDEfghij#$@[\\]^`{|}~123");
  newLine(e);
  e.inUse = 0;
  // This padding is printed in the page's primary font so that the second sample lines up under
  // the first.
  text(e, std::string(49, ' '));
  e.inUse = 1;
  static constexpr uint8_t kSample[25] = {0xA1, 0xA2, 0xB3, 0xB4, 0xB6, 0xB8, 0xB9, 0xBB, 0xBD, 0xC1, 0xC5, 0xC8, 0xC9,
                                          0xCD, 0xCE, 0xD0, 0xD2, 0xD4, 0xD7, 0xD8, 0xDB, 0xDE, 0xE0, 0xE3, 0xE8};
  for (uint8_t ch : kSample) printChar(e, ch);
  e.inUse = 0;
  e.current.vmi = vmi;
}

void underlined(Emulation& e, const std::string& s) {
  // 0 turns fixed underlining on and 255 turns it off again.
  e.current.underline = 0;
  text(e, s);
  e.current.underline = 255;
}

void fontListPage(Emulation& e, int orientation) {
  resetPage(e);
  // The geometry and the font selection are redone only when the orientation changes.
  if (e.current.orientation != orientation) {
    e.current.orientation = uint8_t(orientation);
    setupGeometry(e);
    selectBoth(e);
  }
  // The heading font is internal font 1 for portrait and internal font 13 for landscape.
  selectById(e, 0, uint16_t(kInternalBase - (orientation ? 13 : 1)));
  e.inUse = 0;
  text(e, std::string("                    -------- ") + (orientation ? "LANDSCAPE" : "PORTRAIT") + " FONTS -------- ");
  carriageReturn(e);
  lineFeed(e);
  lineFeed(e);
  lineFeed(e);
  for (const char* line : {"FONT                                 POINT SYMBOL",
                           " ID            NAME            PITCH SIZE   SET       PRINT SAMPLE",
                           "---- ------------------------- ----- ----- ------ ------------------------"}) {
    text(e, line);
    newLine(e);
  }
  newLine(e);
  underlined(e, "\"PERMANENT\" SOFT FONTS");
  // Slots are listed from the last to the first, and only fonts of this list's orientation are
  // shown.
  for (int i = kFontSlots - 1; i >= 0; --i) {
    const FontSlot& f = e.slots[size_t(i)];
    if (f.inUse() && !(f.status & kInternal) && (f.status & kPermanent) && f.orientation() == orientation)
      fontRow(e, f, 'S');
  }
  lineFeed(e);
  newLine(e);
  underlined(e, "INTERNAL FONTS");
  for (int i = kFontSlots - 1; i >= 0; --i) {
    const FontSlot& f = e.slots[size_t(i)];
    if (f.inUse() && (f.status & kInternal) && f.orientation() == orientation) fontRow(e, f, 'I');
  }
  // The page is marked even when no font could print on it.
  e.pageMarked = true;
  resetPage(e);
}

// ESC ! f: the default font taken from a slot.
void defaultFont(Emulation& e, uint8_t letter, const Value& v) {
  const uint16_t id = uint16_t(letter == 'I' ? kInternalBase - v.whole : v.whole);
  const int s = slotById(e, id);
  // If no slot has the id, the defaults are left unchanged, but the page is still reset.
  if (s >= 0) {
    const FontSlot& f = e.slots[size_t(s)];
    Criteria k;
    k.symbolSet = f.symbolSet();
    k.spacing = uint16_t(f.spacing());
    k.pitch = f.pitch();
    // The descriptor height in quarter dots becomes hundredths of a point at 6 each.
    k.height = uint16_t(std::min(65535, int(f.height()) * 6));
    k.style = uint16_t(f.style());
    k.weight = int16_t(f.weight());
    k.typeface = uint16_t(f.typeface());
    e.defaults.primary = e.defaults.secondary = k;
    e.defaults.orientation = uint8_t(f.orientation() & 1);
  }
  resetPage(e);
}

}  // namespace

void defaultsCommand(Emulation& e, uint8_t group, uint8_t letter, const Value& v) {
  PageRecord& d = e.defaults;
  const int n = v.integer();
  if (group == 0) {
    // E restores the built-in defaults. F prints the portrait font list and then the landscape
    // one. T prints the printer-defaults page.
    if (letter == 'E') {
      d = e.builtIn;
      resetPage(e);
    } else if (letter == 'F') {
      fontListPage(e, 0);
      fontListPage(e, 1);
    } else if (letter == 'T') {
      defaultsPage(e);
    }
    return;
  }
  if (group == 'f') {
    defaultFont(e, letter, v);
    return;
  }
  if (group != 'l') return;
  switch (letter) {
    case 'A': {
      const int index = paperIndexForCode(n);
      if (index < 0) return;
      d.paperIndex = uint8_t(index);
      break;
    }
    case 'H':
      if (n < 1 || n > 6) return;
      d.paperSource = uint8_t(n);
      break;
    case 'X':
      if (n < 1 || n > 99) return;
      d.copies = uint8_t(n);
      break;
    case 'Z':
      if (n < 1 || n > 300) return;
      // A negative VMI in the default record stores a form length of n lines.
      d.vmi = -n;
      break;
    default: return;
  }
  // Each accepted change ends in a reset, so the current record takes it up; a rejected value
  // returns without a reset.
  resetPage(e);
}

}  // namespace pcl
