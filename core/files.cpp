#include "core/files.h"

#include "core/lineedit.h"

namespace core {

namespace {

struct SpecialName {
  std::string_view name;
  int record;   // standard record, or -1 for the editors
  int mode;     // access mode required (0 = any)
};
constexpr SpecialName kSpecialNames[] = {
    {"%stdin", 0, kModeRead},       {"%stdout", 1, kModeWrite}, {"%stderr", 2, kModeWrite},
    {"%statementedit", -1, 0},      {"%lineedit", -1, 0},
};

}  // namespace

OpenStatus openFile(Interp& ip, std::string_view name, std::string_view access, Object& result) {
  StreamTable& t = ip.streams;
  if (access.size() > 2) return ip.raise(Error::invalidfileaccess), OpenStatus::failed;
  if (access.size() != 1 || (access[0] != 'r' && access[0] != 'w'))
    return ip.raise(Error::invalidaccess), OpenStatus::failed;
  const int mode = access[0] == 'r' ? kModeRead : kModeWrite;
  // Names are matched in a buffer of fixed size: a longer one is refused.
  if (name.size() > kFileNameBuffer) return ip.raise(Error::limitcheck), OpenStatus::failed;

  for (const SpecialName& s : kSpecialNames) {
    if (name != s.name) continue;
    if (s.record < 0) {
      EditResult r = makeEditFile(ip, s.name == "%statementedit", result);
      return r == EditResult::made ? OpenStatus::opened
             : r == EditResult::aborted ? OpenStatus::aborted : OpenStatus::failed;
    }
    if (mode != s.mode) return ip.raise(Error::invalidaccess), OpenStatus::failed;
    result = t.fileObject(s.record, false, ip.saveLevel);
    result.setAccess(mode == kModeRead ? kReadOnly : kUnlimited);
    return OpenStatus::opened;
  }

  int i = t.openByName(name, mode, uint16_t(ip.saveLevel));
  if (i < 0) {
    ip.raise(t.error == kStreamTableFull ? Error::limitcheck
             : t.error                   ? Error::ioerror
                                         : Error::undefinedfilename);
    t.error = 0;
    return OpenStatus::failed;
  }
  result = t.fileObject(i, false, ip.saveLevel);
  result.setAccess(mode == kModeRead ? kReadOnly : kUnlimited);
  return OpenStatus::opened;
}

void closeFile(Interp& ip, const Object& file) {
  StreamTable& t = ip.streams;
  if (!t.isOpen(file)) return;
  int i = t.indexOf(file);
  t.record(i).saveLevel = 0;
  t.close(i);  // an edit text goes back to the pool with it
  if (i < kStandardStreams) t.bindStandard(1u << i);
}

void closeSourceFile(Interp& ip, const Object& file) {
  if (!ip.streams.isOpen(file)) return;
  int i = ip.streams.indexOf(file);
  if (i >= kStandardStreams) ip.streams.close(i);
}

int readFileByte(Interp& ip, const Object& file) {
  if (!ip.streams.isOpen(file)) return -1;
  return ip.streams.readByte(ip.streams.indexOf(file));
}

bool unreadFileByte(Interp& ip, const Object& file, int c) {
  if (!ip.streams.isOpen(file)) return false;
  return ip.streams.unreadByte(ip.streams.indexOf(file), c);
}

}  // namespace core
