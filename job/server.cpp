#include "job/server.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>

#include "core/dict.h"
#include "core/engine.h"
#include "core/files.h"
#include "core/names.h"
#include "core/ops.h"
#include "core/save.h"
#include "core/stream.h"
#include "core/textform.h"
#include "device/output.h"
#include "device/passthrough.h"
#include "env/environment.h"
#include "env/settings.h"
#include "job/idle_fonts.h"
#include "pcl/pcl_job.h"

namespace job {

using core::Error;
using core::Interp;
using core::Object;

namespace {

void clearStacks(Interp& ip) {
  ip.ostack.depth = 0;
  core::op_cleardictstack(ip, 0);
}

// Runs a systemdict operator or procedure by name when it exists.
bool runSystem(Interp& ip, std::string_view name) {
  Object o = core::dictGet(ip, ip.systemdict, name);
  ip.error = Error::none;
  if (o.type() == core::kNullType) return false;
  return core::executeAndUnwind(ip, o) == core::kFinished && !ip.failed();
}

// Applies a file operator (flushfile, resetfile) to a file object; what it
// raises concerns only this job's file and is dropped.
void applyFileOperator(Interp& ip, int (*handler)(Interp&, int), const Object& file) {
  if (file.type() != core::kFileType || !ip.push(file)) {
    ip.error = Error::none;
    return;
  }
  const int depth = ip.ostack.depth;
  handler(ip, 1);
  if (ip.ostack.depth == depth) ip.ostack.pop();  // an error leaves the operand
  ip.error = Error::none;
}

// Bytes read ahead and not yet consumed on standard input.
size_t bytesWaiting(Interp& ip) {
  int n = ip.streams.control(0, core::kCtlAvailable);
  return n > 0 ? size_t(n) : 0;
}

// A standard stream opened by name as `file` does, or null.
Object openStandard(Interp& ip, std::string_view name, std::string_view access) {
  Object f = core::makeNull();
  if (core::openFile(ip, name, access, f) != core::OpenStatus::opened) f = core::makeNull();
  ip.error = Error::none;
  return f;
}

bool isName(Interp& ip, const Object& o, std::string_view text) {
  return o.type() == core::kNameType && core::nameText(ip, uint16_t(o.value)) == text;
}

// The device steps of a job: the page device sets them up when it is there.
void installPageDefaults(Interp& ip, Server& s) {
  if (s.pagedict.type() != core::kDictType) return;
  Object dx = core::dictGet(ip, s.pagedict, "dxres"), dy = core::dictGet(ip, s.pagedict, "dyres");
  Object setres = core::dictGet(ip, ip.userdict, "setresolution");
  ip.error = Error::none;
  if (dx.type() == core::kIntType && dy.type() == core::kIntType && setres.type() == core::kOperatorType &&
      ip.needOperandRoom(2)) {
    ip.ostack.push(dx);
    ip.ostack.push(dy);
    core::executeAndUnwind(ip, setres);
  }
  ip.error = Error::none;
}

void installDefaultTimeouts(Interp& ip, Server& s) {
  const TimeoutDefaults t = timeoutDefaults(ip);
  core::dictPut(ip, s.statusdict, "waittimeout", ip.intObj(t.wait));
  core::dictPut(ip, s.statusdict, "manualfeedtimeout", ip.intObj(t.manualFeed));
  setTimer(ip, 0, t.job);
  ip.error = Error::none;
}

bool takeSave(Interp& ip, Object* saved) {
  core::op_save(ip, 0);
  if (ip.failed() || ip.ostack.empty()) {
    ip.error = Error::none;
    return false;
  }
  *saved = ip.ostack.top();
  ip.ostack.pop();
  return true;
}

void restoreTo(Interp& ip, const Object& saved) {
  if (saved.type() != core::kSaveType || !ip.push(saved)) return;
  core::op_restore(ip, 1);
  ip.error = Error::none;
  ip.ostack.depth = 0;
}

}  // namespace

void installDefaultMatrix(Interp& ip, Server& s) {
  runSystem(ip, "nulldevice");
  if (s.pagedict.type() != core::kDictType) return;
  Object m = core::dictGet(ip, s.pagedict, "defaultmatrix");
  Object setmatrix = core::dictGet(ip, ip.systemdict, "setmatrix");
  ip.error = Error::none;
  if (m.type() == core::kArrayType && setmatrix.type() == core::kOperatorType && ip.push(m))
    core::executeAndUnwind(ip, setmatrix);
  ip.error = Error::none;
}

Server& server(Interp& ip) { return *ip.server; }

bool startServer(Interp& ip, const ServerSettings& settings) {
  auto s = std::unique_ptr<Server, void (*)(Server*)>(new Server, [](Server* p) { delete p; });
  s->settings = settings;
  s->password = settings.exitserverPassword;
  for (auto& b : s->statusBuffers) {
    b = ip.mem.staticAlloc(kStatusTextMax);
    if (!b) return false;
  }
  ip.server = std::move(s);
  return true;
}

uint32_t processClockMs() {
  using namespace std::chrono;
  auto now = system_clock::now().time_since_epoch();
  uint64_t secs = uint64_t(duration_cast<seconds>(now).count());
  uint64_t ms = uint64_t(duration_cast<milliseconds>(now).count() % 1000);
  return uint32_t((secs & 0x3FFFFF) * 1000 + ms);
}

void setTimer(Interp& ip, int which, int32_t duration) {
  JobTimer& t = server(ip).timers[size_t(which)];
  // Durations are seconds, as the language has them; the deadline is kept
  // on the process clock in milliseconds.
  t.duration = duration;
  t.armed = duration > 0;
  t.deadline = t.armed ? processClockMs() + uint32_t(int64_t(duration) * 1000) : 0;
  // The job timer ends the job with timeout when it expires (core/limits.h).
  if (which == 0) core::armJobTimer(ip, duration);
}

int32_t timerRemaining(const Server& s, int which) {
  const JobTimer& t = s.timers[size_t(which)];
  if (!t.armed) return 0;
  // The clock wraps with its 22 bits of seconds; what remains never exceeds the duration.
  int64_t left = int64_t(t.deadline) - int64_t(processClockMs());
  return int32_t(std::clamp<int64_t>((left + 999) / 1000, 0, t.duration));
}

TimeoutDefaults timeoutDefaults(Interp& ip) {
  const env::Settings& block = env::environment(ip).settings;
  return {int32_t(block.block32(env::persistent::kJobTimeout)),
          int32_t(block.block32(env::persistent::kManualFeedTimeout)),
          int32_t(block.block32(env::persistent::kWaitTimeout))};
}

void setTimeoutDefaults(Interp& ip, const TimeoutDefaults& t) {
  env::Settings& block = env::environment(ip).settings;
  block.setBlock32(env::persistent::kJobTimeout, uint32_t(t.job));
  block.setBlock32(env::persistent::kManualFeedTimeout, uint32_t(t.manualFeed));
  block.setBlock32(env::persistent::kWaitTimeout, uint32_t(t.wait));
}

void reloadTimeoutDefaults(Interp& ip) { env::restorePersistentSettings(ip); }

void clearInterrupt(Interp& ip) {
  ip.engine.interruptsEnabled = true;
  ip.engine.graphicsAbort = false;
  ip.engine.suppressErrorReport = false;
}
void enableInterrupt(Interp& ip) { ip.engine.interruptsEnabled = true; }
void disableInterrupt(Interp& ip) { ip.engine.interruptsEnabled = false; }

void consoleWrite(Interp& ip, std::string_view text) {
  Server& s = server(ip);
  if (s.console) s.console(text);
}

bool runMessage(Interp& ip, std::string_view key) {
  Object messages = core::dictGet(ip, ip.userdict, "messagedict");
  ip.error = Error::none;
  if (messages.type() != core::kDictType) return false;
  Object proc = core::dictGet(ip, messages, key);
  ip.error = Error::none;
  if (proc.type() == core::kNullType) return false;
  int r = core::executeAndUnwind(ip, proc);
  bool ok = r == core::kFinished && !ip.failed();
  ip.error = Error::none;
  return ok;
}

void setJobStatus(Interp& ip, const char* jobname, const char* jobstate, const char* jobsource) {
  Server& s = server(ip);
  if (s.statusdict.type() != core::kDictType) return;
  const char* texts[3] = {jobname, jobstate, jobsource};
  static constexpr std::string_view keys[3] = {"jobname", "jobstate", "jobsource"};
  for (int i = 0; i < 3; ++i) {
    if (!texts[i]) continue;
    size_t n = std::min(std::strlen(texts[i]), kStatusTextMax);
    std::memcpy(ip.mem.bytes(s.statusBuffers[i], uint32_t(kStatusTextMax)), texts[i], n);
    Object value = (n == 0 && i != 1) ? core::makeNull() : core::makeString(s.statusBuffers[i], uint16_t(n));
    core::dictPut(ip, s.statusdict, keys[i], value);
  }
  ip.error = Error::none;

  // The status line.
  auto text = [&](int i) -> std::string {
    Object o = core::dictGet(ip, s.statusdict, keys[i]);
    ip.error = Error::none;
    if (o.type() != core::kStringType || !o.readable()) return {};
    return std::string(ip.mem.text(o.value, o.length));
  };
  auto isString = [&](int i) { return core::dictGet(ip, s.statusdict, keys[i]).type() == core::kStringType; };
  std::string line;
  if (isString(0)) line = "job: " + text(0);
  line += line.empty() ? "status: " : "; status: ";
  std::string state = text(1);
  line += (state == "busy" && bytesWaiting(ip) == 0) ? std::string("waiting") : state;
  if (isString(2)) line += "; source: " + text(2);
  ip.error = Error::none;
  s.statusLine = line.substr(0, kStatusLineMax);
}

void continueExitUnwinding(Interp& ip) {
  Server& s = server(ip);
  if (s.jobBaseDepth == kNoJobBase) return;
  auto& es = ip.estack;
  while (es.depth > s.jobBaseDepth) {
    const Object& top = es.top();
    if (core::isControlMarker(top) && top.length == core::kExecMarker) break;
    es.pop();
  }
  if (es.depth == s.jobBaseDepth) s.exitUnwinding = false;
}

int serverStep(Interp& ip, Object file, int mode, bool flushAfterError) {
  Server& s = server(ip);
  clearInterrupt(ip);
  installPageDefaults(ip, s);
  installDefaultTimeouts(ip, s);
  if (mode != 0) {
    clearStacks(ip);
    if (s.state < kExitedServer) {
      if (takeSave(ip, &s.jobSave)) s.state = kEncapsulated;
    } else {
      s.state = kNotEncapsulated;
    }
    if (mode == 2) {
      if (s.state == kEncapsulated) {
        core::setDictAccess(ip, s.serverdict, core::kReadOnly);
        Object discarded;
        takeSave(ip, &discarded);
      } else {
        s.state = kNotEncapsulated;
      }
      s.exitUnwinding = false;
      // The engine's invocation marker sits at this depth; the job file above it.
      s.jobBaseDepth = uint16_t(ip.estack.depth + 1);
    }
  }

  file.setExec(true);
  const uint16_t depth = ip.estack.depth;
  int result = core::execute(ip, file);
  s.jobBaseDepth = kNoJobBase;
  clearInterrupt(ip);
  disableInterrupt(ip);
  clearStacks(ip);
  // An error recorded outside any invocation is kept for the job entry.
  const Error pending = ip.error;
  ip.error = Error::none;

  if (result != core::kFinished) {
    if (ip.estack.depth > depth) ip.estack.depth = depth;
    if (flushAfterError) {
      if (core::dictGet(ip, ip.errorDollar, "newerror").value != 0) {
        const Object name = core::dictGet(ip, ip.errorDollar, "errorname");
        s.jobError = name.type() == core::kNameType ? std::string(core::nameText(ip, uint16_t(name.value))) : "error";
        s.jobErrorCommand = core::simpleText(ip, core::dictGet(ip, ip.errorDollar, "command"));
        runSystem(ip, "handleerror");
      }
      ip.error = Error::none;
      const bool open = ip.streams.isOpen(file);
      const size_t waiting = bytesWaiting(ip);
      const bool runbatch = core::dictGet(ip, ip.errorDollar, "runbatch").value != 0;
      const bool timedOut = isName(ip, core::dictGet(ip, ip.errorDollar, "errorname"), "timeout");
      ip.error = Error::none;
      if (open && runbatch && (!timedOut || waiting > 0)) {
        runMessage(ip, "flushingjob");
        ip.streams.flushStdout();
        applyFileOperator(ip, core::op_flushfile, file);
      }
    }
  }
  clearStacks(ip);
  if (mode != 0) {
    if (s.state == kEncapsulated) {
      restoreTo(ip, s.jobSave);
      s.state = kNotEncapsulated;
    } else if (s.state == kExitedServer) {
      restoreTo(ip, s.jobSave);
    }
  }
  ip.error = pending;
  return result;
}

void runJob(Interp& ip, bool fromStdin) {
  Server& s = server(ip);
  // The job's time limit runs from here; between jobs no limit applies.
  core::startJobLimits(ip);
  ip.vmExhausted = false;  // nothing of an earlier job's errors carries over
  ip.filePolicy.jobFile.clear();
  struct LimitsScope {
    Interp& ip;
    bool pcl = false;  // a PCL job has no PostScript error: the reason names the limit
    ~LimitsScope() {
      // A job stopped by a limit has failed, whatever its error handlers
      // did with the error (a stop by the operator is no failure of the job).
      const core::StopCause cause = ip.engine.limits.cause;
      std::string& jobError = server(ip).jobError;
      if (cause != core::StopCause::none && cause != core::StopCause::operatorStop && jobError.empty())
        jobError = std::string(pcl ? core::stopReason(cause) : errorName(core::stopError(cause)));
      // Pages it printed that did not get out (a full disk) fail it too.
      std::string why;
      if (const uint32_t lost = device::pagesLost(ip, &why); lost && jobError.empty())
        jobError = std::to_string(lost) + (lost == 1 ? " page" : " pages") + " could not be written" +
                   (why.empty() ? "" : ": " + why);
      core::endJobLimits(ip);
    }
  } limitsScope{ip};
  // A job's input starts with its end and error flags clear.
  core::StreamRecord& in = ip.streams.record(0);
  if (!in.free()) in.flags &= uint16_t(~(core::kEndOfData | core::kStreamError));
  setJobStatus(ip, "", "idle", nullptr);
  s.jobError.clear();
  s.jobErrorCommand.clear();
  disableInterrupt(ip);
  core::dictPut(ip, s.statusdict, "waittimeout", ip.intObj(0));
  core::dictPut(ip, s.statusdict, "manualfeedtimeout", ip.intObj(0));
  setTimer(ip, 0, 0);
  clearStacks(ip);
  core::dictPut(ip, s.serverdict, "sendCtlD", ip.boolObj(true));
  s.interactiveTimeouts = false;
  core::dictPut(ip, s.execdict, "execdepth", ip.intObj(0));
  core::dictPut(ip, ip.errorDollar, "runbatch", ip.boolObj(true));
  ip.error = Error::none;
  installDefaultMatrix(ip, s);
  s.idleRoundDone = false;  // the job may leave fonts or glyphs that change what idle time caches
  // The job's channels: while they cannot be bound the idle time goes to
  // font caching (bounded, so a channel that never comes back ends the job).
  // Streams still open keep what they have read ahead for the next job.
  unsigned unbound = 0;
  for (int k = 0; k < core::kStandardStreams; ++k)
    if (ip.streams.record(k).free()) unbound |= 1u << k;
  for (int attempt = 0; !ip.streams.bindStandard(unbound); ++attempt) {
    if (attempt == kBindAttempts) {
      consoleWrite(ip, "job channels cannot be bound; job not run\n");
      s.jobError = "job channels cannot be bound";
      return;
    }
    idleCachingStep(ip);
  }
  setJobStatus(ip, nullptr, "busy", nullptr);

  core::dictPut(ip, s.serverdict, "stdin", openStandard(ip, "%stdin", "r"));
  core::dictPut(ip, s.serverdict, "stdout", openStandard(ip, "%stdout", "w"));
  ip.error = Error::none;
  Object file = core::dictGet(ip, s.serverdict, "stdin");

  if (!s.jobRunning) {
    // The page output's job set-up: the printer's default resolution, the
    // language mode, the paper class and the job's flags.
    if (device::outputOf(ip)) device::jobSetup(ip, s.jobType, false);
    std::string target = s.targetName;
    std::transform(target.begin(), target.end(), target.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    // The names the output gives ("FILE.PCL") end in .PCL; a job file whose
    // path merely contains it ("my.pcl.ps") is PostScript.
    if (s.jobType != platform::kJobTypePostScript || (!s.typeForced && target.ends_with(".PCL"))) {
      // Printers of family 2 understand PCL themselves: the job goes to
      // them unchanged. Family 1 needs the PCL emulation.
      const bool printerTakesPcl = ip.environment && ip.environment->host.pcMajor.value_or(1) == 2;
      if (fromStdin && printerTakesPcl && device::outputOf(ip)) {
        const int record = ip.streams.indexOf(file);
        device::passThrough(ip, [&ip, record](uint8_t* buf, int max) {
          int n = 0;
          for (int c; n < max && record >= 0 && (c = ip.streams.readByte(record)) >= 0;) buf[n++] = uint8_t(c);
          return n;
        });
        ip.error = Error::none;
        return;
      }
      // Family 1: the PCL emulation takes the whole job.
      limitsScope.pcl = true;
      if (fromStdin) {
        pcl::runPclFromStream(ip, ip.streams.indexOf(file));
      } else if (!pcl::runPclFile(ip, s.targetName)) {
        consoleWrite(ip, "cannot open job file " + s.targetName + "\n");
        s.jobError = "cannot open job file " + s.targetName;
      }
      ip.error = Error::none;
      return;
    }
    if (!fromStdin) {
      // The file layer knows the job file by this name (and puts the
      // resolution preamble in front of it).
      ip.streams.targetName = s.targetName;
      ip.filePolicy.jobFile = s.targetName;  // named by whoever started the job
      file = core::makeNull();
      const bool opened = core::openFile(ip, s.targetName, "r", file) == core::OpenStatus::opened;
      ip.error = Error::none;
      if (!opened) {
        consoleWrite(ip, "cannot open job file " + s.targetName + "\n");
        s.jobError = "cannot open the job file";
        return;
      }
    }
    s.jobRunning = true;
  }

  do {
    enableInterrupt(ip);
    serverStep(ip, file, 2, true);
    if (ip.failed()) {
      applyFileOperator(ip, core::op_resetfile, core::dictGet(ip, s.serverdict, "stdin"));
      applyFileOperator(ip, core::op_resetfile, core::dictGet(ip, s.serverdict, "stdout"));
      ip.error = Error::none;
      core::dictPut(ip, ip.errorDollar, "runbatch", ip.boolObj(true));
    }
    ip.error = Error::none;
  } while (s.state != kNotEncapsulated);
  if (!fromStdin) core::closeSourceFile(ip, file);
  ip.streams.closeFilters();  // what the job left open would hold the slots for good
  s.jobRunning = false;
}

}  // namespace job
