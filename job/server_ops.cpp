// The job server's operators of statusdict, serverdict, execdict and
// systemdict.
#include "core/dict.h"
#include "core/ops.h"
#include "job/ops.h"
#include "job/server.h"

namespace job {

using core::Error;
using core::Interp;
using core::Object;

namespace {

bool matchesPassword(Interp& ip, const Object& o) {
  if (o.type() != core::kIntType) return false;
  const Server& s = server(ip);
  // The root's own password is known only by its salted digest.
  if (s.storedPassword) return platform::passwordMatches(*s.storedPassword, o.integer());
  return o.integer() == s.password;
}

}  // namespace

// Replaces the password operand in place with the boolean result, so the stack depth does not
// change.
int op_checkpassword(Interp& ip, int) {
  ip.ostack.top() = ip.boolObj(matchesPassword(ip, ip.ostack.top()));
  return 0;
}

// The old password lies below the new one. On a match, the new integer becomes `password` and the
// stored digest is dropped, so later checks compare plain integers. Both operands are consumed and
// one boolean is pushed either way.
int op_setpassword(Interp& ip, int) {
  Server& s = server(ip);
  const Object fresh = ip.ostack.top(0), old = ip.ostack.top(1);
  bool ok = matchesPassword(ip, old);
  if (ok) {
    s.password = fresh.integer();
    s.storedPassword.reset();
  }
  ip.ostack.pop(2);
  ip.ostack.push(ip.boolObj(ok));
  return 0;
}

// Room for all three values is checked first, so nothing is pushed partway. They go on as job,
// manual feed, wait, which leaves wait on top.
int op_defaulttimeouts(Interp& ip, int) {
  if (!ip.needOperandRoom(3)) return 0;
  const TimeoutDefaults t = timeoutDefaults(ip);
  ip.ostack.push(ip.intObj(t.job));
  ip.ostack.push(ip.intObj(t.manualFeed));
  ip.ostack.push(ip.intObj(t.wait));
  return 0;
}

int op_setdefaulttimeouts(Interp& ip, int) {
  // Operands are read top first: wait, then manual feed, then job. Any negative value raises
  // rangecheck and leaves all three on the stack.
  int32_t wait = ip.ostack.top(0).integer(), manual = ip.ostack.top(1).integer(), job = ip.ostack.top(2).integer();
  if (wait < 0 || manual < 0 || job < 0) return ip.raise(Error::rangecheck), 0;
  setTimeoutDefaults(ip, {job, manual, wait});
  ip.ostack.pop(3);
  return 0;
}

int op_setjobtimeout(Interp& ip, int) {
  int32_t v = ip.ostack.top().integer();
  if (v < 0) return ip.raise(Error::rangecheck), 0;
  // Timer 0 is the job timer; a value of 0 disarms it.
  setTimer(ip, 0, v);
  ip.ostack.pop();
  return 0;
}

int op_jobtimeout(Interp& ip, int) {
  ip.push(ip.intObj(timerRemaining(server(ip), 0)));
  return 0;
}

// Only the job value is range-checked here. Wait and manual feed are stored into statusdict as
// given. If either store fails, the operands stay and the job timer is untouched.
int op_settimeouts(Interp& ip, int) {
  Server& s = server(ip);
  const Object wait = ip.ostack.top(0), manual = ip.ostack.top(1);
  int32_t job = ip.ostack.top(2).integer();
  if (job < 0) return ip.raise(Error::rangecheck), 0;
  if (!core::dictPut(ip, s.statusdict, "waittimeout", wait) ||
      !core::dictPut(ip, s.statusdict, "manualfeedtimeout", manual))
    return 0;
  setTimer(ip, 0, job);
  ip.ostack.pop(3);
  return 0;
}

int op_exitserver(Interp& ip, int) {
  Server& s = server(ip);
  if (ip.ostack.full()) return ip.raise(Error::stackoverflow), 0;
  // A wrong password pops the operand and does nothing else. A match clears the operand and
  // dictionary stacks, runs messagedict's exitingserver and flushes output before the state
  // changes.
  bool ok = matchesPassword(ip, ip.ostack.top());
  ip.ostack.pop();
  if (!ok) return 0;  // a wrong password is ignored silently

  disableInterrupt(ip);
  ++s.exitserverCount;
  ip.ostack.depth = 0;
  core::op_cleardictstack(ip, 0);
  runMessage(ip, "exitingserver");
  ip.streams.flushStdout();
  // Encapsulated becomes exited; any other state becomes not encapsulated.
  s.state = s.state == kEncapsulated ? kExitedServer : kNotEncapsulated;
  core::dictPut(ip, s.execdict, "execdepth", ip.intObj(0));
  core::dictPut(ip, ip.errorDollar, "runbatch", ip.boolObj(false));
  ip.error = Error::none;
  // Outside a running job there is no job base depth to unwind to. Otherwise the flag lets
  // continueExitUnwinding pop execution entries down to it.
  if (s.jobBaseDepth == kNoJobBase) return 0;
  s.exitUnwinding = true;
  continueExitUnwinding(ip);
  return 0;
}

int op_clearinterrupt(Interp& ip, int) {
  clearInterrupt(ip);
  return 0;
}

int op_enableinterrupt(Interp& ip, int) {
  enableInterrupt(ip);
  return 0;
}

int op_disableinterrupt(Interp& ip, int) {
  disableInterrupt(ip);
  return 0;
}

// Installs the interactive timeouts once per job: no wait timeout, the
// default manual-feed timeout, no job timer.
int op_idleproc(Interp& ip, int) {
  Server& s = server(ip);
  if (s.interactiveTimeouts) return 0;
  if (!ip.needOperandRoom(3)) return 0;
  core::dictPut(ip, s.statusdict, "waittimeout", ip.intObj(0));
  core::dictPut(ip, s.statusdict, "manualfeedtimeout", ip.intObj(timeoutDefaults(ip).manualFeed));
  // The timer and the once-per-job flag are set only after both statusdict stores succeeded, so a
  // failed store is tried again at the next call.
  if (ip.failed()) return 0;
  setTimer(ip, 0, 0);
  s.interactiveTimeouts = true;
  return 0;
}

}  // namespace job
