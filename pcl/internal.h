// What the parts of the emulation call in each other.
#pragma once

#include <cstdint>

#include "pcl/emulation.h"

namespace pcl {

// ---- page.cpp: geometry, cursor, reset and eject
uint32_t bitmapStride(const Emulation& e);
uint32_t bitmapRows(const Emulation& e);
void clearBitmap(Emulation& e);
void setupGeometry(Emulation& e);
void toFirstLine(Emulation& e);
void resetPage(Emulation& e);
void ejectPage(Emulation& e);
void lineFeed(Emulation& e);
void carriageReturn(Emulation& e);
void formFeed(Emulation& e);
void controlCode(Emulation& e, uint8_t c);
// Horizontal move to x (units), kept within the page; a move to the
// right draws the underline when underlining is on.
void moveHorizontal(Emulation& e, int64_t x);
// Vertical move to y (units), never above the page.
void moveVertical(Emulation& e, int64_t y);
int32_t bottomLimit(const Emulation& e);
void setPaper(Emulation& e, int index);
void initialDefaults(PageRecord& r);

// ---- paint.cpp: the page bitmap (physical coordinates unless said)
// ORs the bits of data (MSB first) into row py from dot px on, each dot
// widened scale times; what lies past the right edge is cut off.
void orRow(Emulation& e, int32_t px, int32_t py, const uint8_t* data, uint32_t bytes, int scale = 1);
// A rectangle of the logical page filled with a pattern level.
void fillLogical(Emulation& e, int32_t lx, int32_t ly, int32_t w, int32_t h, int level);
void fillPhysical(Emulation& e, int64_t x0, int64_t y0, int64_t x1, int64_t y1, int level);
// One raster row at the logical position (dots), widened scale times.
void rasterRow(Emulation& e, int32_t lx, int32_t ly, const uint8_t* data, uint32_t bytes, int scale);
// The underline of a printed run: 3 dots high, width dots wide, from x (units).
void drawUnderline(Emulation& e, int32_t x, int32_t widthDots);

// ---- commands.cpp
void dispatchTwoChar(Emulation& e, uint8_t c);
void dispatchParameter(Emulation& e, uint8_t paramChar, uint8_t group, uint8_t letter, const Value& v);
void dataByte(Emulation& e, uint8_t b);
void finishData(Emulation& e);

// ---- raster.cpp
// ESC * r and ESC * b commands (group 'r' or 'b').
void rasterCommand(Emulation& e, uint8_t group, uint8_t letter, const Value& v);
// One row's data as it arrived (n may be 0).
void rasterRowData(Emulation& e, const uint8_t* data, uint32_t n);
void resetRaster(Emulation& e);

// ---- text.cpp
// Prints a character; forced: printed even where the font has none.
void printChar(Emulation& e, uint8_t c, bool forced = false);

// ---- fonts.cpp
void selectFont(Emulation& e, int which);
void selectBoth(Emulation& e);
void selectById(Emulation& e, int which, uint16_t id);
void deleteTemporaryFonts(Emulation& e);
void fontControl(Emulation& e, int op);
void fontDescriptorDownload(Emulation& e, const uint8_t* data, uint32_t n);
void characterDownload(Emulation& e, const uint8_t* data, uint32_t n);
void freeSlot(Emulation& e, FontSlot& s);
void refreshActive(Emulation& e, int slot);
int slotById(const Emulation& e, uint16_t id);
const CharRecord* activeChar(const Emulation& e, uint8_t c);
bool isNationalSet(uint16_t symbolSet, int* row = nullptr);
uint8_t nationalReplace(int row, uint8_t c);

// ---- macros.cpp
void macroId(Emulation& e, int id);
void macroControl(Emulation& e, int op);
void recordBytes(Emulation& e, const uint8_t* data, size_t n);
void runOverlay(Emulation& e);
void resetMacros(Emulation& e);  // temporaries deleted, no overlay
void cancelOverlay(Emulation& e);
void freeMacros(Emulation& e);

// ---- defaults.cpp (ESC ! commands and the information pages)
void defaultsCommand(Emulation& e, uint8_t group, uint8_t letter, const Value& v);

// ---- parser.cpp
// Runs bytes (of a macro) through the parser with a parser state of their own.
void parseNested(Emulation& e, const uint8_t* data, size_t n);

}  // namespace pcl
