/*
 * Opens files by name with the rules of `file`: the standard stream names map to fixed stream
 * records, the editor names build an edit file, and other names are checked by the file policy
 * both before the stream table opens them and, through the descriptor, after. The closing
 * functions differ in what they leave open: closeFile closes any open file and binds a standard
 * stream again, closeSourceFile leaves standard and reusable streams open, and closeAtEnd leaves
 * only reusable ones. Reads and unreads on a file that is not open give -1 or false.
 */
#include "core/files.h"

#include "core/lineedit.h"

namespace core {

namespace {

struct SpecialName {
  std::string_view name;
  int record;  // standard record, or -1 for the editors
  int mode;    // access mode required (0 = any)
};
constexpr SpecialName kSpecialNames[] = {
    {"%stdin", 0, kModeRead},  {"%stdout", 1, kModeWrite}, {"%stderr", 2, kModeWrite},
    {"%statementedit", -1, 0}, {"%lineedit", -1, 0},
};

// A device entry whose state is -1 does not count as a device name.
bool isDeviceName(const StreamTable& t, std::string_view name) {
  for (int e = 0; e < kDeviceEntries; ++e)
    if (t.device(e).name == name && t.device(e).state != -1) return true;
  return false;
}

}  // namespace

OpenStatus openFile(Interp& ip, std::string_view name, std::string_view access, Object& result) {
  StreamTable& t = ip.streams;
  // An access string longer than 2 gives invalidfileaccess; any other string except exactly "r" or
  // "w", the empty one included, gives invalidaccess.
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
      return r == EditResult::made      ? OpenStatus::opened
             : r == EditResult::aborted ? OpenStatus::aborted
                                        : OpenStatus::failed;
    }
    // %stdin opens only with "r", and %stdout and %stderr only with "w".
    if (mode != s.mode) return ip.raise(Error::invalidaccess), OpenStatus::failed;
    result = t.fileObject(s.record, false, ip.saveLevel);
    result.setAccess(mode == kModeRead ? kReadOnly : kUnlimited);
    return OpenStatus::opened;
  }

  // Disk files: only where the file policy lets jobs read (core/file_policy.h).
  const bool disk = !isDeviceName(t, name) && name != "FakeFile";
  const bool ownFile = !ip.filePolicy.jobFile.empty() && name == ip.filePolicy.jobFile;
  // Device names, FakeFile and the job's own file bypass the policy.
  if (disk && !ownFile && !ip.filePolicy.admitsName(name))
    return ip.raise(Error::invalidfileaccess), OpenStatus::failed;
  int i = t.openByName(name, mode, uint16_t(ip.saveLevel));
  // The descriptor is checked again only for records of the disk-file kind, so the file actually
  // opened must also lie where jobs may read.
  if (i >= 0 && disk && !ownFile && t.record(i).kind == kDiskFile &&
      !ip.filePolicy.admitsDescriptor(t.slot(t.record(i).device).fd)) {
    // A link changed between the check and the open.
    t.close(i);
    return ip.raise(Error::invalidfileaccess), OpenStatus::failed;
  }
  if (i < 0) {
    // A full stream table gives limitcheck, any other stream error ioerror, and no error at all
    // undefinedfilename; the table's error is then reset.
    ip.raise(t.error == kStreamTableFull ? Error::limitcheck : t.error ? Error::ioerror : Error::undefinedfilename);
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
  // A standard record i is bound again through bit 1 << i, so closing %stdout, record 1, binds
  // mask 2.
  if (i < kStandardStreams) t.bindStandard(1u << i);
}

void closeSourceFile(Interp& ip, const Object& file) {
  if (!ip.streams.isOpen(file)) return;
  int i = ip.streams.indexOf(file);
  // Standard streams and reusable streams stay open after the end of an executed file.
  if (i >= kStandardStreams && !ip.streams.reusable(i)) ip.streams.close(i);
}

void closeAtEnd(Interp& ip, const Object& file) {
  if (ip.streams.isOpen(file) && ip.streams.reusable(ip.streams.indexOf(file))) return;
  closeFile(ip, file);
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
