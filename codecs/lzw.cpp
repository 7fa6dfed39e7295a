// LZW decoding and encoding.
//
// Decoder: every code but the first after a clear enters one string (the
// previous code's string and the first byte of the current one). The width
// grows when the entry just made is one below the limit (511, 1023, 2047):
// one code early, as the encoder switches when it makes that entry. Once
// entry 4095 exists the table stops growing and later entries replace it;
// a sound stream sends a clear code before that. Strings are written out by
// following the prefix chain backwards, each bounded by its recorded length,
// so a hostile stream cannot make the walk loop.
//
// Encoder: strings are looked up in an open-addressed hash table (5119
// slots, probed with a step that depends on the byte); a full table is
// followed by a clear code.
#include "codecs/lzw.h"

#include <algorithm>
#include <cstring>

namespace filters {

// Decoder ----------------------------------------------------------------------

void LzwDecoder::reset() {
  for (int c = 0; c < 256; ++c) {
    t_->prefix[c] = 0;
    t_->length[c] = 1;
    t_->suffix[c] = uint8_t(c);
    t_->first[c] = uint8_t(c);
  }
  status_ = LzwStatus::running;
  bits_ = 0;
  nbits_ = 0;
  pendingPos_ = pendingLen_ = 0;
  clearTable();
}

void LzwDecoder::clearTable() {
  width_ = 9;
  next_ = kLzwFirstCode;
  limit_ = 511;
  previous_ = -1;
}

int LzwDecoder::readCode(ByteSource src) {
  while (nbits_ < width_) {
    const int c = src.next(src.ctx);
    if (c < 0) return -1;
    bits_ = (bits_ << 8) | uint32_t(c);
    nbits_ += 8;
  }
  nbits_ -= width_;
  return int((bits_ >> nbits_) & ((1u << width_) - 1u));
}

bool LzwDecoder::emit(int code, int length, uint8_t* dst) {
  int c = code;
  for (int i = length - 1; i > 0; --i) {
    dst[i] = t_->suffix[c];
    c = t_->prefix[c];
  }
  if (c > 255) return false;  // the chain did not end in a byte
  dst[0] = uint8_t(c);
  return true;
}

int LzwDecoder::decodeCode(uint8_t* out, int room, ByteSource src) {
  int code = readCode(src);
  if (code == kLzwClear) {
    clearTable();
    do code = readCode(src);
    while (code == kLzwClear);
  }
  if (code < 0 || code == kLzwEnd) {
    status_ = LzwStatus::ended;
    return -1;
  }
  if (code > next_ || (previous_ < 0 && code > 255)) {
    status_ = LzwStatus::badCode;
    return -1;
  }

  // The code's string: its own entry, or for the code about to be made the
  // previous string followed by that string's first byte.
  int length;
  uint8_t firstByte;
  if (previous_ < 0) {
    length = 1;
    firstByte = uint8_t(code);
  } else if (code == next_) {
    length = t_->length[previous_] + 1;
    firstByte = t_->first[previous_];
  } else {
    length = t_->length[code];
    firstByte = t_->first[code];
  }
  if (length > kLzwMaxString) {
    status_ = LzwStatus::badCode;
    return -1;
  }
  uint8_t* dst = length <= room ? out : t_->pending;
  const bool ok = previous_ >= 0 && code == next_ ? emit(previous_, length - 1, dst) : emit(code, length, dst);
  if (!ok) {
    status_ = LzwStatus::badCode;
    return -1;
  }
  if (previous_ >= 0 && code == next_) dst[length - 1] = firstByte;

  if (previous_ >= 0) {
    const int entryLength = t_->length[previous_] + 1;
    if (entryLength > kLzwMaxString) {
      status_ = LzwStatus::badCode;
      return -1;
    }
    t_->prefix[next_] = uint16_t(previous_);
    t_->suffix[next_] = firstByte;
    t_->length[next_] = uint16_t(entryLength);
    t_->first[next_] = t_->first[previous_];
    if (next_ == limit_ - (early_ ? 1 : 0) && width_ < 12) ++width_;
    if (next_ == limit_) {
      if (next_ < kLzwCodes - 1) {
        limit_ = 2 * limit_ + 1;
        ++next_;
      }
    } else {
      ++next_;
    }
  }
  previous_ = code;

  if (dst == out) return length;
  pendingPos_ = 0;
  pendingLen_ = length;
  return 0;
}

int LzwDecoder::read(uint8_t* out, int n, ByteSource src) {
  int got = 0;
  while (got < n) {
    if (pendingPos_ < pendingLen_) {
      const int take = std::min(n - got, pendingLen_ - pendingPos_);
      std::memcpy(out + got, t_->pending + pendingPos_, size_t(take));
      pendingPos_ += take;
      got += take;
      continue;
    }
    if (status_ != LzwStatus::running) break;
    const int w = decodeCode(out + got, n - got, src);
    if (w < 0) break;
    got += w;
  }
  return got;
}

// Encoder ----------------------------------------------------------------------

LzwEncoder::LzwEncoder(LzwEncodeTables* tables) : t_(tables) {
  for (int c = 0; c < 256; ++c) t_->seed[c] = uint16_t(((c & 7) << 9) ^ (c * 4));
  clearHash();
}

void LzwEncoder::clearHash() { std::memset(t_->hash, 0, sizeof t_->hash); }

void LzwEncoder::putCode(int code) {
  bits_ = (bits_ << width_) | uint32_t(code);
  nbits_ += width_;
  while (nbits_ >= 8) {
    nbits_ -= 8;
    out_[outLen_++] = uint8_t(bits_ >> nbits_);
  }
}

bool LzwEncoder::drain(ByteSink sink, bool all) {
  if (outLen_ == 0 || (!all && outLen_ < int(sizeof out_) - 8)) return true;
  const bool ok = sink.put(sink.ctx, out_, outLen_);
  outLen_ = 0;
  return ok;
}

bool LzwEncoder::write(const uint8_t* in, int n, ByteSink sink) {
  for (int k = 0; k < n; ++k) {
    const int b = in[k];
    if (!started_) {
      putCode(kLzwClear);
      w_ = b;
      started_ = true;
      continue;
    }
    int h = t_->seed[b] ^ w_;
    int e = t_->hash[h];
    bool found = false;
    if (e != 0) {
      const int step = (288 - b) * 4;
      for (int probes = 0; probes < kLzwHashSize; ++probes) {
        if (t_->prefix[e] == w_ && t_->suffix[e] == b) {
          found = true;
          break;
        }
        h -= step;
        if (h < 0) h += kLzwHashSize;
        e = t_->hash[h];
        if (e == 0) break;
      }
    }
    if (found) {
      w_ = e;
      continue;
    }
    putCode(w_);
    if (next_ > kLzwCodes - 1) {
      putCode(kLzwClear);
      width_ = 9;
      next_ = kLzwFirstCode;
      limit_ = 511;
      clearHash();
    } else {
      t_->hash[h] = uint16_t(next_);
      t_->prefix[next_] = uint16_t(w_);
      t_->suffix[next_] = uint8_t(b);
      if (next_ == limit_ + (early_ ? 0 : 1) && width_ < 12) ++width_;
      if (next_ > limit_) limit_ += next_;
      ++next_;
    }
    w_ = b;
    if (!drain(sink, false)) return false;
  }
  return true;
}

bool LzwEncoder::finish(ByteSink sink) {
  if (!started_) {
    // Nothing was written: an empty stream, a clear code and the end.
    putCode(kLzwClear);
  } else {
    putCode(w_);
    // Reading that code the decoder makes one more entry and may widen its
    // codes for the end-of-data code that follows.
    const int late = early_ ? 0 : 1;
    if (next_ == 511 + late || next_ == 1023 + late || next_ == 2047 + late) ++width_;
  }
  putCode(kLzwEnd);
  if (nbits_ > 0) out_[outLen_++] = uint8_t(bits_ << (8 - nbits_));
  nbits_ = 0;
  started_ = false;
  width_ = 9;
  next_ = kLzwFirstCode;
  limit_ = 511;
  clearHash();
  return drain(sink, true);
}

}  // namespace filters
