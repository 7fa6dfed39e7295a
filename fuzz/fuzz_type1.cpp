// libFuzzer target for Type 1 fonts: one input is the plaintext of a font's
// encrypted part (Private, Subrs, CharStrings). It is encrypted into a
// hexadecimal eexec section behind a fixed clear part, and the job defines
// the font and shows, measures and outlines text with it, in a fresh
// interpreter with a bound on the objects executed.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "core/interp.h"
#include "job/operator_rows.h"
#include "job/server.h"
#include "job/startup.h"

namespace {

constexpr uint32_t kFuzzVM = 2u << 20;
constexpr uint64_t kExecutionLimit = 300000;

constexpr std::string_view kClearPart =
    "/FuzzFont 12 dict begin /FontType 1 def /FontName /FuzzFont def /PaintType 0 def\n"
    "/FontMatrix [0.001 0 0 0.001 0 0] readonly def /FontBBox {-50 -250 1000 900} readonly def\n"
    "/Encoding StandardEncoding def currentdict end currentfile eexec\n";
constexpr std::string_view kUse =
    "\ncleartomark\n/FuzzFont findfont 24 scalefont setfont 72 72 moveto (Hello, AVfi 0123) show\n"
    "(xyz) stringwidth pop pop 0 0 moveto (ab) true charpath newpath\n"
    "/FuzzFont findfont [10 3 -2 9 0 0] makefont setfont 200 200 moveto (QqWw) show\n"
    "/FuzzFont findfont 400 scalefont setfont 0 0 moveto (M) show showpage\n";

std::string fontJob(const uint8_t* data, size_t size) {
  static const char* hex = "0123456789ABCDEF";
  std::string out(kClearPart);
  uint16_t r = 55665;
  auto put = [&](uint8_t p, size_t i) {
    const uint8_t c = uint8_t(p ^ (r >> 8));
    r = uint16_t((c + r) * 52845u + 22719u);
    out += hex[c >> 4];
    out += hex[c & 15];
    if (i % 32 == 31) out += '\n';
  };
  for (size_t i = 0; i < 4; ++i) put(uint8_t(i), i);
  for (size_t i = 0; i < size; ++i) put(data[i], i + 4);
  out += '\n';
  for (int i = 0; i < 8; ++i) out += std::string(64, '0') + "\n";
  out += kUse;
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  const std::string input = fontJob(data, size);
  auto ip = std::make_unique<core::Interp>(job::operatorTable());
  job::StartOptions options;
  options.vmSize = kFuzzVM;
  options.startMessage = false;
  options.device.outputFolder = "";
  if (!job::startInterpreter(*ip, options)) return 0;
  ip->engine.executionLimit = kExecutionLimit;
  size_t pos = 0;
  ip->streams.setJobInput([&input, &pos](uint8_t* buf, int n) {
    if (pos >= input.size()) return -1;
    size_t take = std::min(input.size() - pos, size_t(n));
    std::memcpy(buf, input.data() + pos, take);
    pos += take;
    return int(take);
  });
  ip->streams.bindStandard(core::kBindInput);
  ip->streams.setDeviceOutput([](std::string_view) { return true; });
  job::runJob(*ip, true);
  return 0;
}
