// Dictionary operators and the dictionary stack.
#include "core/dict.h"
#include "core/ops.h"
#include "core/save.h"

namespace core {

int op_dict(Interp& ip, int) {
  int32_t n = ip.ostack.top().integer();
  // Capacities from 0 to 65535 are accepted. If makeDict fails, it raises and the operand stays.
  if (n < 0 || n > 65535) return ip.raise(Error::rangecheck), 0;
  Object d = makeDict(ip, uint32_t(n));
  if (ip.failed()) return 0;
  ip.ostack.top() = d;
  return 0;
}

int op_begin(Interp& ip, int) {
  Object d = ip.ostack.top();
  // On a full dictionary stack the operand is popped before the error is raised. The access
  // failure below keeps it.
  if (ip.dstack.full()) {
    ip.ostack.pop();
    return ip.raise(Error::dictstackoverflow), 0;
  }
  if (dictAccess(ip, d) == kNoAccess) return ip.raise(Error::invalidaccess), 0;
  ip.ostack.pop();
  ip.dstack.push(d);
  // Called after every change of dictionary stack depth in this file.
  generationStep(ip);
  return 0;
}

int op_end(Interp& ip, int) {
  // The permanent dictionaries at the bottom of the stack cannot be popped.
  if (ip.dstack.depth <= ip.permanentDicts()) return ip.raise(Error::dictstackunderflow), 0;
  ip.dstack.pop();
  generationStep(ip);
  return 0;
}

int op_def(Interp& ip, int) {
  const Object& d = ip.dstack.top();
  if (dictAccess(ip, d) != kUnlimited) return ip.raise(Error::invalidaccess), 0;
  // def writes only into the current dictionary, which needs unlimited access. The last argument
  // is true here and in store.
  if (!dictPut(ip, d, ip.ostack.top(1), ip.ostack.top(0), true)) return 0;
  ip.ostack.pop(2);
  return 0;
}

int op_load(Interp& ip, int) {
  bool noAccess = false;
  Found f = stackLookup(ip, ip.ostack.top(), &noAccess);
  if (ip.failed()) return 0;
  if (!f) return ip.raise(Error::undefined), 0;
  if (noAccess) return ip.raise(Error::invalidaccess), 0;
  ip.ostack.top() = f.value;
  return 0;
}

int op_store(Interp& ip, int) {
  Object where = ip.dstack.top();
  // The lookup replaces where with the dictionary that holds the key. When no dictionary holds it,
  // the store goes to the current dictionary, as def does.
  Found f = stackLookup(ip, ip.ostack.top(1), nullptr, &where);
  if (ip.failed()) return 0;
  if (!f) where = ip.dstack.top();
  if (dictAccess(ip, where) != kUnlimited) return ip.raise(Error::invalidaccess), 0;
  if (!dictPut(ip, where, ip.ostack.top(1), ip.ostack.top(0), true)) return 0;
  ip.ostack.pop(2);
  return 0;
}

int op_known(Interp& ip, int) {
  const Object d = ip.ostack.top(1);
  if (dictAccess(ip, d) == kNoAccess) return ip.raise(Error::invalidaccess), 0;
  Found f = dictLookup(ip, d, ip.ostack.top());
  if (ip.failed()) return 0;
  ip.ostack.pop();
  ip.ostack.top() = ip.boolObj(bool(f));
  return 0;
}

int op_where(Interp& ip, int) {
  bool noAccess = false;
  Object where;
  Found f = stackLookup(ip, ip.ostack.top(), &noAccess, &where);
  if (ip.failed()) return 0;
  // A missing key is replaced by false alone.
  if (!f) {
    ip.ostack.top() = ip.boolObj(false);
    return 0;
  }
  if (noAccess) return ip.raise(Error::invalidaccess), 0;
  // The result needs one more slot for true. On a full stack the key is popped before the error is
  // raised.
  if (ip.ostack.full()) {
    ip.ostack.pop();
    return ip.raise(Error::stackoverflow), 0;
  }
  where.setLevel(ip.saveLevel);
  ip.ostack.top() = where;
  ip.ostack.push(ip.boolObj(true));
  return 0;
}

int op_currentdict(Interp& ip, int) {
  ip.push(ip.dstack.top());
  return 0;
}

int op_countdictstack(Interp& ip, int) {
  ip.push(ip.intObj(ip.dstack.depth));
  return 0;
}

int op_dictstack(Interp& ip, int) {
  Object a = ip.ostack.top();
  if (a.access() != kUnlimited) return ip.raise(Error::invalidaccess), 0;
  if (a.length < ip.dstack.depth) return ip.raise(Error::rangecheck), 0;
  for (int i = 0; i < ip.dstack.depth; ++i)
    if (!storeElement(ip, a.value + 8u * i, ip.dstack.slot[i])) return 0;
  // The array is filled from the bottom of the stack up and cut to the stack depth. For example,
  // an array of length 10 with 3 dictionaries yields its leading 3 elements.
  ip.ostack.top().length = ip.dstack.depth;
  if (ip.dstack.depth == 0) ip.ostack.top().value = 0;
  return 0;
}

int op_cleardictstack(Interp& ip, int) {
  // Pops down to the permanent dictionaries, and takes no generation step when there is nothing to
  // pop.
  if (ip.dstack.depth > ip.permanentDicts()) {
    ip.dstack.depth = ip.permanentDicts();
    generationStep(ip);
  }
  return 0;
}

int op_maxlength(Interp& ip, int) {
  Object d = ip.ostack.top();
  if (dictAccess(ip, d) == kNoAccess) return ip.raise(Error::invalidaccess), 0;
  // Reports the capacity, not the number of entries.
  ip.ostack.top() = ip.intObj(dictCapacity(ip, d));
  return 0;
}

}  // namespace core
