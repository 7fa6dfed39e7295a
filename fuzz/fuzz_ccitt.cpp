// CCITT fax decoder: the first bytes choose the parameters (K, columns,
// rows, EOLs, byte alignment, end of block, damaged rows), the rest is the
// coded data; it is decoded to bytes and into a small frame.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/ccitt_decoder.h"

namespace {

struct Bytes {
  const uint8_t* data;
  size_t size, pos = 0;
  static int next(void* c) {
    auto* b = static_cast<Bytes*>(c);
    return b->pos < b->size ? b->data[b->pos++] : -1;
  }
  static bool unread(void* c, uint8_t) {
    auto* b = static_cast<Bytes*>(c);
    if (b->pos == 0) return false;
    --b->pos;
    return true;
  }
};

constexpr size_t kOutputCap = 4u << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  filters::CcittParams p;
  p.k = int(int8_t(data[0])) % 5;
  p.columns = uint16_t(1 + ((data[1] | data[2] << 8) % 4096));
  p.rows = uint16_t(data[3] % 64);
  p.endOfLine = data[4] & 1;
  p.byteAlign = data[4] & 2;
  p.endOfBlock = data[4] & 4;
  p.blackIs1 = data[4] & 8;
  p.damagedRowsBeforeError = (data[4] >> 4) & 3;
  data += 5;
  size -= 5;

  std::vector<uint16_t> a(filters::CcittDecoder::lineEntries(p.columns)), b(a.size());
  std::vector<uint8_t> row(filters::CcittDecoder::rowBytes(p.columns));
  {
    Bytes src{data, size};
    auto d = std::make_unique<filters::CcittDecoder>();
    d->init(p, a.data(), b.data(), row.data(), {Bytes::next, Bytes::unread, &src});
    uint8_t buf[1000];
    size_t total = 0;
    for (int n; total < kOutputCap && (n = d->read(buf, int(sizeof buf))) > 0;) total += size_t(n);
  }
  {
    Bytes src{data, size};
    auto d = std::make_unique<filters::CcittDecoder>();
    d->init(p, a.data(), b.data(), row.data(), {Bytes::next, Bytes::unread, &src});
    std::vector<uint8_t> frame(64 * 48);
    d->decodeToFrame({frame.data(), 64 * 8, 48, 0, 0});
  }
  return 0;
}
