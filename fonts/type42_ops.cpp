// readsfnt, readhexsfnt, macreadsfnt and setsfntencoding. A font read from
// a file is read in pieces that never go past its end: the table directory
// first, then exactly the size it gives, so that a short font given inline
// in a job leaves the program text after it to the scanner.
#include "fonts/type42_ops.h"

#include <algorithm>
#include <vector>

#include "core/dict.h"
#include "core/ops.h"
#include "fonts/type42.h"
#include "fonts/type42_data.h"

namespace fonts {

using core::Error;
using core::Interp;
using core::Object;

namespace {

constexpr uint32_t kChunk = 1024;  // largest single read

// Reads up to n (<= kChunk) bytes of file through readstring or
// readhexstring into out. Returns the count read, or -1 with the read's
// error raised.
int readChunk(Interp& ip, const Object& file, const Object& scratch, uint32_t n, bool hex, std::vector<uint8_t>& out) {
  if (!ip.needOperandRoom(2)) return -1;
  Object s = scratch;
  s.length = uint16_t(n);
  ip.ostack.push(file);
  ip.ostack.push(s);
  if (hex)
    core::op_readhexstring(ip, 2);
  else
    core::op_readstring(ip, 2);
  if (ip.failed()) {
    ip.ostack.pop(std::min<int>(2, ip.ostack.depth));
    return -1;
  }
  const Object got = ip.ostack.top(1);
  ip.ostack.pop(2);
  const uint8_t* p = ip.mem.bytes(got.value, got.length);
  out.insert(out.end(), p, p + got.length);
  return got.length;
}

// Reads a whole font from file: the offset table, the directory, then up to
// the size the directory gives. False with an error raised.
bool readFontFile(Interp& ip, const Object& file, bool hex, std::vector<uint8_t>& data) {
  const core::Addr mark = ip.mem.topLimit();
  const core::Addr tmp = ip.mem.takeTemp(kChunk);
  if (!tmp) return ip.raise(Error::VMerror), false;
  const Object scratch = core::makeString(tmp, kChunk, ip.saveLevel);
  auto readUpTo = [&](size_t size) {
    while (data.size() < size) {
      const uint32_t want = uint32_t(std::min<size_t>(kChunk, size - data.size()));
      const int got = readChunk(ip, file, scratch, want, hex, data);
      if (got < int(want)) return got >= 0;  // the file ended (or an error was raised)
    }
    return true;
  };
  bool ok = readUpTo(12);
  if (ok && data.size() == 12) {
    const size_t records = size_t(data[4]) << 8 | data[5];
    ok = readUpTo(12 + 16 * records);
    if (ok) ok = readUpTo(tt::fontFileSize({data.data(), data.size()}));
  }
  ip.mem.releaseTemp(mark);
  return ok && !ip.failed();
}

int readFont(Interp& ip, bool hex, bool macForm) {
  const Object operand = ip.ostack.top(0);
  std::vector<uint8_t> data;
  if (operand.type() == core::kStringType) {
    if (!operand.readable()) return ip.raise(Error::invalidaccess), 0;
    const uint8_t* p = ip.mem.bytes(operand.value, operand.length);
    data.assign(p, p + operand.length);
  } else if (!readFontFile(ip, operand, hex, data)) {
    return 0;
  }
  if (data.empty()) return ip.raise(Error::invalidfont), 0;
  type42::BuildOptions options;
  options.macForm = macForm;
  const Object font = type42::buildFont(ip, {data.data(), data.size()}, options);
  if (font.type() != core::kDictType) {
    if (!ip.failed()) ip.raise(Error::invalidfont);
    return 0;
  }
  ip.ostack.top(0) = font;
  return 0;
}

}  // namespace

int op_readsfnt(Interp& ip, int) { return readFont(ip, false, false); }
int op_readhexsfnt(Interp& ip, int) { return readFont(ip, true, false); }
int op_macreadsfnt(Interp& ip, int) { return readFont(ip, false, true); }

int op_setsfntencoding(Interp& ip, int) {
  const Object encodingId = ip.ostack.top(0), platformId = ip.ostack.top(1), font = ip.ostack.top(2);
  if (core::dictFlags(ip, font) & core::dict_body::kFontDict) return ip.raise(Error::invalidfont), 0;
  std::vector<uint8_t> data;
  if (!type42::sfntsData(ip, core::dictGet(ip, font, "sfnts"), data)) return ip.raise(Error::invalidfont), 0;
  tt::Directory dir;
  std::array<std::string, 256> names;
  bool found = platformId.integer() >= 0 && tt::readDirectory({data.data(), data.size()}, dir) &&
               type42::encodingNames(dir, platformId.integer(), encodingId.integer(), names);
  if (found) {
    const Object encoding = type42::encodingArray(ip, names);
    if (encoding.type() != core::kArrayType) return 0;
    if (!core::dictPut(ip, font, "Encoding", encoding)) return 0;
  }
  ip.ostack.pop(3);
  ip.ostack.push(ip.boolObj(found));
  return 0;
}

}  // namespace fonts
