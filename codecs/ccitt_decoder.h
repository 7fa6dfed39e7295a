// The CCITT fax decoder: Group 3 one-dimensional (Modified Huffman), Group 3
// two-dimensional and Group 4 data, one row at a time, as the T.4 and T.6
// Recommendations define them. Rows are kept as change lists (the columns at
// which the colour changes, the first being where the first white run ends),
// not as bitmaps; each row is rendered to bytes (most significant bit first)
// or scaled into a page bitmap (least significant bit first) only at the end.
//
// The decoder fetches source bytes one at a time and only when a code needs
// them, and when it stops normally it hands back the whole bytes it looked at
// but did not use, so that a program read through the same file goes on
// right after the fax data.
#pragma once

#include <cstddef>
#include <cstdint>

namespace filters {

struct CcittParams {
  int k = 0;                       // < 0 Group 4, 0 one-dimensional, > 0 mixed
  uint16_t columns = 1728;         // pixels per row, 1 or more
  uint16_t rows = 0;               // rows expected, 0 = unknown
  bool endOfLine = false;          // an EOL precedes every row
  bool byteAlign = false;          // rows (or, with EOLs, the EOLs) are byte aligned
  bool endOfBlock = true;          // the data ends with EOFB or RTC
  bool blackIs1 = false;           // byte output: 1 bits are black
  int damagedRowsBeforeError = 0;  // rows replaced by their predecessor before an error (EOLs, K >= 0)
};

// Why decoding stopped: below 100 a normal end, from 100 an error.
enum CcittStatus : int {
  kCcittRunning = 0,
  kCcittEndOfBlock = 1,       // EOFB or RTC, or the data ended after a whole row
  kCcittRowsDone = 2,         // Rows rows decoded
  kCcittBadEol = 100,         // nine zero bits not followed by a valid EOL
  kCcittSourceEnded = 101,    // the data ended inside a row
  kCcittRowTooLong = 102,     // a row ended beyond the column count (or had too many changes)
  kCcittBadEolInWhite = 103,  // eight zero bits inside a white run not followed by 0001
  kCcittBadWhite = 104,
  kCcittBadBlack = 105,
  kCcittMissingEol = 106,  // a row without its EOL while EOLs are required
  kCcittExtension = 107,   // an extension code (uncompressed mode included)
  kCcittBackwards = 108,   // a vertical code left of the previous change
  kCcittEolInRow = 200,    // an EOL inside a two-dimensionally coded row
};

// Where the codec's bytes come from, and where unused ones go back.
struct CcittSource {
  int (*next)(void* ctx);                // next byte, -1 at the end
  bool (*unread)(void* ctx, uint8_t b);  // puts a byte back in front
  void* ctx;
};

// A page bitmap: 1 = black, leftmost pixel in the least significant bit.
struct FrameTarget {
  uint8_t* base = nullptr;
  uint32_t rowBits = 0;  // a multiple of 8
  uint32_t rows = 0;
  uint32_t xScale = 0;  // 1/4096 units; 0 = fit the columns to the row
  uint32_t yScale = 0;  // 0 = fit the rows to the frame (or as xScale)
};

class CcittDecoder {
 public:
  // Entries of each of the two change lists the caller provides.
  static constexpr size_t lineEntries(uint16_t columns) { return size_t(columns) + 256; }
  // Bytes of one output row.
  static constexpr size_t rowBytes(uint16_t columns) { return (size_t(columns) + 7) / 8; }

  // lineA and lineB hold lineEntries(columns) entries; row holds rowBytes(columns).
  void init(const CcittParams& p, uint16_t* lineA, uint16_t* lineB, uint8_t* row, CcittSource src);

  // Up to n bytes of decoded rows; fewer when decoding stopped (status()).
  int read(uint8_t* out, int n);
  // Decodes every row into the frame; true when no error stopped it.
  bool decodeToFrame(const FrameTarget& frame);

  // Decodes the next row into the coding line; false when there is none.
  bool nextRow();
  const uint16_t* changes() const { return cur_; }
  int changeCount() const { return curCount_; }
  int status() const { return status_; }
  int rowsDecoded() const { return rowCount_; }

 private:
  bool fill(int n);
  uint32_t peek(int n) const;
  void skip(int n) { nbits_ -= n; }
  void handBack();
  bool rowStart();
  int decodeRun(int colour, int base);
  bool append(int position);
  bool decode1D();
  bool decode2D();
  bool recoverDamaged();
  void renderRow();
  void frameRow(const FrameTarget& frame, uint8_t* dst) const;

  CcittParams p_;
  CcittSource src_{};
  uint16_t* ref_ = nullptr;  // reference line: the previous row's changes
  uint16_t* cur_ = nullptr;  // coding line: the row being decoded
  int refCount_ = 0, curCount_ = 0;
  int capacity_ = 0;        // changes a row may hold
  uint8_t* row_ = nullptr;  // the current row as bytes
  int rowPos_ = 0, rowLen_ = 0;
  uint64_t bits_ = 0;  // bit buffer: the low nbits_ bits are unread
  int nbits_ = 0;
  bool sourceEnded_ = false;
  int status_ = kCcittRunning;
  int eolCount_ = 0;  // EOLs since the last row
  int rowCount_ = 0;
  int damaged_ = 0;
  bool oneDimensional_ = true;  // mixed mode: the tag of the last EOL
  bool startDone_ = false;      // the row start of the next row has run
  // Frame output: the horizontal scale tables and the vertical remainder.
  uint32_t xLow_[256]{}, xHigh_[256]{};
};

}  // namespace filters
