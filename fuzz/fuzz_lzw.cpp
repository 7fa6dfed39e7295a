// LZW codec: any input decodes within bounded time and memory, and any
// input encoded by our encoder decodes back to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "codecs/lzw.h"

namespace {

struct Bytes {
  const uint8_t* data;
  size_t size, pos = 0;
  static int next(void* c) {
    auto* b = static_cast<Bytes*>(c);
    return b->pos < b->size ? b->data[b->pos++] : -1;
  }
};

constexpr size_t kOutputCap = 8u << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto decodeTables = std::make_unique<filters::LzwDecodeTables>();
  static auto encodeTables = std::make_unique<filters::LzwEncodeTables>();

  // The input as a code stream, read in odd-sized pieces.
  {
    filters::LzwDecoder d(decodeTables.get());
    Bytes src{data, size};
    uint8_t buf[777];
    size_t total = 0;
    for (int n; total < kOutputCap && (n = d.read(buf, int(sizeof buf), {Bytes::next, &src})) > 0;) total += size_t(n);
  }
  // The input as plain bytes: encoded and decoded again it must come back.
  std::vector<uint8_t> encoded;
  {
    filters::LzwEncoder e(encodeTables.get());
    filters::ByteSink sink{[](void* c, const uint8_t* b, int n) {
                             auto* v = static_cast<std::vector<uint8_t>*>(c);
                             v->insert(v->end(), b, b + n);
                             return true;
                           },
                           &encoded};
    e.write(data, int(size), sink);
    e.finish(sink);
  }
  filters::LzwDecoder d(decodeTables.get());
  Bytes src{encoded.data(), encoded.size()};
  std::vector<uint8_t> back(size + 1);
  size_t got = 0;
  for (int n; got <= size && (n = d.read(back.data() + got, int(back.size() - got), {Bytes::next, &src})) > 0;)
    got += size_t(n);
  if (got != size || d.status() != filters::LzwStatus::ended || (size && std::memcmp(back.data(), data, size) != 0))
    std::abort();
  return 0;
}
