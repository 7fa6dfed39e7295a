// ASCIIHexDecode and ASCIIHexEncode.
//
// The decoder pairs hexadecimal digits, skipping white space, until ">" or
// the end of its source; a lone last digit counts as its byte's high digit.
// After each read it looks past white space for the ">", so that data read
// exactly to its last byte (an image, a fax) still takes its end mark along
// instead of leaving it to the program that follows in the same file.
#include <string>

#include "filters/filter_table.h"

namespace filters {

using core::Error;
using core::Interp;

namespace {

constexpr int kLineDigits = 64;

bool isWhite(int c) { return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

int hexValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int decode(Interp& ip, FilterSlot& s, uint8_t* out, int n) {
  const int src = sourceRecord(ip, s);
  auto next = [&] { return src >= 0 ? ip.streams.readByte(src) : -1; };
  int got = 0;
  int high = -1;
  while (got < n) {
    const int c = next();
    if (c < 0 || c == '>') {
      s.ended = true;
      if (high >= 0) out[got++] = uint8_t(high << 4);
      return got;
    }
    if (isWhite(c)) continue;
    const int v = hexValue(c);
    if (v < 0) {
      s.ended = true;
      ip.raise(Error::ioerror);
      return got;
    }
    if (high < 0) {
      high = v;
    } else {
      out[got++] = uint8_t(high << 4 | v);
      high = -1;
    }
  }
  for (;;) {
    const int c = next();
    if (c < 0 || c == '>') {
      s.ended = true;
      break;
    }
    if (isWhite(c)) continue;
    ip.streams.unreadByte(src, c);
    break;
  }
  return got;
}

}  // namespace

int asciiHexDecode(Interp& ip, FilterTable& t, int slot, uint8_t* bytes, int n) {
  FilterSlot& s = t.slots[size_t(slot)];
  switch (s.state) {
    case kStateOpen: s.state = kStateRead; return 1;
    case kStateRead: return decode(ip, s, bytes, n);
    case kStateFlush: {
      const int src = sourceRecord(ip, s);
      for (int c; src >= 0 && (c = ip.streams.readByte(src)) >= 0 && c != '>';) {}
      s.ended = true;
      return 1;
    }
    default: return 1;
  }
}

int asciiHexEncode(Interp& ip, FilterTable& t, int slot, uint8_t* bytes, int n) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  FilterSlot& s = t.slots[size_t(slot)];
  switch (s.state) {
    case kStateOpen:
      s.state = kStateWrite;
      s.column = 0;
      return 1;
    case kStateWrite: {
      std::string text;
      text.reserve(size_t(n) * 2 + size_t(n) / 32 + 1);
      for (int k = 0; k < n; ++k) {
        text.push_back(kDigits[bytes[k] >> 4]);
        text.push_back(kDigits[bytes[k] & 15]);
        s.column = uint16_t(s.column + 2);
        if (s.column >= kLineDigits) {
          text.push_back('\r');
          s.column = 0;
        }
      }
      return writeTarget(ip, s, reinterpret_cast<const uint8_t*>(text.data()), int(text.size())) ? 1 : 0;
    }
    case kStateFlush: return flushTarget(ip, s) ? 1 : 0;
    case kStateClose: {
      static constexpr uint8_t kEnd = '>';
      writeTarget(ip, s, &kEnd, 1);
      return 1;
    }
    default: return 1;
  }
}

}  // namespace filters

namespace filters {

namespace {

// ASCIIHexDecode on a string source, as a codec.
class AsciiHexCodec : public Codec {
 public:
  AsciiHexCodec(core::Interp& ip, SourceReader source) : Codec(ip), src_(std::move(source)) {}
  size_t read(uint8_t* out, size_t n) override {
    size_t got = 0;
    while (got < n && !ended_) {
      const int c = src_.readByte();
      if (c < 0 || c == '>') {
        ended_ = true;
        if (high_ >= 0) out[got++] = uint8_t(high_ << 4);
        break;
      }
      if (isWhite(c)) continue;
      const int v = hexValue(c);
      if (v < 0) {
        ended_ = true;
        error_ = core::Error::ioerror;
        break;
      }
      if (high_ < 0) {
        high_ = v;
      } else {
        out[got++] = uint8_t(high_ << 4 | v);
        high_ = -1;
      }
    }
    return got;
  }

 private:
  SourceReader src_;
  int high_ = -1;
  bool ended_ = false;
};

}  // namespace

std::unique_ptr<Codec> makeAsciiHexDecode(core::Interp& ip, SourceReader source) {
  return std::make_unique<AsciiHexCodec>(ip, std::move(source));
}

}  // namespace filters
