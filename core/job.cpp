#include "core/job.h"

#include "core/dict.h"
#include "core/engine.h"
#include "core/ops.h"

namespace core {

void runStdinJob(Interp& ip) {
  Object input = ip.streams.fileObject(0, true, 0);
  int r = executeAndUnwind(ip, input);
  if (r == kStopped) {
    // The report, then the flushing line; the rest of the job is ignored.
    ip.error = Error::none;
    Object handleerror = dictGet(ip, ip.systemdict, "handleerror");
    executeAndUnwind(ip, handleerror);
    Object messages = dictGet(ip, ip.userdict, "messagedict");
    if (messages.type() == kDictType) {
      executeAndUnwind(ip, dictGet(ip, messages, "flushingjob"));
    }
    while (ip.streams.readByte(0) >= 0) {
    }
  }
  ip.estack.depth = 0;
  ip.error = Error::none;
  ip.streams.flushStdout();
}

}  // namespace core
