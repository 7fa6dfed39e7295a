/*
 * Builds a test harness around one PCL emulation, plus helpers that write PCL byte strings. Rig
 * hooks the emulation's page output so each printed bitmap is copied into pages. When asked, it
 * first feeds the built font file through as a download job, and only then starts the emulation.
 * Tests then push bytes with run, end jobs with end, and read the unfinished page with current.
 */
#include "tests/pcl/pcl_rig.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "pcl/internal.h"

namespace pcltest {

// The box is half-open, and black is false off the bitmap, so a box reaching past the page edges
// only counts real dots.
int PrintedPage::count(int64_t x0, int64_t y0, int64_t x1, int64_t y1) const {
  int n = 0;
  for (int64_t y = y0; y < y1; ++y)
    for (int64_t x = x0; x < x1; ++x) n += black(x, y);
  return n;
}

std::string fontFilePath() {
  const char* bin = std::getenv("QV_BIN");
  const std::string path = std::string(bin ? bin : "build/bin") + "/ROMFonts.DL";
  return std::filesystem::exists(path) ? path : std::string();
}

Rig::Rig(bool fonts, size_t heapBudget) : e(std::make_unique<pcl::Emulation>(heapBudget)) {
  pcl::lendBitmap(*e, nullptr, 0);
  // The hook copies stride × rows bytes, so each stored page keeps its own bits after the
  // emulation draws on.
  e->hooks.printPage = [this](const pcl::PageOut& p) {
    PrintedPage page;
    page.stride = p.stride;
    page.rows = p.rows;
    page.copies = p.copies;
    page.paperSource = p.paperSource;
    page.paperClass = p.paperClass;
    page.bits.assign(p.bitmap, p.bitmap + size_t(p.stride) * p.rows);
    pages.push_back(std::move(page));
  };
  if (fonts) {
    std::ifstream f(fontFilePath(), std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    const std::string bytes = ss.str();
    // downloadFile is set only while the font file is parsed and its job ended, and is cleared
    // before startEmulation.
    e->downloadFile = true;
    pcl::parseBytes(*e, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    pcl::endJob(*e);
    e->downloadFile = false;
  }
  pcl::startEmulation(*e);
}

void Rig::run(std::string_view bytes) {
  pcl::parseBytes(*e, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

void Rig::end() { pcl::endJob(*e); }

// Only the geometry and bits are filled in; copies, paperSource and paperClass stay 0.
PrintedPage Rig::current() const {
  PrintedPage page;
  page.stride = pcl::bitmapStride(*e);
  page.rows = pcl::bitmapRows(*e);
  page.bits.assign(e->bitmap, e->bitmap + size_t(page.stride) * page.rows);
  return page;
}

std::string esc(std::string_view text) {
  std::string s;
  for (size_t i = 0; i < text.size(); ++i) {
    // Only a backslash followed by 'e' becomes ESC, so "\\e&a1C" gives ESC & a 1 C; any other
    // backslash, or one at the end, is kept.
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'e') {
      s += ESC;
      ++i;
    } else {
      s += text[i];
    }
  }
  return s;
}

namespace {
// Big-endian: 300 is written as 0x01 0x2C.
void put16(std::string& s, int v) {
  s += char((v >> 8) & 0xFF);
  s += char(v & 0xFF);
}
}  // namespace

std::string fontDescriptor(const SoftFont& f) {
  std::string d;
  put16(d, 64);
  d += char(0);
  d += char(f.fontType);
  put16(d, 0);
  put16(d, 40);  // baseline
  put16(d, 30);  // cell width
  put16(d, 50);  // cell height
  d += char(f.orientation);
  d += char(f.spacing);
  put16(d, f.symbolSet);
  put16(d, f.pitch);
  put16(d, f.height);
  put16(d, 20);  // x-height
  d += char(0);
  d += char(f.style);
  d += char(f.weight);
  d += char(f.typeface);
  d += char(0);
  d += char(0);
  put16(d, 0);
  d += char(f.underlineDistance);
  d += char(3);
  put16(d, 200);
  put16(d, 120);
  d.append(12, '\0');
  d += "Test font       ";
  // The fields add up to 64 bytes, which matches both the size field and the 64 in the W command.
  return "\x1b*c" + std::to_string(f.id) + "D\x1b)s64W" + d;
}

std::string characterDownload(int code, int width, int height, int leftOffset, int topOffset, int deltaX) {
  std::string c;
  c += char(4);
  c += char(0);
  c += char(14);
  c += char(1);
  c += char(0);
  c += char(0);
  put16(c, leftOffset);
  put16(c, topOffset);
  put16(c, width);
  put16(c, height);
  put16(c, deltaX);
  const int rowBytes = (width + 7) / 8;
  // Rows are padded to whole bytes: width 10 uses 2 bytes per row, so 20 rows need 40 bytes. The W
  // count is the 16-byte header plus this bitmap.
  c.append(size_t(rowBytes) * size_t(height), '\xFF');
  return "\x1b*c" + std::to_string(code) + "E\x1b(s" + std::to_string(c.size()) + "W" + c;
}

std::string softFont(const SoftFont& f, std::string_view codes, int width, int height) {
  std::string s = fontDescriptor(f);
  // With topOffset equal to height, each character's bottom row sits on the baseline. The advance
  // is the font's pitch.
  for (char c : codes) s += characterDownload(uint8_t(c), width, height, 0, height, f.pitch);
  return s;
}

}  // namespace pcltest
