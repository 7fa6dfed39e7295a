// The interactive executive: a banner, then one statement at a time read
// from standard input with a prompt before each, until the input ends or
// quit is run.
#include "core/dict.h"
#include "core/engine.h"
#include "core/files.h"
#include "core/names.h"
#include "core/operator_table.h"
#include "job/ops.h"
#include "job/server.h"

namespace job {

using core::Error;
using core::Interp;
using core::Object;

namespace {

// Runs a procedure found in systemdict or messagedict; false when it failed.
bool runChecked(Interp& ip, const Object& proc) {
  // A null procedure counts as a failure without running anything, as when messagedict or one of
  // its entries is missing.
  if (proc.type() == core::kNullType) return false;
  int r = core::executeAndUnwind(ip, proc);
  bool ok = r == core::kFinished && !ip.failed();
  // The error is cleared either way, so a failed banner or prompt carries no error into the next
  // step.
  ip.error = Error::none;
  return ok;
}

void runPrompt(Interp& ip) {
  Server& s = server(ip);
  // With the dictionary stack full the prompt is skipped, as execdict cannot be pushed.
  if (ip.dstack.full()) return;
  ip.dstack.push(s.execdict);
  core::generationStep(ip);
  // With execdict on top, a prompt it defines is found before any lower definition.
  core::Found f = core::stackLookup(ip, core::nameObject(ip, "prompt"));
  ip.error = Error::none;
  bool ok;
  // The operator itself (no procedure defined over it) prints the plain prompt.
  if (!f || (f.value.type() == core::kOperatorType && core::operatorHandler(ip, f.value) == op_prompt)) {
    ip.write("PS>");
    ok = true;
  } else {
    ok = runChecked(ip, f.value);
  }
  if (!ok) consoleWrite(ip, "Error during prompt\n");
  // Take execdict off again wherever the procedure left the stack.
  for (int i = ip.dstack.depth - 1; i >= 2; --i) {
    if (ip.dstack.slot[size_t(i)] == s.execdict) {
      for (int j = i; j + 1 < ip.dstack.depth; ++j) ip.dstack.slot[size_t(j)] = ip.dstack.slot[size_t(j) + 1];
      ip.dstack.pop();
      break;
    }
  }
  core::generationStep(ip);
  ip.streams.flushStdout();
}

void installInteractiveTimeouts(Interp& ip) { op_idleproc(ip, 0); }

}  // namespace

int op_prompt(Interp& ip, int) {
  runPrompt(ip);
  return 0;
}

int op_userquit(Interp& ip, int) {
  Server& s = server(ip);
  if (!ip.needExecRoom(1)) return 0;
  // Setting doquit? ends the executive's loop after this statement; the pushed stop abandons the
  // statement itself.
  core::dictPut(ip, s.execdict, "doquit?", ip.boolObj(true));
  if (ip.failed()) return 0;
  ip.estack.push(ip.stopOperator);
  return 0;
}

// start always raises invalidaccess.
int op_start(Interp& ip, int) { return ip.raise(Error::invalidaccess), 0; }

int op_executive(Interp& ip, int) {
  Server& s = server(ip);
  auto get = [&](const Object& d, std::string_view key) {
    Object o = core::dictGet(ip, d, key);
    ip.error = Error::none;
    return o;
  };
  clearInterrupt(ip);
  disableInterrupt(ip);
  // execdepth counts nested executives; it is lowered again on every way out of the loop below.
  core::dictPut(ip, s.execdict, "execdepth", ip.intObj(get(s.execdict, "execdepth").integer() + 1));
  ip.error = Error::none;

  Object messages = get(ip.userdict, "messagedict");
  struct Step {
    Object proc;
    const char* failure;
  } banner[] = {
      {get(ip.systemdict, "version"), "Error during version\n"},
      {messages.type() == core::kDictType ? get(messages, "banner") : core::makeNull(), "Error during banner\n"},
      {messages.type() == core::kDictType ? get(messages, "copyrightnotice") : core::makeNull(),
       "Error during copyrightnotice\n"},
  };
  for (const Step& step : banner)
    if (!runChecked(ip, step.proc)) consoleWrite(ip, step.failure);

  bool unwinding = false;
  do {
    // A halted engine ends the loop before another prompt is shown.
    if (ip.engine.halted) break;
    // doquit? and newerror are reset each pass, so only a quit run during this statement ends the
    // loop.
    core::dictPut(ip, s.execdict, "doquit?", ip.boolObj(false));
    core::dictPut(ip, ip.errorDollar, "newerror", ip.boolObj(false));
    ip.error = Error::none;
    runPrompt(ip);
    // While the server reports no interactive timeouts, each pass tries to install them; a failure
    // ends the executive.
    if (!s.interactiveTimeouts) {
      installInteractiveTimeouts(ip);
      if (ip.failed()) break;
    }
    Object stmt = core::makeNull();
    const core::OpenStatus opened = core::openFile(ip, "%statementedit", "r", stmt);
    // undefinedfilename is the end of input with nothing read, so the executive ends quietly,
    // without handleerror.
    if (opened == core::OpenStatus::aborted || ip.error == Error::undefinedfilename) {
      ip.error = Error::none;
      break;
    }
    if (ip.failed()) {
      // Reported as an error of the file operator, then the executive ends.
      Error e = ip.error;
      ip.error = Error::none;
      if (ip.needOperandRoom(2)) {
        ip.ostack.push(core::dictGet(ip, ip.systemdict, "file"));
        ip.ostack.push(core::nameObject(ip, core::errorName(e)));
        Object dotError = core::dictGet(ip, ip.systemdict, ".error");
        ip.error = Error::none;
        core::executeAndUnwind(ip, dotError);
      }
      ip.error = Error::none;
      runChecked(ip, core::dictGet(ip, ip.systemdict, "handleerror"));
      break;
    }
    core::dictPut(ip, s.execdict, "stmtfile", stmt);
    ip.error = Error::none;
    stmt.setExec(true);
    // The depth taken before the statement runs lets a stopped or failed statement's frames be
    // dropped before handleerror runs.
    const uint16_t depth = ip.estack.depth;
    int r = core::execute(ip, stmt);
    if (r != core::kFinished) {
      if (ip.estack.depth > depth) ip.estack.depth = depth;
      ip.error = Error::none;
      runChecked(ip, core::dictGet(ip, ip.systemdict, "handleerror"));
      core::closeFile(ip, stmt);
    }
    ip.error = Error::none;
    if (s.exitUnwinding) {
      continueExitUnwinding(ip);
      unwinding = true;
      break;
    }
  } while (get(s.execdict, "doquit?").value == 0);

  core::dictPut(ip, s.execdict, "execdepth", ip.intObj(get(s.execdict, "execdepth").integer() - 1));
  core::dictPut(ip, s.execdict, "doquit?", ip.boolObj(false));
  core::dictPut(ip, ip.errorDollar, "runbatch", ip.boolObj(false));
  ip.error = Error::none;
  if (unwinding) return 0;  // exitserver is ending the job portion already
  // The executive ends as stop does; without room on the execution stack nothing is pushed.
  if (!ip.needExecRoom(1)) return 0;
  ip.estack.push(ip.stopOperator);
  return 0;
}

}  // namespace job
