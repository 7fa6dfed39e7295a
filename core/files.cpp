#include "core/files.h"

namespace core {

void closeSourceFile(Interp& ip, const Object& file) {
  if (!ip.streams.isOpen(file)) return;
  int i = ip.streams.indexOf(file);
  if (i >= 3) ip.streams.close(i);  // the standard streams stay bound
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
