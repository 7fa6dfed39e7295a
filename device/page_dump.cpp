/*
 * Writes a page bitmap as a one-page PCX image. writePageDump maps the configured name to a path
 * under the environment's root and opens the file. writePcx then writes the 128-byte header and
 * the run-length-encoded rows through a PieceWriter, which buffers the bytes and remembers any
 * failed write until its final flush.
 */
#include "device/page_dump.h"

#include <array>

#include "env/environment.h"
#include "platform/paths.h"

namespace device {

namespace {

constexpr size_t kBufferSize = 1024;
constexpr uint32_t kMaxRun = 63;

// Each entry is its index with the bit order reversed and then inverted, so 0x01 becomes 0x7F and
// 0x00 becomes 0xFF.
constexpr std::array<uint8_t, 256> kReversedInverted = [] {
  std::array<uint8_t, 256> t{};
  for (unsigned b = 0; b < 256; ++b) {
    unsigned r = 0;
    for (int i = 0; i < 8; ++i)
      if (b & (1u << i)) r |= 0x80u >> i;
    t[b] = uint8_t(~r);
  }
  return t;
}();

// Collects output and writes it in pieces of kBufferSize bytes.
class PieceWriter {
 public:
  explicit PieceWriter(std::FILE* f) : f_(f) {}
  void put(uint8_t b) {
    buf_[n_++] = b;
    if (n_ == kBufferSize) flush();
  }
  // A failed write stays in ok_, so every later flush also returns false; the buffer is emptied
  // either way.
  bool flush() {
    if (n_ && std::fwrite(buf_.data(), 1, n_, f_) != n_) ok_ = false;
    n_ = 0;
    return ok_;
  }

 private:
  std::FILE* f_;
  std::array<uint8_t, kBufferSize> buf_{};
  size_t n_ = 0;
  bool ok_ = true;
};

void put16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

}  // namespace

bool writePcx(std::FILE* f, const uint8_t* bits, uint32_t stride, uint32_t rows) {
  uint8_t header[128] = {};
  header[0] = 10;
  header[1] = 2;
  header[2] = 1;
  header[3] = 1;
  // These are the last pixel column and the last row, counted from 0, as two-byte little-endian
  // numbers; a stride of 304 gives 2431.
  put16(header + 8, stride * 8 - 1);
  put16(header + 10, rows ? rows - 1 : 0);
  put16(header + 12, 640);
  put16(header + 14, 200);
  header[65] = 1;
  put16(header + 66, stride);
  if (std::fwrite(header, 1, sizeof header, f) != sizeof header) return false;
  PieceWriter out(f);
  for (uint32_t y = 0; y < rows; ++y) {
    const uint8_t* row = bits + size_t(y) * stride;
    // Every byte goes out with a count byte, even a run of one, so the row 00 00 00 FF becomes C3
    // FF C1 00. A run never crosses a row end, and kMaxRun keeps the count within the six bits
    // below 0xC0.
    for (uint32_t x = 0; x < stride;) {
      uint32_t run = 1;
      while (x + run < stride && run < kMaxRun && row[x + run] == row[x]) ++run;
      out.put(uint8_t(0xC0 + run));
      out.put(kReversedInverted[row[x]]);
      x += run;
    }
  }
  return out.flush();
}

bool writePageDump(core::Interp& ip, const std::string& name, const uint8_t* bits, uint32_t stride, uint32_t rows) {
  std::string error;
  auto mapped = platform::mapPath(env::environment(ip).root, name, &error);
  if (!mapped) return false;
  std::FILE* f = std::fopen(mapped->path.c_str(), "wb");
  if (!f) return false;
  const bool ok = writePcx(f, bits, stride, rows);
  // The file is closed even after a failed write, and a failed close also makes the result false.
  return std::fclose(f) == 0 && ok;
}

}  // namespace device
