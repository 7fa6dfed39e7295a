// Operand-stack operators, marks and the execution-stack queries.
#include <numeric>

#include "core/ops.h"
#include "core/save.h"

namespace core {

namespace {

// Distance from the top to the topmost mark accepted by want (objects above
// it), or -1 when there is none.
template <class Want>
int findMark(const Interp& ip, Want want) {
  for (int i = 0; i < ip.ostack.depth; ++i) {
    const Object& o = ip.ostack.top(i);
    if (o.type() == kMarkType && want(o)) return i;
  }
  return -1;
}

int topmostMark(const Interp& ip) {
  return findMark(ip, [](const Object&) { return true; });
}

}  // namespace

int op_pop(Interp& ip, int) {
  ip.ostack.pop();
  return 0;
}

int op_exch(Interp& ip, int) {
  std::swap(ip.ostack.top(0), ip.ostack.top(1));
  return 0;
}

int op_dup(Interp& ip, int) {
  ip.push(ip.ostack.top());
  return 0;
}

int op_index(Interp& ip, int) {
  int32_t n = ip.ostack.top().integer();
  if (n < 0 || n >= ip.ostack.depth - 1) return ip.raise(Error::rangecheck), 0;
  ip.ostack.top() = ip.ostack.top(n + 1);
  return 0;
}

int op_roll(Interp& ip, int) {
  auto& os = ip.ostack;
  int32_t n = os.top(1).integer();
  int32_t j = os.top(0).integer();
  if (n < 0) return ip.raise(Error::rangecheck), 0;
  if (n > os.depth - 2) return ip.raise(Error::stackunderflow), 0;
  os.pop(2);
  if (n < 2) return 0;
  // Rotate towards the top by k, in place: every cycle of the permutation
  // moves its elements once, and there are gcd(n, k) cycles.
  int k = int(((int64_t(j) % n) + n) % n);
  if (k == 0) return 0;
  Object* base = &os.slot[os.depth - n];
  int cycles = std::gcd(n, k);
  for (int start = 0; start < cycles; ++start) {
    Object carried = base[start];
    int at = start;
    for (;;) {
      int next = (at + k) % n;
      Object displaced = base[next];
      base[next] = carried;
      carried = displaced;
      at = next;
      if (at == start) break;
    }
  }
  return 0;
}

int op_clear(Interp& ip, int) {
  ip.ostack.depth = 0;
  return 0;
}

int op_count(Interp& ip, int) {
  ip.push(ip.intObj(ip.ostack.depth));
  return 0;
}

int op_mark(Interp& ip, int) {
  ip.push(makeMark(ip.saveLevel));
  return 0;
}

int op_cleartomark(Interp& ip, int) {
  int above = topmostMark(ip);
  if (above < 0) return ip.raise(Error::unmatchedmark), 0;
  ip.ostack.pop(above + 1);
  return 0;
}

int op_counttomark(Interp& ip, int) {
  int above = topmostMark(ip);
  if (above < 0) return ip.raise(Error::unmatchedmark), 0;
  ip.push(ip.intObj(above));
  return 0;
}

// ]: only a mark with value 0 (the one [ and mark push) opens an array.
int op_closearray(Interp& ip, int) {
  int n = findMark(ip, [](const Object& o) { return o.value == 0; });
  if (n < 0) return ip.raise(Error::unmatchedmark), 0;
  // An array made in global VM cannot hold local objects.
  if (ip.mem.globalMode())
    for (int i = 0; i < n; ++i)
      if (ip.isLocalObject(ip.ostack.top(i))) return ip.raise(Error::invalidaccess), 0;
  Addr a = 0;
  if (n > 0) {
    a = ip.mem.allocObject(8u * uint32_t(n));
    if (!a) return ip.raise(Error::VMerror), 0;
  }
  // Fresh memory: restore reclaims it whole, so nothing needs logging.
  const unsigned level = ip.allocLevel();
  for (int i = 0; i < n; ++i) {
    Object e = ip.ostack.top(n - 1 - i);
    e.setLevel(level);
    ip.mem.storeObject(a + 8u * uint32_t(i), e);
  }
  ip.ostack.pop(n);
  ip.ostack.top() = makeArray(a, uint16_t(n), level);
  return 0;
}

int op_countexecstack(Interp& ip, int) {
  ip.push(ip.intObj(ip.estack.depth));
  return 0;
}

int op_execstack(Interp& ip, int) {
  Object a = ip.ostack.top();
  if (a.type() == kPackedType || !a.writable()) return ip.raise(Error::invalidaccess), 0;
  int n = ip.estack.depth;
  if (a.length < n) return ip.raise(Error::rangecheck), 0;
  for (int i = 0; i < n; ++i) {
    if (!storeElement(ip, a.value + 8u * uint32_t(i), ip.estack.slot[i])) return 0;
  }
  a.length = uint16_t(n);  // a subarray keeps the array's level, as getinterval's do
  if (n == 0) a.value = 0;
  ip.ostack.top() = a;
  return 0;
}

}  // namespace core
