// The engine loop. Procedure elements and scanned tokens are handled without
// being pushed (the "held" object), and a procedure is popped before its last
// element runs, so tail calls do not grow the execution stack.
#include "core/engine.h"

#include <cstdio>

#include "core/dict.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/operator_table.h"
#include "core/ops.h"
#include "core/packed.h"
#include "core/scanner.h"

namespace core {

namespace {

int ctl_exec(Interp& ip, int);
int ctl_ifor(Interp& ip, int);
int ctl_rfor(Interp& ip, int);
int ctl_loop(Interp& ip, int);
int ctl_repeat(Interp& ip, int);
int ctl_stopped(Interp& ip, int);
int ctl_arrayforall(Interp& ip, int);
int ctl_dictforall(Interp& ip, int);
int ctl_stringforall(Interp& ip, int);
int ctl_exit(Interp& ip, int);

// Pairs a marker's name with its handler; the marker's length field indexes kControl.
struct ControlRow {
  std::string_view name;
  Handler handler;
};
constexpr ControlRow kControl[kControlCount] = {
    {"@exec", ctl_exec},
    {"@ifor", ctl_ifor},
    {"@rfor", ctl_rfor},
    {"@loop", ctl_loop},
    {"@repeat", ctl_repeat},
    {"@stopped", ctl_stopped},
    {"@arrayforall", ctl_arrayforall},
    {"@dictforall", ctl_dictforall},
    {"@stringforall", ctl_stringforall},
    {"@exit", ctl_exit},
};

// A job can get hold of a marker (execstack copies them) and run it away
// from its frame; a marker only runs on top of the frame its loop built.
bool controlFrameValid(const Interp& ip, uint16_t op) {
  const auto& es = ip.estack;
  auto is = [&](int i, Type t) { return es.depth > i && es.top(i).type() == t; };
  auto proc = [&](int i) { return es.depth > i && es.top(i).isArrayLike(); };
  // Each case checks that the execution stack under the marker holds what its loop pushed. For
  // example, for with integers needs the counter, increment and limit at 0 to 2 and the procedure
  // at 3. Markers without a frame need only a valid index.
  switch (op) {
    case kIForMarker: return is(0, kIntType) && is(1, kIntType) && is(2, kIntType) && proc(3);
    case kRForMarker: return is(0, kRealType) && is(1, kRealType) && is(2, kRealType) && proc(3);
    case kLoopMarker: return proc(0);
    case kRepeatMarker: return is(0, kIntType) && proc(1);
    case kArrayForallMarker: return (is(0, kArrayType) || is(0, kPackedType)) && proc(1);
    case kStringForallMarker: return is(0, kStringType) && proc(1);
    case kDictForallMarker: return is(0, kIntType) && proc(1) && is(2, kDictType);
    default: return op < kControlCount;
  }
}

// Re-arms a loop: the marker again, then the procedure on top of it.
int rearm(Interp& ip, ControlOp op, const Object& proc, int frame) {
  // Two slots are needed, for the marker and the procedure. On failure the whole frame is popped
  // before raising, so no half-built loop stays behind.
  if (ip.estack.room() < 2) {
    ip.estack.pop(frame);
    ip.raise(Error::execstackoverflow);
    return 0;
  }
  ip.estack.push(controlMarker(ip, op));
  ip.estack.push(proc);
  return 0;
}

// A negative result ends the invocation; execute maps -1 to kStopped and -2 to kFinished.
int ctl_exec(Interp& ip, int) { return ip.engine.current.access() ? -1 : -2; }

int ctl_ifor(Interp& ip, int) {
  auto& es = ip.estack;
  int32_t cur = es.top(0).integer(), inc = es.top(1).integer(), limit = es.top(2).integer();
  // A positive increment runs while cur <= limit, a zero or negative one while cur >= limit. For
  // example, 1 2 5 pushes 1, 3 and 5, then stops at 7.
  if ((inc > 0 && limit >= cur) || (inc <= 0 && limit <= cur)) {
    if (ip.ostack.full()) {
      es.pop(4);
      ip.raise(Error::stackoverflow);
      return 0;
    }
    ip.ostack.push(ip.intObj(cur));
    // The addition is done unsigned, so it wraps instead of overflowing a signed int.
    es.top(0).value = uint32_t(cur) + uint32_t(inc);
    return rearm(ip, kIForMarker, es.top(3), 4);
  }
  es.pop(4);
  return 0;
}

int ctl_rfor(Interp& ip, int) {
  auto& es = ip.estack;
  float cur = es.top(0).real(), inc = es.top(1).real(), limit = es.top(2).real();
  // The sign is taken from the bits: sign clear and not zero. Both 0.0 and -0.0 therefore count as
  // not positive.
  bool positive = !(es.top(1).value & 0x80000000u) && (es.top(1).value & 0x7FFFFFFFu);
  if ((positive && limit >= cur) || (!positive && limit <= cur)) {
    if (ip.ostack.full()) {
      es.pop(4);
      ip.raise(Error::stackoverflow);
      return 0;
    }
    ip.ostack.push(ip.realObj(cur));
    // The sum is formed in double and rounded once to float.
    es.top(0) = makeReal(float(double(cur) + double(inc)));
    return rearm(ip, kRForMarker, es.top(3), 4);
  }
  es.pop(4);
  return 0;
}

int ctl_loop(Interp& ip, int) { return rearm(ip, kLoopMarker, ip.estack.top(), 1); }

int ctl_repeat(Interp& ip, int) {
  auto& es = ip.estack;
  // The count is checked before it is decremented, so 3 runs the procedure three times and 0 never
  // runs it.
  if (es.top(0).value == 0) {
    es.pop(2);
    return 0;
  }
  es.top(0).value -= 1;
  return rearm(ip, kRepeatMarker, es.top(1), 2);
}

int ctl_stopped(Interp& ip, int) {
  if (ip.ostack.room() < 2) {
    // The marker was popped when it ran; pushing it back keeps the stopped frame in place while
    // the error is handled.
    ip.estack.push(ip.engine.current);  // put the marker back
    ip.raise(Error::stackoverflow);
    return 0;
  }
  // The boolean comes from the marker's access field.
  ip.ostack.push(ip.boolObj(ip.engine.current.access() != 0));
  return 0;
}

int ctl_arrayforall(Interp& ip, int) {
  auto& es = ip.estack;
  // The rest is a shrinking view: its value advances past each element and its length counts down.
  // Packed elements vary in size, which decodePacked reports.
  Object& rest = es.top(0);
  if (rest.length == 0) {
    es.pop(2);
    return 0;
  }
  Object elem;
  if (rest.type() == kPackedType) {
    uint32_t size = 0;
    elem = decodePacked(ip, rest.value, rest.level(), &size);
    rest.value += size;
  } else {
    elem = ip.mem.loadObject(rest.value);
    rest.value += 8;
  }
  rest.length -= 1;
  if (ip.ostack.full()) {
    es.pop(2);
    ip.raise(Error::stackoverflow);
    return 0;
  }
  ip.ostack.push(elem);
  return rearm(ip, kArrayForallMarker, es.top(1), 2);
}

int ctl_stringforall(Interp& ip, int) {
  auto& es = ip.estack;
  Object& rest = es.top(0);
  if (rest.length == 0) {
    es.pop(2);
    return 0;
  }
  uint8_t c = ip.mem.bytes(rest.value, 1)[0];
  rest.value += 1;
  rest.length -= 1;
  if (ip.ostack.full()) {
    es.pop(2);
    ip.raise(Error::stackoverflow);
    return 0;
  }
  ip.ostack.push(ip.intObj(c));
  return rearm(ip, kStringForallMarker, es.top(1), 2);
}

int ctl_dictforall(Interp& ip, int) {
  auto& es = ip.estack;
  // The frame holds the enumeration index at 0, the procedure at 1 and the dictionary at 2.
  uint32_t index = es.top(0).value;
  Object key, value;
  if (!dictNext(ip, es.top(2), index, key, value)) {
    es.pop(3);
    return 0;
  }
  es.top(0).value = index;
  if (ip.ostack.room() < 2) {
    es.pop(3);
    ip.raise(Error::stackoverflow);
    return 0;
  }
  ip.ostack.push(key);
  ip.ostack.push(value);
  return rearm(ip, kDictForallMarker, es.top(1), 3);
}

int ctl_exit(Interp& ip, int count) {
  // A marker with a nonzero access field ends the invocation as stopped; otherwise the exit
  // operator runs.
  if (ip.engine.current.access()) return -1;
  return op_exit(ip, count);
}

}  // namespace

Object controlMarker(const Interp& ip, ControlOp op) {
  // The low header bits 0x5A carry the marker's type and class, and the save level sits in the
  // high byte. The control op is stored in both length and value.
  return {uint16_t((ip.saveLevel << 8) | 0x5A), uint16_t(op), uint32_t(op)};
}

std::string_view controlName(uint16_t index) { return index < kControlCount ? kControl[index].name : ""; }

bool isControlMarker(const Object& o) { return o.type() == kOperatorType && o.objClass() == 1; }

namespace {

// Most operators match the first form of their signature with all its
// operands present: checked inline, without the general walk.
inline bool matchesFirstForm(const Interp& ip, const FastSignature& f) {
  const auto& os = ip.ostack;
  const int n = f.count[0];
  // A form with exec-name-only operands needs the full walk.
  if (n > os.depth || f.execNameOnly[0]) return false;
  for (int i = 0; i < n; ++i)
    if (!((f.accepted[0][i] >> os.top(i).type()) & 1)) return false;
  return true;
}

// The signature check: the forms in order, each matched against the
// operands from the top down. A form that needs more operands than there
// are, with all present ones accepted, makes the failure an underflow.
[[gnu::noinline]] int matchSignature(Interp& ip, const FastSignature& f) {
  const auto& os = ip.ostack;
  bool underflow = false;
  for (int form = 0; form < f.forms; ++form) {
    const int n = f.count[form];
    // A partial match counts only for underflow: a later form that matches fully still wins. For
    // example, a form needing 2 operands, with 1 present and accepted, gives stackunderflow only
    // if no other form matches.
    const int present = n < os.depth ? n : os.depth;
    int i = 0;
    for (; i < present; ++i) {
      const Object& o = os.top(i);
      if (!((f.accepted[form][i] >> o.type()) & 1)) break;
      if (o.type() == kNameType && ((f.execNameOnly[form] >> i) & 1) && !o.execBit()) break;
    }
    if (i < present) continue;
    if (n > os.depth) {
      underflow = true;
      continue;
    }
    return n;
  }
  ip.raise(underflow ? Error::stackunderflow : Error::typecheck);
  return -1;
}

}  // namespace

int checkSignature(Interp& ip, uint16_t index) {
  const FastSignature& f = ip.operators->rows[index].fast;
  // An operator without forms takes no signature check and gets a count of 0.
  return f.forms ? matchSignature(ip, f) : 0;
}

int executeAndUnwind(Interp& ip, const Object& obj) {
  const uint16_t before = ip.estack.depth;
  int r = execute(ip, obj);
  // A stop or exit can leave frames from this invocation on the execution stack, so it is cut back
  // to its depth on entry.
  if ((r == kStopped || r == kExited) && ip.estack.depth > before) ip.estack.depth = before;
  return r;
}

int execute(Interp& ip, const Object& obj) {
  auto& es = ip.estack;
  EngineState& eng = ip.engine;
  // Nested invocations are capped at kMaxInvocations.
  if (eng.invocations >= kMaxInvocations) {
    ip.raise(Error::limitcheck);
    return kStopped;
  }
  // Room is needed for both the exec marker and obj.
  if (es.room() < 2) {
    ip.raise(Error::execstackoverflow);
    return kStopped;
  }
  const int base = es.depth;
  ++eng.invocations;
  // Only the outermost invocation reacts to an interrupt.
  const bool polling = eng.invocations == 1;
  es.push(controlMarker(ip, kExecMarker));
  es.push(obj);

  Object held;
  bool cont = false;
  auto finish = [&](int result) {
    // An invocation that ends after a stop was asked for has had it: later
    // ones at its level (the job server's error report) run undisturbed.
    if (eng.limits.cause != StopCause::none && eng.invocations < eng.limits.raisedLevel)
      eng.limits.raisedLevel = eng.invocations;
    --eng.invocations;
    return result;
  };
  for (;;) {
    if (eng.halted) {
      es.depth = uint16_t(base);
      return finish(kQuit);
    }
    if (es.empty()) return finish(kFinished);
    // Past the execution limit the engine halts; the next round sees halted, trims the stack to
    // base and returns kQuit.
    if (eng.executionLimit && ++eng.executed > eng.executionLimit) {
      eng.halted = true;
      continue;
    }
    // Limits are checked once every kLimitCheckInterval objects, not on each one.
    if (--eng.limits.countdown == 0) {
      eng.limits.countdown = kLimitCheckInterval;
      checkLimits(ip);
    }
    Object cur;
    bool fromStack;
    if (cont) {
      cur = held;
      fromStack = false;
      cont = false;
    } else {
      cur = es.top();
      fromStack = true;
    }

    if (!cur.executable()) {
      if (fromStack) es.pop();
      ip.push(cur);
    } else {
      switch (cur.type()) {
        case kEofType: {
          // The source it came from lies on the stack (under the marker
          // itself when the marker was there).
          if (fromStack) es.pop();
          // The source under an end-of-file object is popped too, and a file source is closed
          // first.
          if (!es.empty()) {
            const Object& src = es.top();
            if (src.type() == kFileType) closeSourceFile(ip, src);
            es.pop();
          }
          break;
        }
        case kArrayType:
        case kPackedType: {
          if (cur.access() == kNoAccess) {
            ip.raise(Error::invalidaccess);
            break;
          }
          // An executable array that arrives held, as a procedure element or a scanned token, is
          // pushed as data and not run.
          if (!fromStack) {
            ip.push(cur);
            break;
          }
          Object& proc = es.top();
          if (proc.length == 0) {
            es.pop();
            break;
          }
          // Plain array elements are 8 bytes; decodePacked overwrites size with a packed element's
          // length.
          uint32_t size = 8;
          if (proc.type() == kPackedType)
            held = decodePacked(ip, proc.value, 0, &size);
          else
            held = ip.mem.loadObject(proc.value);
          // The procedure leaves the stack before its last element runs, so a tail call adds no
          // depth.
          if (proc.length == 1) {
            es.pop();
          } else {
            proc.value += size;
            proc.length -= 1;
          }
          cont = true;
          break;
        }
        case kFileType:
        case kStringType: {
          if (cur.access() == kNoAccess) {
            ip.raise(Error::invalidaccess);
            break;
          }
          if (!fromStack) {
            if (es.full()) {
              ip.raise(Error::execstackoverflow);
              break;
            }
            es.push(cur);
          }
          if (scanToken(ip, es.top(), held)) {
            // A token that should run at once is pushed to run from the stack, unless its length
            // is zero; otherwise it runs next round as held.
            if (!ip.scanExecuteNow) {
              cont = true;
            } else if (es.full()) {
              ip.scanExecuteNow = false;
              ip.raise(Error::execstackoverflow);
            } else {
              ip.scanExecuteNow = false;
              if (held.length) es.push(held);
            }
          }
          break;
        }
        case kNameType: {
          if (fromStack) es.pop();
          Object v;
          // The name cache answers most lookups; a miss searches the dictionary stack.
          if (!cachedDefinition(ip, cur.value, v)) {
            Found f = stackLookup(ip, cur);
            if (!f) {
              if (!ip.failed()) {
                // The undefined name is pushed at the current save level as the error's operand.
                cur.setLevel(ip.saveLevel);
                ip.push(cur);
                if (!ip.failed()) ip.raise(Error::undefined);
              }
              break;
            }
            v = f.value;
          }
          if (!v.executable()) {
            ip.push(v);
          } else if (v.type() == kOperatorType) {
            held = v;  // runs next round without a trip through the stack
            cont = true;
          } else if (es.full()) {
            ip.raise(Error::execstackoverflow);
          } else {
            es.push(v);
          }
          break;
        }
        case kOperatorType: {
          if (fromStack) es.pop();
          eng.current = cur;
          int rc;
          // Control markers have class 1; their length indexes kControl.
          if (cur.objClass() == 1) {
            if (!controlFrameValid(ip, cur.length)) {
              ip.raise(Error::typecheck);
              break;
            }
            rc = kControl[cur.length].handler(ip, 0);
          } else {
            // One look at the operator's row serves both the handler and the signature.
            const auto rows = ip.operators->rows;
            if (cur.length >= rows.size() || !rows[cur.length].handler) {
              ip.raise(Error::undefined);
              break;
            }
            const OperatorRow& row = rows[cur.length];
            int count = 0;
            if (row.fast.forms)
              count = matchesFirstForm(ip, row.fast) ? row.fast.count[0] : matchSignature(ip, row.fast);
            if (count < 0) break;
            rc = row.handler(ip, count);
          }
          if (rc < 0) {
            // -1, -2, -3 and -4 map to stopped, finished, quit and exited.
            static constexpr int kResult[] = {kStopped, kFinished, kQuit, kExited};
            return finish(kResult[-rc - 1]);
          }
          break;
        }
        // An executable null does nothing.
        case kNullType:
          if (fromStack) es.pop();
          break;
        default:  // boolean, dictionary, font id, integer, mark, real, save
          if (fromStack) es.pop();
          ip.push(cur);
          break;
      }
    }

    // An abort marks graphics as aborted and suppresses the error report; only the outermost
    // invocation prints ^C and raises interrupt, and only once.
    if (eng.jobAbort) {
      eng.graphicsAbort = true;
      eng.suppressErrorReport = true;
      if (polling && eng.interruptsEnabled) {
        std::fputs("^C\n", stderr);
        eng.interruptsEnabled = false;
        ip.raise(Error::interrupt);
      }
    }
    if (eng.limits.cause != StopCause::none) enforceStop(ip);
    if (ip.failed()) {
      // The error's handler runs before the object held for the next round
      // (a stop asked for while a tail call was under way would skip it).
      if (cont) {
        cont = false;
        // From the stack a procedure would run; held, it is only pushed.
        if (held.type() == kArrayType || held.type() == kPackedType) held.setExec(false);
        if (!es.full()) es.push(held);
      }
      // The error is dispatched against the object that was running this round.
      dispatchError(ip, cur);
    }
  }
}

}  // namespace core
