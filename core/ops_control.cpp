// exec, if, ifelse, the loops, exit, stop, stopped, bind and the
// executable-attribute operators.
#include <unordered_set>

#include "core/dict.h"
#include "core/engine.h"
#include "core/operator_table.h"
#include "core/ops.h"
#include "core/packed.h"
#include "core/save.h"

namespace core {

// Moves the operand onto the execution stack for the engine to run next. Room is checked before
// anything is moved, so on failure the operand stays where it was.
int op_exec(Interp& ip, int) {
  if (!ip.needExecRoom(1)) return 0;
  ip.estack.push(ip.ostack.top());
  ip.ostack.pop();
  return 0;
}

int op_if(Interp& ip, int) {
  // Any nonzero value field counts as true.
  bool cond = ip.ostack.top(1).value != 0;
  Object proc = ip.ostack.top(0);
  // Room is needed only when the procedure will run. A false condition just drops both operands.
  if (cond && !ip.needExecRoom(1)) return 0;
  ip.ostack.pop(2);
  if (cond) ip.estack.push(proc);
  return 0;
}

int op_ifelse(Interp& ip, int) {
  if (!ip.needExecRoom(1)) return 0;
  bool cond = ip.ostack.top(2).value != 0;
  // True picks the deeper procedure, top(1), and false picks the topmost one.
  Object proc = cond ? ip.ostack.top(1) : ip.ostack.top(0);
  ip.ostack.pop(3);
  ip.estack.push(proc);
  return 0;
}

int op_for(Interp& ip, int) {
  // A loop frame is, from the bottom up: the procedure, the limit, the increment, the current
  // value and a marker. That is five entries, matching the five that op_exit pops for either kind
  // of for.
  if (!ip.needExecRoom(5)) return 0;
  auto& os = ip.ostack;
  Object proc = os.top(0), limit = os.top(1), inc = os.top(2), init = os.top(3);
  auto& es = ip.estack;
  es.push(proc);
  // The loop is an integer loop only when both the initial value and the increment are integers.
  // The limit is then cut to an integer. Otherwise all three are stored as reals, so 0 0.5 2 makes
  // a real loop.
  if (init.type() == kIntType && inc.type() == kIntType) {
    int32_t lim;
    if (limit.type() == kIntType) {
      lim = limit.integer();
    } else {
      double d = limit.real();  // truncated towards zero, clamped to the integer range
      // For example, a limit of 3.7 gives 3, -2.5 gives -2 and 1e10 gives INT32_MAX.
      lim = d >= 2147483647.0 ? INT32_MAX : d <= -2147483648.0 ? INT32_MIN : int32_t(d);
      if (limit.value == kInfinityBits) lim = INT32_MAX;
    }
    es.push(makeInt(lim));
    es.push(inc);
    es.push(init);
    es.push(controlMarker(ip, kIForMarker));
  } else {
    es.push(makeReal(float(limit.number())));
    es.push(makeReal(float(inc.number())));
    es.push(makeReal(float(init.number())));
    es.push(controlMarker(ip, kRForMarker));
  }
  os.pop(4);
  return 0;
}

int op_repeat(Interp& ip, int) {
  int32_t n = ip.ostack.top(1).integer();
  // The count is checked before room, so a negative count raises rangecheck. A count of zero is
  // accepted.
  if (n < 0) return ip.raise(Error::rangecheck), 0;
  if (!ip.needExecRoom(3)) return 0;
  // The frame is the procedure, the remaining count and a marker: the three entries that op_exit
  // pops for repeat.
  ip.estack.push(ip.ostack.top(0));
  ip.estack.push(makeInt(n));
  ip.estack.push(controlMarker(ip, kRepeatMarker));
  ip.ostack.pop(2);
  return 0;
}

int op_loop(Interp& ip, int) {
  if (!ip.needExecRoom(2)) return 0;
  ip.estack.push(ip.ostack.top());
  ip.estack.push(controlMarker(ip, kLoopMarker));
  ip.ostack.pop();
  return 0;
}

int op_forall(Interp& ip, int) {
  auto& os = ip.ostack;
  Object proc = os.top(0), obj = os.top(1);
  // A dictionary is guarded by the access kept in its body, and any other operand by its own
  // access.
  bool noAccess = obj.type() == kDictType ? dictAccess(ip, obj) == kNoAccess : !obj.readable();
  if (proc.access() == kNoAccess || noAccess) return ip.raise(Error::invalidaccess), 0;
  bool empty = obj.type() == kDictType ? dictCount(ip, obj) == 0 : obj.length == 0;
  // An empty operand consumes both operands and lays no frame, so the procedure never runs.
  if (empty) {
    os.pop(2);
    return 0;
  }
  auto& es = ip.estack;
  if (obj.type() == kDictType) {
    if (!ip.needExecRoom(4)) return 0;
    // The dictionary frame holds an entry index that starts at 0, making four entries in all.
    es.push(obj);
    es.push(proc);
    es.push(makeInt(0));
    es.push(controlMarker(ip, kDictForallMarker));
  } else {
    if (!ip.needExecRoom(3)) return 0;
    es.push(proc);
    es.push(obj);
    // Packed arrays share the array marker.
    es.push(controlMarker(ip, obj.type() == kStringType ? kStringForallMarker : kArrayForallMarker));
  }
  os.pop(2);
  return 0;
}

int op_exit(Interp& ip, int) {
  auto& es = ip.estack;
  int i = 0;
  while (i < es.depth && !isControlMarker(es.top(i))) ++i;
  if (i >= es.depth) return ip.raise(Error::invalidexit), 0;
  // Drops everything above the marker, which leaves the marker on top.
  es.pop(i);
  // Only the stack bottom is left: there is no loop to leave.
  if (es.depth == 1) return ip.raise(Error::invalidexit), 0;
  // The marker's kind is kept in its length field.
  switch (es.top().length) {
    // An exec marker is replaced in place by an exit marker, and -4 is returned to the engine
    // instead of 0.
    case kExecMarker: es.top() = controlMarker(ip, kExitMarker); return -4;
    case kIForMarker:
    case kRForMarker: es.pop(5); break;
    case kLoopMarker: es.pop(2); break;
    case kRepeatMarker:
    case kArrayForallMarker:
    case kStringForallMarker: es.pop(3); break;
    case kDictForallMarker: es.pop(4); break;
    // exit may not cross a stopped context. The error is raised with the execution stack already
    // unwound down to that marker.
    case kStoppedMarker: ip.raise(Error::invalidexit); break;
    default: break;  // @exit: nothing
  }
  return 0;
}

int op_stop(Interp& ip, int) {
  auto& es = ip.estack;
  if (es.empty()) return -3;
  while (!es.empty()) {
    Object& top = es.top();
    // Entries are popped one at a time until an exec marker is reached (returning -1) or a stopped
    // marker is found that may catch the stop.
    if (isControlMarker(top) && top.length == kExecMarker) return -1;
    // While a job abort or a limit cause is pending, stopped markers are passed over, so the stop
    // runs on down the stack.
    if (isControlMarker(top) && top.length == kStoppedMarker && !ip.engine.jobAbort &&
        ip.engine.limits.cause == StopCause::none) {
      // The catching marker stays on the stack, flagged by setting its access to noaccess.
      top.setAccess(kNoAccess);
      return 0;
    }
    es.pop();
  }
  return -3;
}

int op_stopped(Interp& ip, int) {
  if (!ip.needExecRoom(2)) return 0;
  // The marker goes below the procedure, so the procedure runs first and the marker is met after
  // it.
  ip.estack.push(controlMarker(ip, kStoppedMarker));
  ip.estack.push(ip.ostack.top());
  ip.ostack.pop();
  return 0;
}

// Returns the same code that op_stop returns when no stopped marker catches.
int op_quit(Interp&, int) { return -3; }

int op_cvx(Interp& ip, int) {
  ip.ostack.top().setExec(true);
  return 0;
}

int op_cvlit(Interp& ip, int) {
  ip.ostack.top().setExec(false);
  return 0;
}

int op_xcheck(Interp& ip, int) {
  Object& o = ip.ostack.top();
  bool x = o.executable();
  switch (o.type()) {
    case kArrayType:
    case kPackedType:
    case kFileType:
    // For these types the executable bit alone is not enough. For example, an executable string
    // with noaccess gives false.
    case kStringType: x = x && o.access() != kNoAccess; break;
    default: break;
  }
  o = ip.boolObj(x);
  return 0;
}

namespace {

// Binding walks each body once, so cyclic procedures end.
struct Binder {
  Interp& ip;
  std::unordered_set<uint64_t> seen;

  // The key packs the body address into the high bits and the length into the low 16 bits.
  // Intervals of one body at different lengths therefore count as separate visits.
  bool firstVisit(const Object& a) { return seen.insert((uint64_t(a.value) << 16) | a.length).second; }

  // The operator a name is bound to, when bind may put it in place.
  bool bindableOperator(const Object& name, Object* op) {
    Found f = stackLookup(ip, name);
    // Only operators with object class 0 whose table row is marked bindable qualify. The row index
    // is kept in the length field.
    if (!f || f.value.type() != kOperatorType || f.value.objClass() != 0) return false;
    const auto rows = ip.operators->rows;
    if (f.value.length >= rows.size() || !rows[f.value.length].bindable) return false;
    *op = f.value;
    return true;
  }

  void bindArray(const Object& a) {
    // Also stops once more than 100000 bodies have been seen, which bounds the work.
    if (!firstVisit(a) || seen.size() > 100000) return;
    for (uint32_t i = 0; i < a.length; ++i) {
      Addr slot = a.value + 8 * i;
      Object e = ip.mem.loadObject(slot);
      if (e.type() == kArrayType && e.executable() && e.access() == kUnlimited) {
        bindArray(e);
        // Making the bound subarray read-only in its parent's slot means a later bind no longer
        // sees it as unlimited and skips it.
        e.setAccess(kReadOnly);
        storeElement(ip, slot, e);
      } else if (e.type() == kPackedType && e.executable() && e.access() <= kReadOnly) {
        bindPacked(e);
      } else if (e.type() == kNameType && e.execBit() && !e.immediateBit()) {
        Object op;
        if (bindableOperator(e, &op)) storeElement(ip, slot, op);
      }
    }
  }

  void bindPacked(const Object& a) {
    if (!firstVisit(a) || seen.size() > 100000) return;
    Addr p = a.value;
    for (uint32_t i = 0; i < a.length; ++i) {
      uint32_t size = 0;
      Object e = decodePacked(ip, p, a.level(), &size);
      if (e.type() == kArrayType && e.executable() && e.access() == kUnlimited) {
        bindArray(e);  // the encoded copy keeps its access
      } else if (e.type() == kPackedType && e.executable() && e.access() <= kReadOnly) {
        bindPacked(e);
      } else if (e.type() == kNameType && e.execBit() && !e.immediateBit() && size == 2) {
        Object op;
        if (bindableOperator(e, &op)) encodePacked(ip, p, op);  // 2 bytes in place of 2
      }
      p += size;
    }
  }
};

}  // namespace

int op_bind(Interp& ip, int) {
  if (ip.ostack.empty()) return ip.raise(Error::stackunderflow), 0;
  const Object a = ip.ostack.top();
  // Each call starts with an empty set of visited bodies.
  Binder b{ip, {}};
  if (a.type() == kArrayType) {
    if (a.access() == kUnlimited) b.bindArray(a);
  } else if (a.type() == kPackedType && a.access() <= kReadOnly) {
    b.bindPacked(a);
  } else if (a.type() == kOperatorType) {
    if (a.length < ip.operators->rows.size() && ip.operators->rows[a.length].bindable) ip.raise(Error::typecheck);
    return 0;
  } else {
    ip.raise(Error::typecheck);
    return 0;
  }
  ip.error = Error::none;  // errors met while binding are dropped
  return 0;
}

}  // namespace core
