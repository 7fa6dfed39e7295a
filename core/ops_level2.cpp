// The language core's operators that exist at language level 2 only
// (entered into systemdict from group kLevel2Group).
#include "core/dict.h"
#include "core/limits.h"
#include "core/ops.h"

namespace core {

int op_languagelevel(Interp& ip, int) {
  ip.push(ip.intObj(2));
  return 0;
}

// << : a mark, as [ and mark push.
int op_dictbegin(Interp& ip, int) {
  ip.push(makeMark(ip.saveLevel));
  return 0;
}

// >> : the pairs above the mark become a new dictionary (key below value).
int op_dictend(Interp& ip, int) {
  int n = 0;
  while (n < ip.ostack.depth && ip.ostack.top(n).type() != kMarkType) ++n;
  if (n == ip.ostack.depth) return ip.raise(Error::unmatchedmark), 0;
  if (n % 2) return ip.raise(Error::rangecheck), 0;
  for (int i = 1; i < n; i += 2)
    if (ip.ostack.top(i).type() == kNullType) return ip.raise(Error::typecheck), 0;
  Object d = makeDict(ip, uint32_t(n / 2));
  if (ip.failed()) return 0;
  for (int i = n - 1; i > 0; i -= 2)
    if (!dictPut(ip, d, ip.ostack.top(i), ip.ostack.top(i - 1), false)) return 0;
  ip.ostack.pop(n);
  ip.ostack.top() = d;
  return 0;
}

int op_undef(Interp& ip, int) {
  const Object d = ip.ostack.top(1), key = ip.ostack.top(0);
  if (dictAccess(ip, d) != kUnlimited) return ip.raise(Error::invalidaccess), 0;
  if (!dictRemove(ip, d, key)) return 0;
  ip.ostack.pop(2);
  return 0;
}

// The allocation mode: composite objects are made in global VM while it
// is true. Global VM is undone only by the job's outermost restore.
int op_currentglobal(Interp& ip, int) {
  ip.push(ip.boolObj(ip.mem.globalMode()));
  return 0;
}

int op_setglobal(Interp& ip, int) {
  ip.mem.setGlobalMode(ip.ostack.top().value != 0);
  ip.ostack.pop();
  return 0;
}

// Simple objects are global; a composite object is when it does not lie in
// local VM (global VM, or the permanent tables of start-up).
int op_gcheck(Interp& ip, int) {
  const Object o = ip.ostack.top();
  ip.ostack.top() = ip.boolObj(!ip.isLocalObject(o));
  return 0;
}

int op_realtime(Interp& ip, int) {
  ip.push(ip.intObj(int32_t(uint32_t(steadyMs()) & 0x7FFFFFFF)));
  return 0;
}

// vmreclaim and setvmthreshold: memory comes back by restore; the values
// are accepted and checked.
int op_vmreclaim(Interp& ip, int) {
  const int32_t n = ip.ostack.top().integer();
  if (n < -2 || n > 2) return ip.raise(Error::rangecheck), 0;
  ip.ostack.pop();
  return 0;
}

// startjob: a job cannot start an unencapsulated job here; the answer is
// false, as for a wrong password.
int op_startjob(Interp& ip, int) {
  ip.ostack.pop();
  ip.ostack.top() = ip.boolObj(false);
  return 0;
}

// deletefile, renamefile: jobs cannot write files.
int op_deletefile(Interp& ip, int) { return ip.raise(Error::invalidfileaccess), 0; }

namespace {

// A resource template: * any run of characters, ? one, \ takes the next
// literally. Backtracks only over the last *, so the work is bounded by
// the product of the lengths.
bool templateMatches(std::string_view s, std::string_view t) {
  size_t si = 0, ti = 0, starT = std::string_view::npos, starS = 0;
  while (si < s.size()) {
    if (ti < t.size() && t[ti] == '*') {
      starT = ti++;
      starS = si;
      continue;
    }
    if (ti < t.size()) {
      char c = t[ti];
      size_t step = 1;
      if (c == '\\' && ti + 1 < t.size()) c = t[ti + 1], step = 2;
      if ((t[ti] == '?' && step == 1) || c == s[si]) {
        ti += step;
        ++si;
        continue;
      }
    }
    if (starT == std::string_view::npos) return false;
    ti = starT + 1;
    si = ++starS;
  }
  while (ti < t.size() && t[ti] == '*') ++ti;
  return ti == t.size();
}

}  // namespace

// string template .stringmatch bool (resourceforall's test).
int op_stringmatch(Interp& ip, int) {
  const Object t = ip.ostack.top(0), s = ip.ostack.top(1);
  if (!t.readable() || !s.readable()) return ip.raise(Error::invalidaccess), 0;
  const bool m = templateMatches(ip.mem.text(s.value, s.length), ip.mem.text(t.value, t.length));
  ip.ostack.pop();
  ip.ostack.top() = ip.boolObj(m);
  return 0;
}

}  // namespace core
