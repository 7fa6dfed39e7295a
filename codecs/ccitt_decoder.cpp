// CCITT fax decoding.
//
// Two-dimensional rows follow T.4 section 4.2 / T.6: a0 starts before the
// first column (position -1, white), so that b1 may be column 0 when the
// reference row begins with black; b1 is the first change of the reference
// row right of a0 whose colour is opposite to a0's, b2 the change after it.
// In the change lists even entries are changes to black, odd ones changes
// to white, so b1 is kept as an index of the right parity and moved in
// steps of two. Every list ends with the column count repeated, which stops
// every search at the row's end.
//
// Row starts: fill bits, EOLs, the mode tag of mixed coding, and the end of
// the data (EOFB, RTC, or the source ending after a whole row) are handled
// before each row, so the end is known before the last row goes out.
#include "codecs/ccitt_decoder.h"

#include <algorithm>
#include <cstring>

#include "codecs/ccitt_tables.h"

namespace filters {

namespace {

constexpr int kSentinels = 4;

constexpr uint32_t mask(int n) { return n >= 32 ? ~0u : (1u << n) - 1u; }

// Inverts bits [s, e) of a row stored most significant bit first.
void invertMsbFirst(uint8_t* row, int s, int e) {
  if (s >= e) return;
  const int sb = s >> 3, eb = (e - 1) >> 3;
  const uint8_t left = uint8_t(0xFF >> (s & 7));
  const uint8_t right = uint8_t(0xFF << (7 - ((e - 1) & 7)));
  if (sb == eb) {
    row[sb] ^= uint8_t(left & right);
    return;
  }
  row[sb] ^= left;
  for (int k = sb + 1; k < eb; ++k) row[k] ^= 0xFF;
  row[eb] ^= right;
}

// The same for a row stored least significant bit first (the page bitmap).
void invertLsbFirst(uint8_t* row, uint32_t s, uint32_t e) {
  if (s >= e) return;
  const uint32_t sb = s >> 3, eb = (e - 1) >> 3;
  const uint8_t left = uint8_t(0xFF << (s & 7));
  const uint8_t right = uint8_t(0xFF >> (7 - ((e - 1) & 7)));
  if (sb == eb) {
    row[sb] ^= uint8_t(left & right);
    return;
  }
  row[sb] ^= left;
  for (uint32_t k = sb + 1; k < eb; ++k) row[k] ^= 0xFF;
  row[eb] ^= right;
}

}  // namespace

void CcittDecoder::init(const CcittParams& p, uint16_t* lineA, uint16_t* lineB, uint8_t* row, CcittSource src) {
  p_ = p;
  if (p_.rows == 0) p_.endOfBlock = true;  // nothing else can end the data
  src_ = src;
  ref_ = lineA;
  cur_ = lineB;
  row_ = row;
  // A sound row has at most columns + 1 changes; the rest of the list is
  // room for the end marks.
  capacity_ = int(p_.columns) + 2;
  for (int k = 0; k < kSentinels; ++k) ref_[k] = cur_[k] = p_.columns;
  refCount_ = curCount_ = 0;
  rowPos_ = rowLen_ = 0;
  bits_ = 0;
  nbits_ = 0;
  sourceEnded_ = false;
  status_ = kCcittRunning;
  eolCount_ = rowCount_ = damaged_ = 0;
  oneDimensional_ = true;
  startDone_ = false;
}

// Bits ------------------------------------------------------------------------

bool CcittDecoder::fill(int n) {
  while (nbits_ < n) {
    if (sourceEnded_) return false;
    const int c = src_.next(src_.ctx);
    if (c < 0) {
      sourceEnded_ = true;
      return false;
    }
    bits_ = bits_ << 8 | uint32_t(c);
    nbits_ += 8;
  }
  return true;
}

// The next n bits (n <= 24); past the end of the data they read as 0.
uint32_t CcittDecoder::peek(int n) const {
  if (nbits_ >= n) return uint32_t(bits_ >> (nbits_ - n)) & mask(n);
  return uint32_t(bits_ << (n - nbits_)) & mask(n);
}

// Whole bytes fetched but not used go back to the source, last first.
void CcittDecoder::handBack() {
  while (nbits_ >= 8) {
    if (!src_.unread(src_.ctx, uint8_t(bits_))) break;
    bits_ >>= 8;
    nbits_ -= 8;
  }
}

// Row start ---------------------------------------------------------------------

bool CcittDecoder::rowStart() {
  for (;;) {
    // Byte-aligned rows begin at a byte; with EOLs the fill before each EOL
    // does the aligning, and the EOL search below skips it.
    if (p_.byteAlign && eolCount_ == 0 && (p_.k < 0 || !p_.endOfLine)) nbits_ -= nbits_ & 7;
    fill(9);
    if (peek(9) != 0) return true;  // the row's data begins here
    if (nbits_ < 9) break;          // only zero bits are left
    skip(9);
    fill(2);
    if (peek(2) != 0) {
      status_ = kCcittBadEol;
      return false;
    }
    // Fill bits of any length, then the 1 that ends the EOL.
    bool ended = false;
    for (;;) {
      if (!fill(1)) {
        ended = true;
        break;
      }
      if ((bits_ & mask(nbits_)) == 0) {
        nbits_ = 0;  // all zero: fill
        continue;
      }
      const bool one = peek(1) != 0;
      skip(1);
      if (one) break;
    }
    if (ended) break;
    ++eolCount_;
    if (p_.k > 0) {
      if (!fill(1)) break;
      oneDimensional_ = peek(1) != 0;
      skip(1);
    }
    if ((p_.k < 0 && eolCount_ >= 2) || (p_.k >= 0 && eolCount_ >= 6)) {
      status_ = kCcittEndOfBlock;
      return false;
    }
  }
  // The data ended where a row could begin: a normal end, with or without
  // the EOFB or RTC the data should close with.
  status_ = kCcittEndOfBlock;
  return false;
}

// Rows --------------------------------------------------------------------------

bool CcittDecoder::append(int position) {
  if (curCount_ >= capacity_) {
    status_ = kCcittRowTooLong;
    return false;
  }
  cur_[curCount_++] = uint16_t(position);
  return true;
}

// One run (make-up codes and a terminating code) of the colour, starting at
// base; -1 with the status set when it cannot be read.
int CcittDecoder::decodeRun(int colour, int base) {
  const ccitt::RunTable& t = colour ? ccitt::kBlackRuns : ccitt::kWhiteRuns;
  int total = 0;
  for (;;) {
    fill(8);
    ccitt::RunEntry e = t.first[peek(8)];
    if (e.kind == ccitt::kLonger) {
      fill(ccitt::kMaxCodeBits);
      e = t.second[(size_t(e.run) << ccitt::kSecondBits) | (peek(ccitt::kMaxCodeBits) & mask(ccitt::kSecondBits))];
    }
    if (e.kind == ccitt::kZeros) {
      // An EOL inside a white run is passed over.
      fill(12);
      if (nbits_ < 12) {
        status_ = kCcittSourceEnded;
        return -1;
      }
      if (peek(12) != 1) {
        status_ = kCcittBadEolInWhite;
        return -1;
      }
      skip(12);
      continue;
    }
    if (e.kind == ccitt::kInvalid || e.bits > nbits_) {
      status_ = sourceEnded_ && nbits_ < ccitt::kMaxCodeBits ? kCcittSourceEnded
                : colour                                     ? kCcittBadBlack
                                                             : kCcittBadWhite;
      return -1;
    }
    skip(e.bits);
    total += e.run;
    if (base + total > int(p_.columns)) {
      status_ = kCcittRowTooLong;
      return -1;
    }
    if (e.kind == ccitt::kTerminating) return total;
  }
}

bool CcittDecoder::decode1D() {
  int a0 = 0;
  int colour = 0;
  while (a0 < int(p_.columns)) {
    const int run = decodeRun(colour, a0);
    if (run < 0) return false;
    a0 += run;
    if (!append(a0)) return false;
    colour ^= 1;
  }
  return true;
}

bool CcittDecoder::decode2D() {
  const int columns = int(p_.columns);
  const uint16_t* ref = ref_;
  int a0 = -1;     // before the first column
  int colour = 0;  // white
  int bi = 0;      // index of b1 in the reference line
  auto advance = [&] {
    while (a0 < columns && ref[bi] <= a0) bi += 2;
  };
  auto vertical = [&](int delta) {
    const int a1 = int(ref[bi]) + delta;
    if (a1 < 0 || a1 < a0) return status_ = kCcittBackwards, false;
    if (a1 > columns) return status_ = kCcittRowTooLong, false;
    if (!append(a1)) return false;
    a0 = a1;
    colour ^= 1;
    ++bi;
    if (delta < 0)
      while (bi >= 2 && ref[bi - 2] > a0) bi -= 2;
    advance();
    return true;
  };

  while (a0 < columns) {
    fill(8);
    const ccitt::ModeEntry m = ccitt::kModes[peek(8)];
    if (m.bits > nbits_) {
      status_ = kCcittSourceEnded;
      return false;
    }
    switch (m.mode) {
      case ccitt::kV0:
        for (int j = 0; j < m.count && a0 < columns; ++j) {
          skip(1);
          if (!vertical(0)) return false;
        }
        break;
      case ccitt::kVR1:
        skip(m.bits);
        if (!vertical(1)) return false;
        break;
      case ccitt::kVR2:
        skip(m.bits);
        if (!vertical(2)) return false;
        break;
      case ccitt::kVR3:
        skip(m.bits);
        if (!vertical(3)) return false;
        break;
      case ccitt::kVL1:
        skip(m.bits);
        if (!vertical(-1)) return false;
        break;
      case ccitt::kVL2:
        skip(m.bits);
        if (!vertical(-2)) return false;
        break;
      case ccitt::kVL3:
        skip(m.bits);
        if (!vertical(-3)) return false;
        break;
      case ccitt::kPass:
        for (int j = 0; j < m.count && a0 < columns; ++j) {
          skip(4);
          a0 = ref[bi + 1];
          bi += 2;
          advance();
        }
        break;
      case ccitt::kHorizontal: {
        skip(m.bits);
        const int start = std::max(a0, 0);
        const int r1 = decodeRun(colour, start);
        if (r1 < 0) return false;
        const int r2 = decodeRun(colour ^ 1, start + r1);
        if (r2 < 0) return false;
        if (!append(start + r1) || !append(start + r1 + r2)) return false;
        a0 = start + r1 + r2;
        advance();
        break;
      }
      case ccitt::kExtension: status_ = kCcittExtension; return false;
      default: status_ = kCcittEolInRow; return false;
    }
  }
  return true;
}

// A damaged row (EOLs and K >= 0) repeats the row before it, and decoding
// goes on at the next EOL, until DamagedRowsBeforeError rows were replaced.
bool CcittDecoder::recoverDamaged() {
  if (!p_.endOfLine || p_.k < 0 || damaged_ >= p_.damagedRowsBeforeError || status_ == kCcittSourceEnded) return false;
  ++damaged_;
  status_ = kCcittRunning;
  std::memcpy(cur_, ref_, sizeof(uint16_t) * size_t(refCount_));
  curCount_ = refCount_;
  while (fill(12) && peek(12) != 1) skip(1);
  return true;
}

bool CcittDecoder::nextRow() {
  if (status_ != kCcittRunning) return false;
  if (!startDone_ && !rowStart()) return false;
  startDone_ = false;

  std::swap(ref_, cur_);
  refCount_ = curCount_;
  curCount_ = 0;
  bool ok;
  if (p_.endOfLine && eolCount_ == 0) {
    status_ = kCcittMissingEol;
    ok = false;
  } else {
    const bool twoD = p_.k < 0 || (p_.k > 0 && !oneDimensional_);
    ok = twoD ? decode2D() : decode1D();
  }
  if (!ok && !recoverDamaged()) return false;
  for (int k = 0; k < kSentinels; ++k) cur_[curCount_ + k] = p_.columns;
  eolCount_ = 0;
  ++rowCount_;

  if (p_.rows > 0 && rowCount_ >= p_.rows && !p_.endOfBlock) {
    status_ = kCcittRowsDone;
  } else {
    // The next row's start now, so that the end is known with this row.
    if (!rowStart() && status_ >= 100) return false;
    startDone_ = true;
    // With the rows all there, whatever follows that is no EOL belongs to
    // someone else.
    if (status_ == kCcittRunning && p_.rows > 0 && rowCount_ >= p_.rows) status_ = kCcittRowsDone;
  }
  if (status_ != kCcittRunning) handBack();
  return true;
}

// Output ------------------------------------------------------------------------

void CcittDecoder::renderRow() {
  const int columns = int(p_.columns);
  rowLen_ = int(rowBytes(p_.columns));
  std::memset(row_, p_.blackIs1 ? 0x00 : 0xFF, size_t(rowLen_));
  for (int i = 0; i < curCount_; i += 2) {
    const int s = cur_[i];
    if (s >= columns) break;
    invertMsbFirst(row_, s, std::min(int(cur_[i + 1]), columns));
  }
  rowPos_ = 0;
}

int CcittDecoder::read(uint8_t* out, int n) {
  int got = 0;
  while (got < n) {
    if (rowPos_ < rowLen_) {
      const int take = std::min(n - got, rowLen_ - rowPos_);
      std::memcpy(out + got, row_ + rowPos_, size_t(take));
      rowPos_ += take;
      got += take;
      continue;
    }
    if (!nextRow()) break;
    renderRow();
  }
  return got;
}

void CcittDecoder::frameRow(const FrameTarget& frame, uint8_t* dst) const {
  std::memset(dst, p_.blackIs1 ? 0xFF : 0x00, frame.rowBits / 8);
  auto map = [this](uint32_t x) { return xHigh_[(x >> 8) & 255] + xLow_[x & 255]; };
  for (int i = 0; i < curCount_; i += 2) {
    const uint32_t s = map(cur_[i]);
    if (cur_[i] >= p_.columns || s >= frame.rowBits) break;
    invertLsbFirst(dst, s, std::min(map(cur_[i + 1]), frame.rowBits));
  }
}

bool CcittDecoder::decodeToFrame(const FrameTarget& frame) {
  uint32_t xs = frame.xScale, ys = frame.yScale;
  if (xs == 0) xs = uint32_t(uint64_t(frame.rowBits) * 4096 / p_.columns);
  if (ys == 0) ys = p_.rows ? uint32_t(uint64_t(frame.rows) * 4096 / p_.rows) : xs;
  // Column x maps to xHigh[x >> 8] + xLow[x & 255]. Anything at or beyond
  // the row's end is alike, so the entries stop growing there.
  const uint64_t cap = uint64_t(frame.rowBits);
  for (uint32_t i = 0; i < 256; ++i) {
    xLow_[i] = uint32_t(std::min<uint64_t>(uint64_t(i) * xs / 4096, cap));
    xHigh_[i] = uint32_t(std::min<uint64_t>(uint64_t(i) * 256 * xs / 4096, cap));
  }
  ys = uint32_t(std::min<uint64_t>(ys, (uint64_t(frame.rows) + 1) << 12));
  const uint32_t stride = frame.rowBits / 8;
  uint32_t remainder = 0, y = 0;
  while (nextRow()) {
    remainder += ys;
    uint32_t times = remainder >> 12;
    remainder &= 0xFFF;
    for (; times > 0 && y < frame.rows; --times, ++y) frameRow(frame, frame.base + size_t(y) * stride);
  }
  return status_ < 100;
}

}  // namespace filters
