// The language core's operators that exist at language level 2 only
// (entered into systemdict from group kLevel2Group).
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/dict.h"
#include "core/limits.h"
#include "core/ops.h"
#include "platform/paths.h"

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

// fileposition, setfileposition: disk files and reusable streams; other
// streams (the job's input, most filters) cannot tell or move: ioerror.
int op_fileposition(Interp& ip, int) {
  const Object f = ip.ostack.top();
  if (!ip.streams.isOpen(f)) return ip.raise(Error::ioerror), 0;
  const int64_t at = ip.streams.position(ip.streams.indexOf(f));
  if (at < 0) return ip.raise(Error::ioerror), 0;
  if (at > INT32_MAX) return ip.raise(Error::rangecheck), 0;
  ip.ostack.top() = ip.intObj(int32_t(at));
  return 0;
}

int op_setfileposition(Interp& ip, int) {
  const Object f = ip.ostack.top(1), at = ip.ostack.top(0);
  if (at.integer() < 0) return ip.raise(Error::rangecheck), 0;
  if (!ip.streams.isOpen(f) || !ip.streams.setPosition(ip.streams.indexOf(f), at.integer()))
    return ip.raise(Error::ioerror), 0;
  ip.ostack.pop(2);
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

// template .filenames array: the names of the disk files a job may open
// that match template, whose folder part (up to the last / or \\) is
// literal (filenameforall, written in PostScript over it). The folder must be
// open to jobs; the listing and the answer are bounded.
int op_filenames(Interp& ip, int) {
  namespace fs = std::filesystem;
  constexpr int kMaxListed = 20000, kMaxNames = 4096;
  const Object t = ip.ostack.top();
  if (!t.readable()) return ip.raise(Error::invalidaccess), 0;
  const std::string_view pattern = ip.mem.text(t.value, t.length);
  const size_t cut = pattern.find_last_of("/\\");
  std::vector<std::string> names;
  if (cut != std::string_view::npos && pattern.substr(0, cut).find_first_of("*?") == std::string_view::npos) {
    const std::string_view folder = pattern.substr(0, cut + 1);
    fs::path host;
    if (platform::isWindowsPath(folder)) {
      auto mapped =
          ip.filePolicy.root.empty() ? std::nullopt : platform::mapPath(platform::Root{ip.filePolicy.root}, folder);
      if (mapped && mapped->exists) host = mapped->path;
    } else {
      host = fs::path(std::string(folder));
    }
    std::error_code ec;
    int listed = 0;
    if (!host.empty())
      for (fs::directory_iterator it(host, ec), end; !ec && it != end && listed < kMaxListed;
           it.increment(ec), ++listed) {
        if (!it->is_regular_file(ec)) continue;
        std::string name = std::string(folder) + it->path().filename().string();
        if (name.size() > 65535 || !templateMatches(name, pattern) || !ip.filePolicy.admitsName(name)) continue;
        names.push_back(std::move(name));
        if (int(names.size()) == kMaxNames) break;
      }
    std::sort(names.begin(), names.end());
  }
  const Addr a = names.empty() ? 0 : ip.mem.allocObject(8u * uint32_t(names.size()));
  if (!names.empty() && !a) return ip.raise(Error::VMerror), 0;
  for (size_t i = 0; i < names.size(); ++i) {
    const Addr s = ip.mem.allocObject(uint32_t(names[i].size()));
    if (!s) return ip.raise(Error::VMerror), 0;
    std::memcpy(ip.mem.bytes(s, uint32_t(names[i].size())), names[i].data(), names[i].size());
    ip.mem.storeObject(a + 8u * uint32_t(i), makeString(s, uint16_t(names[i].size()), ip.allocLevel()));
  }
  ip.ostack.top() = makeArray(a, uint16_t(names.size()), ip.allocLevel());
  return 0;
}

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
