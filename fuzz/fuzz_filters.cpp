// The decoders of the Level 2 filters (ASCII85, RunLength, SubFile, Flate
// with the predictors, LZW at both code-width changes, DCT): the first byte
// picks one, the rest is its source. Any input ends within bounded time and
// memory, with the bytes it gives or an error.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/interp.h"
#include "filters/codec.h"
#include "job/operator_rows.h"

namespace {

constexpr size_t kOutputCap = 16u << 20;

core::Interp& interp() {
  static core::Interp* ip = [] {
    auto* p = new core::Interp(job::operatorTable());
    p->mem.init(1u << 20);
    return p;
  }();
  return *ip;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  core::Interp& ip = interp();
  const int which = data[0] % 10;
  filters::SourceReader src(ip, std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
  filters::FilterParams none(ip, std::nullopt);
  filters::PredictorParams png;
  png.predictor = 15;
  png.colors = 3;
  png.columns = 7;
  filters::PredictorParams tiff;
  tiff.predictor = 2;
  tiff.colors = 2;
  tiff.bitsPerComponent = 4;
  tiff.columns = 9;
  std::unique_ptr<filters::Codec> c;
  switch (which) {
    case 0: c = filters::makeAscii85Decode(ip, std::move(src)); break;
    case 1: c = filters::makeRunLengthDecode(ip, std::move(src)); break;
    case 2: c = filters::makeSubFileDecode(ip, std::move(src), data[0] / 10 % 3, "%%EOF"); break;
    case 3: c = filters::makeFlateDecode(ip, std::move(src), none); break;
    case 4: c = filters::withPredictorDecode(ip, filters::makeFlateDecode(ip, std::move(src), none), png); break;
    case 5: c = filters::withPredictorDecode(ip, filters::makeFlateDecode(ip, std::move(src), none), tiff); break;
    case 6: c = filters::makeLzwDecode(ip, std::move(src), none); break;
    case 7: c = filters::makeAsciiHexDecode(ip, std::move(src)); break;
    default: c = filters::makeDctDecode(ip, std::move(src), none); break;
  }
  if (!c) return 0;
  uint8_t buf[1000];
  size_t total = 0;
  for (size_t n; total < kOutputCap && (n = c->read(buf, sizeof buf)) > 0;) total += n;
  return 0;
}
