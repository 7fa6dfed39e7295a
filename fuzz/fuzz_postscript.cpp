// libFuzzer target: one input is one PostScript job, run in a fresh
// interpreter with small memory and a bound on the objects executed, so
// every input ends quickly whatever loops it builds.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "core/interp.h"
#include "job/server.h"
#include "job/startup.h"

namespace {

constexpr uint32_t kFuzzVM = 1u << 20;
constexpr uint64_t kExecutionLimit = 200000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The interpreter's stacks are fixed arrays: too big for the stack frame.
  auto ip = std::make_unique<core::Interp>();
  job::StartOptions options;
  options.vmSize = kFuzzVM;
  options.startMessage = false;
  options.device.outputFolder = "";  // pages are counted, not written
  if (!job::startInterpreter(*ip, options)) return 0;
  ip->engine.executionLimit = kExecutionLimit;

  size_t pos = 0;
  ip->streams.setJobInput([data, size, &pos](uint8_t* buf, int n) {
    if (pos >= size) return -1;
    size_t take = size - pos < size_t(n) ? size - pos : size_t(n);
    std::memcpy(buf, data + pos, take);
    pos += take;
    return int(take);
  });
  ip->streams.bindStandard(core::kBindInput);
  ip->streams.setDeviceOutput([](std::string_view) { return true; });
  job::runJob(*ip, true);
  return 0;
}
