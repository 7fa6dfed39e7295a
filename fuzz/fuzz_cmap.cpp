// libFuzzer target for CMaps: one input is the body of a CMap (the text
// between begincmap and endcmap, run with the CIDInit procedure set). The
// job defines it, composes a font of two Type 3 descendants over it and
// shows, measures and outlines strings with it, in a fresh level 2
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

constexpr uint32_t kFuzzVM = 4u << 20;
constexpr uint64_t kExecutionLimit = 300000;

constexpr std::string_view kBefore =
    "/mk { 10 dict begin /FontType 3 def /FontMatrix [0.001 0 0 0.001 0 0] def /FontBBox [0 0 1000 1000] def\n"
    "  /Encoding 256 array def 0 1 255 { Encoding exch /.notdef put } for\n"
    "  /BuildChar { pop 250 0 0 0 500 500 setcachedevice 0 0 moveto 500 0 lineto 250 500 lineto fill } def\n"
    "  currentdict end } def\n"
    "/FA mk definefont pop /FB mk definefont pop\n"
    "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Fz def\n";
constexpr std::string_view kAfter =
    "\nendcmap CMapName currentdict /CMap defineresource pop end end\n"
    "/Fz /Fz [/FA /FB] composefont 24 scalefont setfont 72 72 moveto\n"
    "<00 01 41 7f 80 8081 ff ffff 0000 0041 01 02 03 80 00 ff fe 12345678> show\n"
    "(Hello, CMap) stringwidth pop pop 0 0 moveto <0041 8142 ff> true charpath newpath\n"
    "100 100 moveto <41424344> [10 0 10 0 10 0 10 0] xyshow showpage\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  const std::string input =
      std::string(kBefore) + std::string(reinterpret_cast<const char*>(data), size) + std::string(kAfter);
  auto ip = std::make_unique<core::Interp>(job::operatorTable());
  job::StartOptions options;
  options.vmSize = kFuzzVM;
  options.languageLevel = 2;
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
