// romfonts: makes the PCL emulation's internal font file "ROMFonts.DL"
// from the machine's free fonts. Every font is rendered at 300 dpi into
// bitmap soft-font downloads (font descriptor, then one character
// descriptor per code), marked as internal fonts; the emulation reads the
// file at its first job as a font-download file.
//
//   romfonts [--fonts DIR] OUTPUT
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The output resolution in dots per inch; the em height in dots is points × 300 / 72, so a
// 12-point font has a 50-dot em height.
constexpr int kDpi = 300;

// Codes 160..255 of Roman-8 and 128..255 of PC-8, as Unicode.
constexpr uint16_t kRoman8High[96] = {
    0x00A0, 0x00C0, 0x00C2, 0x00C8, 0x00CA, 0x00CB, 0x00CE, 0x00CF, 0x00B4, 0x02CB, 0x02C6, 0x00A8, 0x02DC, 0x00D9,
    0x00DB, 0x20A4, 0x00AF, 0x00DD, 0x00FD, 0x00B0, 0x00C7, 0x00E7, 0x00D1, 0x00F1, 0x00A1, 0x00BF, 0x00A4, 0x00A3,
    0x00A5, 0x00A7, 0x0192, 0x00A2, 0x00E2, 0x00EA, 0x00F4, 0x00FB, 0x00E1, 0x00E9, 0x00F3, 0x00FA, 0x00E0, 0x00E8,
    0x00F2, 0x00F9, 0x00E4, 0x00EB, 0x00F6, 0x00FC, 0x00C5, 0x00EE, 0x00D8, 0x00C6, 0x00E5, 0x00ED, 0x00F8, 0x00E6,
    0x00C4, 0x00EC, 0x00D6, 0x00DC, 0x00C9, 0x00EF, 0x00DF, 0x00D4, 0x00C1, 0x00C3, 0x00E3, 0x00D0, 0x00F0, 0x00CD,
    0x00CC, 0x00D3, 0x00D2, 0x00D5, 0x00F5, 0x0160, 0x0161, 0x00DA, 0x0178, 0x00FF, 0x00DE, 0x00FE, 0x00B7, 0x00B5,
    0x00B6, 0x00BE, 0x2014, 0x00BC, 0x00BD, 0x00AA, 0x00BA, 0x00AB, 0x25A0, 0x00BB, 0x00B1, 0x0000};
// Looked up with code − 128 for every PC-8 code from 128 to 255, while the Roman-8 table above is
// looked up with code − 160; a zero entry makes the download loop skip that code.
constexpr uint16_t kPc8High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// Stand-ins for characters a face may lack.
uint32_t fallback(uint32_t u) {
  // Consulted by render only after the face has no glyph for the exact code; 0 means there is no
  // second choice, so the code is left out.
  switch (u) {
    case 0x02CB: return 0x60;
    case 0x02C6: return 0x5E;
    case 0x02DC: return 0x7E;
    case 0x20A4: return 0xA3;
    default: return 0;
  }
}

constexpr uint16_t kRoman8 = 8 * 32 + 'U' - 64;  // 277
constexpr uint16_t kPc8 = 10 * 32 + 'U' - 64;    // 341

// Each field goes straight into the font descriptor or the character descriptors; only file,
// points and pitchQuarterDots also steer rendering.
struct FontRecipe {
  int number;  // internal font n: id 65531 − n
  const char* file;
  const char* name;  // 16 characters at most
  int symbolSet;
  int orientation;
  // Pitch in quarter dots at 300 dpi: 120 quarter dots are 30 dots, so 10 characters per inch. It
  // also becomes every character's delta x.
  int pitchQuarterDots;  // 120: 10 per inch; 72: 16.67 per inch
  double points;
  int style, weight, typeface;
};

// Portrait fonts are 1..8, landscape ones the same faces as 13..20.
const FontRecipe kFonts[] = {
    {1, "LiberationMono-Regular.ttf", "Courier", kRoman8, 0, 120, 12, 0, 0, 3},
    {2, "LiberationMono-Bold.ttf", "Courier Bold", kRoman8, 0, 120, 12, 0, 3, 3},
    {3, "LiberationMono-Italic.ttf", "Courier Italic", kRoman8, 0, 120, 12, 1, 0, 3},
    {4, "LiberationMono-Regular.ttf", "Courier", kPc8, 0, 120, 12, 0, 0, 3},
    {5, "LiberationMono-Bold.ttf", "Courier Bold", kPc8, 0, 120, 12, 0, 3, 3},
    {6, "LiberationMono-Italic.ttf", "Courier Italic", kPc8, 0, 120, 12, 1, 0, 3},
    {7, "LiberationMono-Regular.ttf", "Line Printer", kRoman8, 0, 72, 8.5, 0, 0, 0},
    {8, "LiberationMono-Regular.ttf", "Line Printer", kPc8, 0, 72, 8.5, 0, 0, 0},
};

// Appends the low 16 bits big-endian; a negative value goes in as two's complement, so −5 becomes
// FF FB.
void put16(std::string& s, int v) {
  s += char((v >> 8) & 0xFF);
  s += char(v & 0xFF);
}

// left and top are FreeType's bitmap_left and bitmap_top; rows hold 1-bit pixels packed most
// significant bit first, each row padded to whole bytes.
struct Glyph {
  int left = 0, top = 0, width = 0, height = 0;
  std::vector<uint8_t> rows;  // (width + 7) / 8 bytes a row
};

// The bitmap turned for a landscape font: logical column x becomes row
// (width − 1 − x), logical row y becomes column y.
Glyph turn(const Glyph& g) {
  // Only the bitmap turns; left and top are carried over unchanged. A glyph 3 wide and 2 high
  // becomes 2 wide and 3 high, and its pixel at x = 0, y = 1 lands in row 2, column 1.
  Glyph t;
  t.left = g.left;
  t.top = g.top;
  t.width = g.height;
  t.height = g.width;
  // The byte width of a row is worked out separately for input and output because width and height
  // swap.
  const int inBytes = (g.width + 7) / 8, outBytes = (t.width + 7) / 8;
  t.rows.assign(size_t(outBytes) * size_t(t.height), 0);
  for (int y = 0; y < g.height; ++y)
    for (int x = 0; x < g.width; ++x)
      if ((g.rows[size_t(y * inBytes + x / 8)] >> (7 - x % 8)) & 1) {
        const int row = g.width - 1 - x, col = y;
        t.rows[size_t(row * outBytes + col / 8)] |= uint8_t(0x80 >> (col % 8));
      }
  return t;
}

// False when neither the code nor its fallback has a glyph, or FreeType cannot load it; the caller
// then leaves that code out of the font.
bool render(FT_Face face, uint32_t unicode, Glyph* out) {
  FT_UInt index = FT_Get_Char_Index(face, unicode);
  if (!index && fallback(unicode)) index = FT_Get_Char_Index(face, fallback(unicode));
  if (!index) return false;
  // A mono render yields a 1-bit bitmap whose pitch can be wider than the packed row, so the rows
  // are copied one by one below and the padding is dropped.
  if (FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO)) return false;
  const FT_Bitmap& b = face->glyph->bitmap;
  out->left = face->glyph->bitmap_left;
  out->top = face->glyph->bitmap_top;
  out->width = int(b.width);
  out->height = int(b.rows);
  const int bytes = (out->width + 7) / 8;
  out->rows.assign(size_t(bytes) * size_t(out->height), 0);
  for (int y = 0; y < out->height; ++y)
    std::memcpy(&out->rows[size_t(y * bytes)], b.buffer + y * b.pitch, size_t(bytes));
  return true;
}

// Appends one complete font download (descriptor, then characters) to pcl. False only when the
// face file cannot be opened; characters that fail to render are skipped.
bool writeFont(FT_Library lib, const std::filesystem::path& dir, const FontRecipe& f, int orientation,
               std::string& pcl) {
  FT_Face face;
  const std::string path = (dir / f.file).string();
  if (FT_New_Face(lib, path.c_str(), 0, &face)) {
    std::fprintf(stderr, "romfonts: cannot read %s\n", path.c_str());
    return false;
  }
  // The advance of the face is 0.6 em: the em across is set so that a
  // character cell is the pitch exactly; the height is the point size.
  const double cellDots = f.pitchQuarterDots / 4.0;
  // Courier at pitch 120 gives 30-dot cells and a 50-dot em across; Line Printer at pitch 72 gives
  // 18-dot cells and a 30-dot em across, while 8.5 points gives an em height of 35.4 dots.
  const double emAcross = cellDots / 0.6, emDown = f.points * kDpi / 72.0;
  // Width and height are set apart, so the Line Printer glyphs come out narrower than their height
  // would make them.
  FT_Set_Pixel_Sizes(face, FT_UInt(std::lround(emAcross)), FT_UInt(std::lround(emDown)));
  // FreeType size metrics are in 26.6 fixed point, hence the division by 64 before rounding to
  // whole dots.
  const int ascent = int(std::lround(face->size->metrics.ascender / 64.0));
  const int descent = int(std::lround(-face->size->metrics.descender / 64.0));
  const int cellWidth = int(std::lround(cellDots)), cellHeight = ascent + descent;
  // Landscape copies take the portrait number plus 12, so fonts 1..8 become 13..20.
  const int number = f.number + (orientation ? 12 : 0);

  // The font descriptor.
  std::string d;
  // The fields appended below add up to exactly 64 bytes, which matches both this size field and
  // the 64 in the download command; a field added or removed must change both.
  put16(d, 64);                            // descriptor size
  d += char(0);                            // reserved
  d += char(f.symbolSet == kPc8 ? 2 : 1);  // font type: eight-bit or PC-8
  put16(d, 0);                             // reserved
  put16(d, ascent);                        // baseline distance
  put16(d, cellWidth);
  put16(d, cellHeight);
  d += char(orientation);
  d += char(0);  // fixed spacing
  put16(d, f.symbolSet);
  put16(d, f.pitchQuarterDots);
  // The height in quarter dots: 12 points gives 200 and 8.5 points gives 142 after rounding.
  put16(d, int(std::lround(f.points * 1200 / 72)));                   // height in quarter dots
  put16(d, int(std::lround(face->size->metrics.y_ppem * 0.53 * 4)));  // x-height
  d += char(0);                                                       // width type
  d += char(f.style);
  d += char(f.weight);
  d += char(f.typeface);
  d += char(0);              // reserved
  d += char(0);              // serif style
  put16(d, 0);               // reserved
  // Stored as one signed byte, so −5 goes out as FB.
  d += char(-5);             // underline distance: 5 dots below the baseline
  d += char(3);              // underline height
  put16(d, cellHeight * 4);  // text height
  put16(d, cellWidth * 4);   // text width
  put16(d, 0);
  put16(d, 0);
  d += char(0);
  d += char(0);
  d.append(6, '\0');
  // Pads the name with spaces or cuts it to 16 characters; the 17th byte only holds snprintf's
  // terminator and is not sent.
  char name[17] = {};
  std::snprintf(name, sizeof name, "%-16s", f.name);
  d.append(name, 16);

  // Sets the font ID to number and sends the descriptor as a 64-byte font header download.
  pcl += "\x1bR\x1b*c" + std::to_string(number) + "D\x1b)s64W" + d;

  // PC-8 fonts cover codes 32..255 and Roman-8 fonts stop at 254.
  const int last = f.symbolSet == kPc8 ? 255 : 254;
  for (int code = 32; code <= last; ++code) {
    uint32_t unicode = code < 128 ? uint32_t(code) : 0;
    if (code == 127) continue;
    // Codes below 128 map to themselves, 127 is skipped, Roman-8 codes 128..159 get 0 and are
    // skipped, and the remaining codes come from the tables.
    if (code >= 128) unicode = f.symbolSet == kPc8 ? kPc8High[code - 128] : (code >= 160 ? kRoman8High[code - 160] : 0);
    if (!unicode) continue;
    Glyph g;
    if (!render(face, unicode, &g)) continue;
    // Landscape fonts are rendered upright first and then turned, so both orientations share one
    // rendering path.
    if (orientation) g = turn(g);
    std::string c;
    // The header bytes here plus the five 16-bit fields make 16 bytes ahead of the bitmap; the
    // download length below is c.size(), so it counts both.
    c += char(4);   // format
    c += char(0);   // continuation
    c += char(14);  // descriptor size
    c += char(1);   // class: bitmap
    c += char(orientation);
    c += char(0);
    put16(c, g.left);
    put16(c, g.top);
    put16(c, g.width);
    put16(c, g.height);
    // Every character advances by the full pitch, which is what keeps the font fixed-spaced.
    put16(c, f.pitchQuarterDots);  // delta x
    c.append(reinterpret_cast<const char*>(g.rows.data()), g.rows.size());
    // Selects the character code, then sends its descriptor and bitmap as a character download.
    pcl += "\x1b*c" + std::to_string(code) + "E\x1b(s" + std::to_string(c.size()) + "W" + c;
  }
  FT_Done_Face(face);
  return true;
}

// Prints to stderr and returns 2, which main uses as the exit status for bad arguments.
int usage() {
  std::fputs(
      "usage: romfonts [--fonts DIR] OUTPUT\n"
      "  writes the PCL internal font file (ROMFonts.DL) rendered from the Liberation Mono faces\n"
      "  found in DIR (default /usr/share/fonts/truetype/liberation)\n",
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path dir = "/usr/share/fonts/truetype/liberation";
  std::string output;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help") {
      usage();
      return 0;
    }
    if (a == "--version") {
      std::puts("romfonts 1.0");
      return 0;
    }
    // --fonts with no following argument falls through to usage.
    if (a == "--fonts" && i + 1 < argc) {
      dir = argv[++i];
    } else if (!a.empty() && a[0] != '-' && output.empty()) {
      output = a;
    } else {
      return usage();
    }
  }
  if (output.empty()) return usage();
  FT_Library lib;
  if (FT_Init_FreeType(&lib)) {
    std::fputs("romfonts: cannot start the font library\n", stderr);
    return 1;
  }
  // The literal is split because E is a hex digit: written as one piece, the escape would take it
  // in and the reset command would be lost.
  std::string pcl =
      "\x1b"
      "E";
  // All portrait fonts come first, then all landscape ones; the first face that cannot be read
  // ends the program before anything is written.
  for (int orientation = 0; orientation < 2; ++orientation)
    for (const FontRecipe& f : kFonts)
      if (!writeFont(lib, dir, f, orientation, pcl)) return 1;
  FT_Done_FreeType(lib);
  // The download goes to OUTPUT.tmp and is renamed over OUTPUT only after a complete write and
  // close, so a failed write leaves an existing OUTPUT unchanged.
  const std::string temp = output + ".tmp";
  FILE* out = std::fopen(temp.c_str(), "wb");
  if (!out || std::fwrite(pcl.data(), 1, pcl.size(), out) != pcl.size() || std::fclose(out) != 0) {
    std::fprintf(stderr, "romfonts: cannot write %s\n", output.c_str());
    return 1;
  }
  std::error_code ec;
  std::filesystem::rename(temp, output, ec);
  if (ec) {
    std::fprintf(stderr, "romfonts: cannot write %s: %s\n", output.c_str(), ec.message().c_str());
    return 1;
  }
  // The count is two fonts per recipe, one per orientation: 16 here.
  std::fprintf(stderr, "romfonts: %s: %zu bytes, %zu fonts\n", output.c_str(), pcl.size(), 2 * std::size(kFonts));
  return 0;
}
