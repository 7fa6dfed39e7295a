// The scanner at language level 2 on its own: binary tokens and binary
// object sequences (with their lengths, offsets and counts as the input
// says), among ordinary tokens. The first byte chooses the allocation mode,
// so composite objects land in local or global VM. Each input is scanned
// inside a save and restore on one shared interpreter; scanned objects are
// not executed.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "core/interp.h"
#include "core/save.h"
#include "core/scanner.h"
#include "job/operator_rows.h"
#include "job/startup.h"

namespace {

constexpr int kMaxTokens = 20000;

core::Interp* interp() {
  static core::Interp* ip = [] {
    auto* p = new core::Interp(job::operatorTable());
    job::StartOptions options;
    options.vmSize = 1u << 20;
    options.vmLimit = 8u << 20;
    options.languageLevel = 2;
    options.startMessage = false;
    options.device.outputFolder = "";
    if (!job::startInterpreter(*p, options)) return static_cast<core::Interp*>(nullptr);
    return p;
  }();
  return ip;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  core::Interp* ipp = interp();
  if (!ipp || size < 1 || size > 65535) return 0;
  core::Interp& ip = *ipp;
  ip.error = core::Error::none;
  ip.ostack.depth = 0;
  core::op_save(ip, 0);
  if (ip.failed() || ip.ostack.empty()) return 0;
  const core::Object save = ip.ostack.top();
  ip.ostack.pop();
  ip.mem.setGlobalMode(data[0] & 1);
  const uint32_t n = uint32_t(size - 1);
  const core::Addr a = n ? ip.mem.allocObject(n) : 0;
  if (a || !n) {
    if (n) std::memcpy(ip.mem.bytes(a, n), data + 1, n);
    core::Object src = core::makeString(a, uint16_t(n));
    for (int i = 0; i < kMaxTokens; ++i) {
      core::Object token;
      ip.scanExecuteNow = false;
      if (!core::scanToken(ip, src, token) || token.type() == core::kEofType) break;
      if (ip.ostack.full()) ip.ostack.depth = 0;
      ip.ostack.push(token);
    }
  }
  ip.scanExecuteNow = false;
  ip.error = core::Error::none;
  ip.ostack.depth = 0;
  ip.procDepth = 0;
  ip.ostack.push(save);
  core::op_restore(ip, 0);
  ip.error = core::Error::none;
  ip.ostack.depth = 0;
  return 0;
}
