#include "core/job.h"

#include "core/dict.h"
#include "core/engine.h"
#include "core/ops.h"

namespace core {

void runStdinJob(Interp& ip) {
  Object input = ip.streams.fileObject(0, true, 0);
  int r = execute(ip, input);
  if (r == kStopped || r == kExited) {
    if (!ip.estack.empty()) ip.estack.pop();
  }
  if (r == kStopped) {
    // The report, then the flushing line; the rest of the job is ignored.
    ip.error = Error::none;
    Object handleerror = dictGet(ip, ip.systemdict, "handleerror");
    int hr = execute(ip, handleerror);
    if (hr == kStopped || hr == kExited) ip.estack.pop();
    Object messages = dictGet(ip, ip.userdict, "messagedict");
    if (messages.type() == kDictType) {
      int fr = execute(ip, dictGet(ip, messages, "flushingjob"));
      if (fr == kStopped || fr == kExited) ip.estack.pop();
    }
    while (ip.streams.readByte(0) >= 0) {
    }
  }
  ip.estack.depth = 0;
  ip.error = Error::none;
  ip.streams.flushStdout();
}

}  // namespace core
