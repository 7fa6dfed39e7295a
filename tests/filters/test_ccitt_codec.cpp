// The CCITT fax decoder on its own: the shared sample streams, and small
// streams written here code by code for the edge cases of the modes, the
// EOLs, the parameters and for bad data.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "codecs/ccitt_decoder.h"
#include "codecs/ccitt_tables.h"
#include "tests/filters/corpus.h"

namespace {

using namespace filters;

// Byte source for the decoder. next gives -1 at the end. unread ignores the value passed and only
// steps back one position, so it assumes the byte handed back is the one just read; it fails only
// at position 0.
struct Bytes {
  std::vector<uint8_t> data;
  size_t pos = 0;
  static int next(void* c) {
    auto* b = static_cast<Bytes*>(c);
    return b->pos < b->data.size() ? b->data[b->pos++] : -1;
  }
  static bool unread(void* c, uint8_t) {
    auto* b = static_cast<Bytes*>(c);
    if (b->pos == 0) return false;
    --b->pos;
    return true;
  }
};

struct Result {
  std::vector<uint8_t> bytes;
  int status = 0;
  // Shows how far the decoder consumed, counting any byte it handed back with unread.
  size_t left = 0;  // source bytes not taken
};

// The decoder works in caller-owned buffers sized by its own lineEntries and rowBytes helpers.
// They are declared before d, so they outlive it. Reads of chunk bytes go on until read returns 0
// or less. Bytes from rows decoded before an error are kept, which is what the error cases
// compare.
Result run(const CcittParams& p, std::vector<uint8_t> data, int chunk = 4096) {
  std::vector<uint16_t> a(CcittDecoder::lineEntries(p.columns)), b(a.size());
  std::vector<uint8_t> row(CcittDecoder::rowBytes(p.columns));
  Bytes src{std::move(data)};
  auto d = std::make_unique<CcittDecoder>();
  d->init(p, a.data(), b.data(), row.data(), {Bytes::next, Bytes::unread, &src});
  Result r;
  std::vector<uint8_t> buf(static_cast<size_t>(chunk));
  for (int n; (n = d->read(buf.data(), chunk)) > 0;) r.bytes.insert(r.bytes.end(), buf.begin(), buf.begin() + n);
  r.status = d->status();
  r.left = src.data.size() - src.pos;
  return r;
}

// A stream written as code texts ("0011 01 ..."): spaces are ignored,
// "W<n>"/"B<n>" are run codes, "|" pads to the next byte.
std::vector<uint8_t> bits(const std::string& text) {
  std::string flat;
  // Looks the run up in the colour's table first, then in the shared extended make-up codes.
  auto runCode = [](const auto& codes, int run) {
    for (const auto& c : codes)
      if (c.run == run) return std::string(c.bits);
    for (const auto& c : ccitt::kExtendedCodes)
      if (c.run == run) return std::string(c.bits);
    return std::string("?");
  };
  for (size_t i = 0; i < text.size();) {
    const char ch = text[i];
    if (ch == 'W' || ch == 'B') {
      size_t end = i + 1;
      while (end < text.size() && isdigit(static_cast<unsigned char>(text[end]))) ++end;
      int run = std::stoi(text.substr(i + 1, end - i - 1));
      // Make-up codes first, then the terminating code.
      while (run >= 64) {
        const int up = std::min(run / 64 * 64, 2560);
        flat += ch == 'W' ? runCode(ccitt::kWhiteCodes, up) : runCode(ccitt::kBlackCodes, up);
        run -= up;
      }
      flat += ch == 'W' ? runCode(ccitt::kWhiteCodes, run) : runCode(ccitt::kBlackCodes, run);
      i = end;
    } else {
      // Pads with zeros to the next byte boundary; nothing is added when already aligned. Spaces
      // and any other characters are dropped.
      if (ch == '|')
        while (flat.size() % 8) flat += '0';
      if (ch == '0' || ch == '1') flat += ch;
      ++i;
    }
  }
  while (flat.size() % 8) flat += '0';
  std::vector<uint8_t> out;
  // Packs eight text bits per byte, the first bit of the text into the most significant bit.
  for (size_t i = 0; i < flat.size(); i += 8) out.push_back(uint8_t(std::stoi(flat.substr(i, 8), nullptr, 2)));
  return out;
}

const std::string EOL = " 000000000001 ";
const std::string V0 = " 1 ", VR1 = " 011 ", VR2 = " 000011 ", VR3 = " 0000011 ", VL1 = " 010 ", VL2 = " 000010 ",
                  VL3 = " 0000010 ", H = " 001 ", P = " 0001 ";
const std::string EOFB = EOL + EOL;

// blackIs1 is set so that 1 bits in the output are black, matching the wanted bytes in Case.
CcittParams params(int k, int columns, int rows = 0) {
  CcittParams p;
  p.k = k;
  p.columns = uint16_t(columns);
  p.rows = uint16_t(rows);
  p.blackIs1 = true;
  return p;
}

TEST(CcittCodec, SampleStreamsDecodeExactly) {
  const std::string dir = qvtest::corpusDir();
  if (dir.empty()) GTEST_SKIP() << "no shared corpus";
  struct Sample {
    const char* file;
    int k;
    bool eol, align;
  };
  // clang-format off
  const Sample samples[] = {
      {"k0_eol_align8_rtc", 0, true, true}, {"k0_eol_rtc", 0, true, false}, {"k0_eol_tiff", 0, true, false},
      {"k4_eol_tiff", 4, true, false},      {"kneg1_eofb_tiff", -1, false, false},
  };
  // clang-format on
  for (const char* picture : {"small", "fax_page"}) {
    const auto pbm = qvtest::readFile(dir + "/ccitt/" + picture + ".pbm");
    ASSERT_FALSE(pbm.empty());
    int w = 0, h = 0, at = 0;
    // %n records the offset after the height. The +1 below skips the single whitespace byte that
    // ends a P4 header.
    ASSERT_EQ(std::sscanf(reinterpret_cast<const char*>(pbm.data()), "P4 %d %d%n", &w, &h, &at), 2);
    const std::vector<uint8_t> raster(pbm.begin() + at + 1, pbm.end());
    for (const Sample& s : samples) {
      SCOPED_TRACE(std::string(picture) + "_" + s.file);
      CcittParams p = params(s.k, w, h);
      p.endOfLine = s.eol;
      p.byteAlign = s.align;
      for (bool blackIs1 : {true, false}) {
        p.blackIs1 = blackIs1;
        const Result r =
            run(p, qvtest::readFile(dir + "/ccitt/" + picture + "_" + s.file + ".bin"), blackIs1 ? 4096 : 5);
        EXPECT_EQ(r.status, kCcittEndOfBlock);
        ASSERT_EQ(r.bytes.size(), raster.size());
        size_t differ = 0;
        for (size_t i = 0; i < raster.size(); ++i) differ += r.bytes[i] != uint8_t(blackIs1 ? raster[i] : ~raster[i]);
        EXPECT_EQ(differ, 0u);
      }
    }
  }
}

struct Case {
  const char* what;
  CcittParams p;
  std::string stream;
  std::vector<uint8_t> want;  // bytes out (BlackIs1 true)
  int status;
  size_t left = 0;  // source bytes left unread (after a normal end)
};

void check(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The same stream is read one byte at a time and 4096 at a time; output, status and
    // consumption must not depend on that slicing.
    for (int chunk : {1, 4096}) {
      const Result r = run(c.p, bits(c.stream), chunk);
      EXPECT_EQ(r.status, c.status);
      EXPECT_EQ(r.bytes, c.want);
      // The remaining-byte count is compared only for statuses ordered below kCcittBadEol, which
      // this relies on being the normal ends (end of block, rows done). It is not checked for
      // errors.
      if (c.status < kCcittBadEol) { EXPECT_EQ(r.left, c.left); }
    }
  }
}

// A two-dimensional stream's first row is coded against an all-white reference row. In "right and
// left vertical codes", row 1 is black 2–11 (0x3F 0xF0). In row 2, VR3 puts a change at 2+3 = 5
// and VL2 at 12−2 = 10, giving black 5–9 (0x07 0xC0).
TEST(CcittCodec, TwoDimensionalModes) {
  CcittParams g4 = params(-1, 16);
  // clang-format off
  check({
      {"one white row, then EOFB", params(-1, 8), V0 + EOFB, {0x00}, kCcittEndOfBlock},
      // a0 starts before column 0: a reference row that begins black gives
      // b1 = 0, so V0 makes the new row begin black too.
      {"a row beginning black follows one", g4, H + "W0 B4" + V0 + V0 + V0 + V0 + EOFB, {0xF0, 0x00, 0xF0, 0x00},
       kCcittEndOfBlock},
      {"eight V0 codes in one byte", g4, H + "W1 B1" + H + "W1 B1" + H + "W1 B1" + H + "W1 B1" + V0 + "11111111" + V0 + EOFB,
       {0x55, 0x00, 0x55, 0x00}, kCcittEndOfBlock},
      {"pass mode skips a black run of the reference row", g4, H + "W4 B4" + V0 + P + V0 + EOFB,
       {0x0F, 0x00, 0x00, 0x00}, kCcittEndOfBlock},
      {"right and left vertical codes", g4, H + "W2 B10" + V0 + VR3 + VL2 + V0 + EOFB, {0x3F, 0xF0, 0x07, 0xC0},
       kCcittEndOfBlock},
      {"a change right at the last column", g4, H + "W15 B1" + VR1 + EOFB, {0x00, 0x01, 0x00, 0x00},
       kCcittEndOfBlock},
  });
  // clang-format on
}

// In "mixed", the bit after each EOL picks the row coding: 1 for one-dimensional, 0 for
// two-dimensional. In row 2, V0 copies the change at 4 and VR1 moves 8 to 9, giving black 4–8
// (0x0F 0x80). In twoRows, the two W16 codes take 12 bits, padded to two bytes. Decoding stops
// after Rows rows, and the two bytes after them stay unread.
TEST(CcittCodec, OneDimensionalAndEols) {
  CcittParams g3 = params(0, 16);
  g3.endOfLine = true;
  CcittParams aligned = params(0, 16);
  aligned.byteAlign = true;
  CcittParams alignedEol = g3;
  alignedEol.byteAlign = true;
  CcittParams wide = params(0, 3000);
  CcittParams mixed = params(4, 16);
  mixed.endOfLine = true;
  CcittParams twoRows = params(0, 16, 2);
  twoRows.endOfBlock = false;
  std::vector<uint8_t> wideRow(375, 0);
  wideRow[374] = 0x01;
  // clang-format off
  check({
      {"make-up and extended make-up codes", wide, "W2999 B1", wideRow, kCcittEndOfBlock},
      {"EOL before each row, RTC at the end", g3, EOL + "W4 B12" + EOL + "W16" + EOL + EOL + EOL + EOL + EOL + EOL,
       {0x0F, 0xFF, 0x00, 0x00}, kCcittEndOfBlock},
      {"fill bits before an EOL", g3, EOL + "W4 B12 0000000" + EOL + "W16", {0x0F, 0xFF, 0x00, 0x00}, kCcittEndOfBlock},
      {"byte-aligned rows", aligned, "W4 B12 | W1 B1 W14 |", {0x0F, 0xFF, 0x40, 0x00}, kCcittEndOfBlock},
      {"EOLs ending on byte boundaries", alignedEol, "0000" + EOL + "W4 B12 0000 00" + EOL + "W16",
       {0x0F, 0xFF, 0x00, 0x00}, kCcittEndOfBlock},
      {"mixed rows: the tag after each EOL", mixed, EOL + "1 W4 B4 W8" + EOL + "0" + V0 + VR1 + V0 + EOL + "1",
       {0x0F, 0x00, 0x0F, 0x80}, kCcittEndOfBlock},
      {"Rows rows, then what follows is left alone", twoRows, "W16 W16 | 01100001 01100010", {0, 0, 0, 0},
       kCcittRowsDone, 2},
      {"data ending after a whole row keeps the row", params(0, 8), "W8 W2 B6", {0x00, 0x3F}, kCcittEndOfBlock},
  });
  // clang-format on
}

// Without a tolerance the overlong second row is an error, after the first row's bytes have been
// given out. With damagedRowsBeforeError 1 it is replaced by a copy of the previous row, and
// decoding goes on to the white row and a normal end.
TEST(CcittCodec, BadDataEndsInAnError) {
  CcittParams g3 = params(0, 16);
  g3.endOfLine = true;
  CcittParams damaged = g3;
  damaged.damagedRowsBeforeError = 1;
  // clang-format off
  check({
      {"runs adding up past Columns", params(0, 16), "W10 B10", {}, kCcittRowTooLong},
      {"a vertical code pointing left of column 0", params(-1, 16), H + "W1 B3" + V0 + VL3, {0x70, 0x00},
       kCcittBackwards},
      {"a vertical code right of the row's end", params(-1, 16), VR3, {}, kCcittRowTooLong},
      {"an EOL missing while EOLs are required", g3, "W16", {}, kCcittMissingEol},
      {"nine zero bits that are no EOL", g3, "000000000 1", {}, kCcittBadEol},
      {"an invalid black code", params(0, 16), "W4 00000000 0000", {}, kCcittBadBlack},
      {"eight zero bits in a white run without EOL", params(0, 16), "W4 B4 00000000 0011", {}, kCcittBadEolInWhite},
      {"an extension code", params(-1, 16), "0000001 111", {}, kCcittExtension},
      {"an EOL inside a two-dimensional row", params(-1, 16), H + "W4 B4" + EOL, {}, kCcittEolInRow},
      {"the data ending inside a row", params(0, 16), "W4", {}, kCcittSourceEnded},
      {"a damaged row beyond the tolerance", g3, EOL + "W4 B12" + EOL + "W10 B10" + EOL + "W16", {0x0F, 0xFF},
       kCcittRowTooLong},
      {"a damaged row repeats the row before it", damaged, EOL + "W4 B12" + EOL + "W10 B10" + EOL + "W16",
       {0x0F, 0xFF, 0x0F, 0xFF, 0x00, 0x00}, kCcittEndOfBlock},
  });
  // clang-format on
}

TEST(CcittCodec, WidestRowsAreBounded) {
  // Columns 65535 (the low 16 bits of 2147483647): a white row of make-up
  // codes decodes; runs past the end stop with an error at once.
  const Result ok = run(params(0, 65535), bits("W65535"));
  // 65535 columns round up to 8192 bytes. In the second stream, W65535 completes a row, and the
  // next row's runs add up to 69000, past the width.
  EXPECT_EQ(ok.status, kCcittEndOfBlock);
  EXPECT_EQ(ok.bytes.size(), 8192u);
  EXPECT_EQ(run(params(0, 65535), bits("W65535 W60000 B9000")).status, kCcittRowTooLong);
}

// Row 1, W2 B2 W4, is black at columns 2–3. Doubled across that becomes 4–7, which in
// least-significant-bit-first order sets the top four bits of byte 0: 0xF0. Row 2, W6 B2, doubles
// to 12–15: 0xF0 in the second byte of each frame row.
TEST(CcittCodec, FrameOutputScalesRows) {
  // Two 8-column rows into a 16 x 4 frame: each pixel twice across and each
  // row twice down, least significant bit first.
  CcittParams p = params(0, 8, 2);
  p.blackIs1 = false;
  std::vector<uint16_t> a(CcittDecoder::lineEntries(8)), b(a.size());
  // The frame is filled with 0xEE first, so the expected value proves every byte was written.
  std::vector<uint8_t> row(1), frame(8, 0xEE);
  Bytes src{bits("W2 B2 W4 W6 B2")};
  CcittDecoder d;
  d.init(p, a.data(), b.data(), row.data(), {Bytes::next, Bytes::unread, &src});
  FrameTarget f{frame.data(), 16, 4, 0, 0};
  EXPECT_TRUE(d.decodeToFrame(f));
  EXPECT_EQ(frame, (std::vector<uint8_t>{0xF0, 0x00, 0xF0, 0x00, 0x00, 0xF0, 0x00, 0xF0}));
}

}  // namespace
