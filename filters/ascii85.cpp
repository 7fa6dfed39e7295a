// ASCII85Decode and ASCII85Encode: four bytes as five characters "!" to
// "u", "z" for four zero bytes, "~>" at the end. The decoder stops right
// after the "~>", so the program text that follows stays unread.
#include <cstring>

#include "filters/codec.h"

namespace filters {

using core::Error;
using core::Interp;

namespace {

bool isWhite(int c) { return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

class Ascii85Decoder : public Codec {
 public:
  Ascii85Decoder(Interp& ip, SourceReader source) : Codec(ip), src_(std::move(source)) {}

  // Hands out bytes left from the last group first, then decodes more groups until n bytes are
  // out, the end is reached or an error is set. step may add no bytes when the source's buffered
  // text ran out mid-group, and the loop simply calls it again.
  size_t read(uint8_t* out, size_t n) override {
    size_t got = 0;
    while (got < n) {
      if (pendPos_ < pendLen_) {
        out[got++] = pend_[pendPos_++];
        continue;
      }
      if (ended_ || error_ != Error::none) break;
      step();
    }
    if (got > 0 && !ended_) takeEndMark();
    if (mustStop(got)) ended_ = true;
    return got;
  }

 private:
  void fail() {
    error_ = Error::ioerror;
    ended_ = true;
  }

  // One group (or the end) into the pending bytes.
  void step() {
    // Works on the bytes the source already holds and consumes exactly those it used, so nothing
    // after the end mark or a bad character is taken.
    const uint8_t* p;
    size_t have = src_.peek(&p);
    size_t used = 0;
    while (used < have) {
      const int c = p[used++];
      if (isWhite(c)) continue;
      // White space is skipped before this test, so "~ >" still ends the data; a '~' followed by
      // anything else is an error.
      if (tilde_) {
        src_.consume(used);
        return c == '>' ? endData() : fail();
      }
      if (c == '~') {
        tilde_ = true;
        continue;
      }
      // 'z' stands for four zero bytes only at a group's start; inside a group it falls to the
      // range test below and fails, since it lies above 'u'.
      if (c == 'z' && count_ == 0) {
        src_.consume(used);
        std::memset(pend_, 0, 4);
        pendPos_ = 0;
        pendLen_ = 4;
        return;
      }
      if (c < '!' || c > 'u') {
        src_.consume(used);
        return fail();
      }
      group_[count_++] = uint8_t(c - '!');
      if (count_ == 5) {
        src_.consume(used);
        emitGroup(5);
        return;
      }
    }
    src_.consume(used);
    if (have == 0) endData();  // the source ended without "~>"
  }

  void endData() {
    ended_ = true;
    // A single trailing character cannot hold a byte, so it is an error; 2 to 5 characters are
    // decoded below.
    if (count_ == 1) return fail();
    if (count_ > 1) emitGroup(count_);
  }

  // count characters (2 to 5) make count - 1 bytes.
  void emitGroup(int count) {
    uint64_t v = 0;
    // Missing characters are padded with 84, the largest digit, so the kept bytes come out right:
    // 2 characters give their 1 byte. Five digits of 84 make 85^5 - 1 = 4437053124, above 2^32 -
    // 1, which the next line rejects.
    for (int k = 0; k < 5; ++k) v = v * 85 + (k < count ? group_[k] : 84);
    if (v > 0xFFFFFFFFu) return fail();
    // Bytes go out most significant first.
    for (int k = 0; k < 4; ++k) pend_[k] = uint8_t(v >> (24 - 8 * k));
    pendPos_ = 0;
    pendLen_ = count - 1;
    count_ = 0;
  }

  // After a read, white space and a "~>" that follow are taken along, so
  // that data read exactly to its last byte leaves no end mark behind.
  void takeEndMark() {
    // Looks ahead only at a group boundary with nothing pending; otherwise the next read goes on
    // with the group.
    if (pendPos_ < pendLen_ || count_ > 0) return;
    for (;;) {
      const uint8_t* p;
      const size_t have = src_.peek(&p);
      if (have == 0) return;
      size_t used = 0;
      // Only the first '~' is taken. After it, a non-white character other than '>' is left in the
      // source and tilde_ stays set, so the next step reports an error.
      while (used < have && (isWhite(p[used]) || (!tilde_ && p[used] == '~'))) {
        if (p[used] == '~') tilde_ = true;
        ++used;
      }
      if (used < have) {
        if (tilde_ && p[used] == '>') {
          src_.consume(used + 1);
          ended_ = true;
        } else {
          src_.consume(used);
        }
        return;
      }
      src_.consume(used);
    }
  }

  SourceReader src_;
  uint8_t group_[5] = {};
  int count_ = 0;
  bool tilde_ = false;
  bool ended_ = false;
  uint8_t pend_[4] = {};
  int pendPos_ = 0, pendLen_ = 0;
};

class Ascii85Encoder : public Codec {
 public:
  Ascii85Encoder(Interp& ip, const core::Object& target) : Codec(ip), out_(ip, target) {}

  // Bytes collect in fours. The text is handed to the target once it reaches 4096 characters, and
  // a failed write stops the loop.
  bool write(const uint8_t* in, size_t n) override {
    for (size_t k = 0; k < n; ++k) {
      group_[count_++] = in[k];
      if (count_ == 4) encodeGroup(4);
      if (text_.size() >= 4096 && !drain()) return false;
    }
    return true;
  }
  bool flush() override { return drain(); }
  bool finish() override {
    if (count_ > 0) encodeGroup(count_);
    text_ += "~>";
    return drain();
  }

 private:
  void put(char c) {
    text_.push_back(c);
    // A line break goes in after every 64 characters of output.
    if (++column_ == kLine) {
      text_.push_back('\n');
      column_ = 0;
    }
  }
  void encodeGroup(int count) {
    for (int k = count; k < 4; ++k) group_[k] = 0;
    uint32_t v = uint32_t(group_[0]) << 24 | uint32_t(group_[1]) << 16 | uint32_t(group_[2]) << 8 | group_[3];
    // Only a full group of four zero bytes becomes 'z'; a shorter zero group at the end is written
    // as digits.
    if (v == 0 && count == 4) {
      put('z');
    } else {
      char digits[5];
      for (int k = 4; k >= 0; --k) {
        digits[k] = char('!' + v % 85);
        v /= 85;
      }
      // A group of count bytes needs count + 1 digits: a final single 0x00 byte becomes "!!".
      for (int k = 0; k <= count; ++k) put(digits[k]);
    }
    count_ = 0;
  }
  bool drain() {
    const bool ok = out_.write(reinterpret_cast<const uint8_t*>(text_.data()), text_.size());
    // The text is cleared whether or not the write succeeded.
    text_.clear();
    return ok;
  }

  static constexpr int kLine = 64;
  TargetWriter out_;
  uint8_t group_[4] = {};
  int count_ = 0;
  int column_ = 0;
  std::string text_;
};

}  // namespace

std::unique_ptr<Codec> makeAscii85Decode(Interp& ip, SourceReader source) {
  return std::make_unique<Ascii85Decoder>(ip, std::move(source));
}
std::unique_ptr<Codec> makeAscii85Encode(Interp& ip, const core::Object& target) {
  return std::make_unique<Ascii85Encoder>(ip, target);
}

}  // namespace filters
