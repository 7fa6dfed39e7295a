// Error dispatch: the engine calls dispatchError after an object that left
// an error recorded. errordict's procedures record the error in $error and
// run stop, which an enclosing stopped catches.
#include "core/errors.h"

#include <algorithm>
#include <cstdio>

#include "core/dict.h"
#include "core/engine.h"
#include "core/names.h"
#include "core/ops.h"
#include "core/save.h"
#include "core/textform.h"

namespace core {

namespace {

// A new array holding objects [0, n) of a stack, bottom first (at most
// an array's length: a deeper stack of level 2 gives its bottom part).
template <int N>
Object arrayOf(Interp& ip, const ObjectStack<N>& s) {
  // An array length is 16 bits, so the copy holds at most 65535 objects of 8 bytes each; an empty
  // stack allocates nothing and gets address 0, and a failed allocation returns null, which
  // callers detect by its type.
  uint32_t n = uint32_t(std::min(s.depth, 65535));
  Addr a = n ? ip.mem.allocInternal(8 * n) : 0;
  if (n && !a) return makeNull();
  for (uint32_t i = 0; i < n; ++i) {
    Object o = s.slot[i];
    ip.mem.storeObject(a + 8 * i, o);
  }
  return makeArray(a, uint16_t(n), ip.saveLevel);
}

// A negative index from internStatic, meaning the name could not be interned, gives a null object
// instead of a name.
Object nameOf(Interp& ip, std::string_view s, bool exec = false) {
  int n = internStatic(ip, s);
  return n < 0 ? makeNull() : makeName(uint16_t(n), exec, ip.saveLevel);
}

}  // namespace

// On allocation failure the operand stack is left as it was and false is returned; on success, say
// with 500 operands, the stack holds one array of those 500, bottom first.
bool packOperandStack(Interp& ip) {
  Object a = arrayOf(ip, ip.ostack);
  if (a.type() != kArrayType) return false;
  ip.ostack.depth = 0;
  ip.ostack.push(a);
  return true;
}

// The order matters: a full execution stack turns any error into execstackoverflow, and each
// overflow case frees room on its stack before the offending object is pushed.
void dispatchError(Interp& ip, const Object& offending) {
  Error e = ip.error;
  auto& es = ip.estack;
  if (es.full()) e = Error::execstackoverflow;
  if (e == Error::dictstackoverflow) {
    Object a = arrayOf(ip, ip.dstack);
    if (!ip.ostack.full() && a.type() == kArrayType) ip.ostack.push(a);
    ip.dstack.depth = ip.permanentDicts();
    // The dictionary stack was cut back to its permanent dictionaries just above, so
    // generationStep runs after that change.
    generationStep(ip);
  }
  if (e == Error::execstackoverflow) {
    // Packing a full operand stack first leaves room for the array of the execution stack.
    if (ip.ostack.full()) packOperandStack(ip);
    Object a = arrayOf(ip, es);
    if (!ip.ostack.full() && a.type() == kArrayType) ip.ostack.push(a);
    // The execution stack is popped down to the nearest exec or stopped marker, which stays, so
    // the enclosing invocation or stopped context can resume.
    while (!es.empty()) {
      const Object& t = es.top();
      if (isControlMarker(t) && (t.length == kExecMarker || t.length == kStoppedMarker)) break;
      es.pop();
    }
  }
  // An operand stack still full here becomes stackoverflow, whose packing leaves a single array
  // and so room for the offending object.
  if (ip.ostack.full()) e = Error::stackoverflow;
  if (e == Error::stackoverflow) packOperandStack(ip);
  if (e != Error::undefined && e != Error::timeout && e != Error::interrupt && !ip.ostack.full())
    ip.ostack.push(offending);
  // Each lookup below may record an error of its own, so the error is cleared after each one;
  // without errordict, without the procedure, or with a full execution stack nothing is scheduled.
  ip.error = Error::none;

  Found ed = stackLookup(ip, nameOf(ip, "errordict"));
  ip.error = Error::none;
  if (!ed || ed.value.type() != kDictType) return;
  Found proc = dictLookup(ip, ed.value, nameOf(ip, errorName(e)));
  ip.error = Error::none;
  if (!proc || es.full()) return;
  es.push(proc.value);
}

// interrupt only schedules stop and records nothing in $error; every other error expects the
// offending object on the operand stack, adds its own name above it, and hands both to .error with
// a count of 2.
template <Error E>
int op_errorproc(Interp& ip, int) {
  if constexpr (E == Error::interrupt) {
    if (!ip.needExecRoom(1)) return 0;
    ip.estack.push(ip.stopOperator);
    return 0;
  } else {
    if (ip.ostack.full()) return ip.raise(Error::stackoverflow), 0;
    if (ip.ostack.empty()) return ip.raise(Error::stackunderflow), 0;
    if (E == Error::VMerror) ip.vmExhausted = true;
    ip.ostack.push(nameOf(ip, errorName(E)));
    return op_dot_error(ip, 2);
  }
}

// Instantiates the procedure for every error except none and handleerror.
#define QV_ERRORPROC(e) template int op_errorproc<Error::e>(Interp&, int);
// clang-format off
QV_ERRORPROC(dictfull)
QV_ERRORPROC(dictstackoverflow) QV_ERRORPROC(dictstackunderflow) QV_ERRORPROC(execstackoverflow) QV_ERRORPROC(interrupt)
    QV_ERRORPROC(invalidaccess) QV_ERRORPROC(invalidexit) QV_ERRORPROC(invalidfileaccess) QV_ERRORPROC(invalidfont)
        QV_ERRORPROC(invalidrestore) QV_ERRORPROC(ioerror) QV_ERRORPROC(limitcheck) QV_ERRORPROC(nocurrentpoint)
            QV_ERRORPROC(rangecheck) QV_ERRORPROC(stackoverflow) QV_ERRORPROC(stackunderflow) QV_ERRORPROC(syntaxerror)
                QV_ERRORPROC(timeout) QV_ERRORPROC(typecheck) QV_ERRORPROC(undefined) QV_ERRORPROC(undefinedfilename)
                    QV_ERRORPROC(undefinedresult) QV_ERRORPROC(unmatchedmark) QV_ERRORPROC(unregistered)
                        QV_ERRORPROC(VMerror) QV_ERRORPROC(configurationerror) QV_ERRORPROC(undefinedresource)
// clang-format on
#undef QV_ERRORPROC

                            namespace {

  // Copies a stack into a snapshot array of $error and stores the leading
  // interval of the stack's depth under key.
  template <int N>
  bool snapshot(Interp & ip, const Object& err, const Object& store, std::string_view key, const ObjectStack<N>& s) {
    // A missing store array, or one shorter than the stack's current depth (for example 260
    // execution entries against a 250-slot array), is skipped and counts as success, so the key
    // keeps its previous value.
    if (store.type() != kArrayType || store.length < s.depth) return true;
    for (int i = 0; i < s.depth; ++i)
      if (!storeElement(ip, store.value + 8u * i, s.slot[i])) return false;
    Object sub = store;
    sub.length = uint16_t(s.depth);
    // An empty stack is stored as a zero-length interval with address 0.
    if (!s.depth) sub.value = 0;
    return dictPut(ip, err, key, sub);
  }

}  // namespace

int op_dot_error(Interp& ip, int) {
  if (ip.ostack.full()) return ip.raise(Error::stackoverflow), 0;
  const Object& err = ip.errorDollar;
  // The error name is on top, the offending command beneath it.
  Object errorname = ip.ostack.top(0), command = ip.ostack.top(1);
  ip.ostack.pop(2);
  dictPut(ip, err, "newerror", ip.boolObj(true));
  dictPut(ip, err, "errorname", errorname);
  dictPut(ip, err, "command", command);
  bool isVMerror = errorname.type() == kNameType && nameText(ip, uint16_t(errorname.value)) == "VMerror";

  bool debug = dictGet(ip, err, "$debug").value != 0;
  Object curvm = dictGet(ip, err, "$cur_vm");
  // $cur_vm receives the save level, the bytes allocated and the VM size only when $debug is set;
  // otherwise its first three elements become null.
  if (curvm.type() == kArrayType && curvm.length >= 3) {
    Object v[3] = {makeNull(), makeNull(), makeNull()};
    if (debug) {
      v[0] = ip.intObj(ip.saveLevel);
      v[1] = ip.intObj(int32_t(ip.mem.allocPointer() - ip.mem.vmStart()));
      v[2] = ip.intObj(int32_t(ip.mem.vmSize()));
    }
    for (int i = 0; i < 3; ++i) storeElement(ip, curvm.value + 8u * i, v[i]);
  }

  if (isVMerror) {
    // Snapshots need memory; a VMerror leaves them as they were.
  } else {
    // The three snapshot arrays are made once, on the first error that is not VMerror, with the
    // level 1 stack sizes; a null dictstkary marks that they do not yet exist.
    if (dictGet(ip, err, "dictstkary").type() == kNullType) {
      struct {
        std::string_view key;
        uint32_t n;
      } made[] = {{"execstkary", kExecStackSize}, {"opnstkary", kOperandStackSize}, {"dictstkary", kDictStackSize}};
      for (auto& m : made) {
        Addr a = ip.mem.allocInternal(8 * m.n);
        if (!a) return ip.raise(Error::VMerror), 0;
        for (uint32_t i = 0; i < m.n; ++i) ip.mem.storeObject(a + 8 * i, makeNull(ip.saveLevel));
        if (!dictPut(ip, err, m.key, makeArray(a, uint16_t(m.n), ip.saveLevel))) return 0;
      }
    }
    // A failed store stops the work before stop is scheduled, and the error it left stays
    // recorded.
    if (!snapshot(ip, err, dictGet(ip, err, "dictstkary"), "dstack", ip.dstack) ||
        !snapshot(ip, err, dictGet(ip, err, "execstkary"), "estack", ip.estack) ||
        !snapshot(ip, err, dictGet(ip, err, "opnstkary"), "ostack", ip.ostack))
      return 0;
  }
  // Pushing systemdict's stop onto the execution stack lets an enclosing stopped catch the error.
  if (!ip.needExecRoom(1)) return 0;
  ip.estack.push(ip.stopOperator);
  return 0;
}

int op_handleerror(Interp& ip, int) {
  if (ip.engine.suppressErrorReport) return 0;
  Object proc = dictGet(ip, ip.errordict, "handleerror");
  // A missing handleerror entry or a full execution stack schedules nothing.
  if (proc.type() == kNullType || !ip.needExecRoom(1)) return 0;
  ip.estack.push(proc);
  return 0;
}

namespace {

// A command name made of bytes a terminal would act on (what a job of
// random bytes scans into) is reported with those bytes as \ooo escapes.
Object printableCommand(Interp& ip, const Object& command) {
  // Only names are rewritten. Each byte outside 0x20 to 0x7E, and each backslash, becomes a
  // three-digit octal escape: byte 0x1B becomes \033 and a backslash becomes \134. The new name is
  // cut to 127 bytes.
  if (command.type() != kNameType) return command;
  const std::string_view text = nameText(ip, uint16_t(command.value));
  std::string escaped;
  bool changed = false;
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      escaped += char(c);
      continue;
    }
    char octal[8];
    std::snprintf(octal, sizeof octal, "\\%03o", c);
    escaped += octal;
    changed = true;
  }
  if (!changed) return command;
  Object name = nameObject(ip, std::string_view(escaped).substr(0, 127));
  if (ip.failed() || name.type() != kNameType) {
    // No room for another name: the report names no command.
    ip.error = Error::none;
    Object dash = nameObject(ip, "--");
    ip.error = Error::none;
    return dash;
  }
  return name;
}

}  // namespace

int op_errordict_handleerror(Interp& ip, int) {
  if (!ip.needOperandRoom(3)) return 0;
  const Object& err = ip.errorDollar;
  // newerror is cleared before reporting, so a second call for the same error reports nothing.
  if (dictGet(ip, err, "newerror").value == 0) return 0;
  dictPut(ip, err, "newerror", ip.boolObj(false));
  Object command = dictGet(ip, err, "command"), errorname = dictGet(ip, err, "errorname");
  command = printableCommand(ip, command);
  Object messages = dictGet(ip, ip.userdict, "messagedict");
  Object report = messages.type() == kDictType ? dictGet(ip, messages, "reporterror") : makeNull();
  if (report.type() != kNullType) {
    // reporterror receives the command below and the error name on top; any stop or exit it leaves
    // is removed by executeAndUnwind.
    ip.ostack.push(command);
    ip.ostack.push(errorname);
    executeAndUnwind(ip, report);
  } else {
    // Without the message procedures the report is written directly.
    std::string line = "[";
    line += simpleText(ip, errorname);
    line += "]";
    line += simpleText(ip, command);
    line += "]\n";
    // Clears any error left by simpleText before the report is written.
    ip.error = Error::none;
    ip.write(line);
  }
  // Flushed on both paths, so the report appears at once.
  ip.streams.flushStdout();
  return 0;
}

}  // namespace core
