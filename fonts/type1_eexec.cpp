// eexec: a decrypting input stream over a file or a string, executed as
// PostScript with systemdict on the dictionary stack; and CCRun.
#include <cctype>
#include <memory>
#include <vector>

#include "core/dict.h"
#include "fonts/font_ops.h"
#include "fonts/show.h"
#include "fonts/type1.h"
#include "graphics/procedure.h"

namespace fonts {

using core::Error;
using core::Interp;
using core::Object;

namespace {

constexpr int kChunk = 16;  // bytes handed out per read: little read-ahead past closefile

bool isHex(int c) { return std::isxdigit(c) != 0; }
int hexValue(int c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

// The cipher source: the operand file's bytes or the string's.
struct Cipher {
  Interp* ip = nullptr;
  int record = -1;             // file operand
  std::vector<uint8_t> bytes;  // string operand
  size_t pos = 0;
  bool started = false, hex = false, ended = false;
  bool endRead = false;  // the reader was told of the end (a program that closes its section is not)
  uint16_t r = type1::kEexecKey;
  std::vector<int> pending;  // first bytes read while deciding the mode

  int raw() {
    if (!pending.empty()) {
      int c = pending.front();
      pending.erase(pending.begin());
      return c;
    }
    if (record >= 0) return ip->streams.readByte(record);
    return pos < bytes.size() ? bytes[pos++] : -1;
  }
  int hexDigit() {
    for (;;) {
      int c = raw();
      if (c < 0) return -1;
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f') continue;
      return isHex(c) ? hexValue(c) : -2;
    }
  }
  // The next cipher byte, -1 at the end.
  int cipherByte() {
    if (!hex) return raw();
    int hi = hexDigit();
    if (hi < 0) return -1;
    int lo = hexDigit();
    if (lo < 0) return -1;
    return hi << 4 | lo;
  }
  uint8_t plain(uint8_t c) {
    const uint8_t p = uint8_t(c ^ (r >> 8));
    r = uint16_t((c + r) * 52845u + 22719u);
    return p;
  }
  bool start() {
    started = true;
    int c;
    do c = raw();
    while (c == ' ' || c == '\t' || c == '\r' || c == '\n');
    int first[4];
    first[0] = c;
    for (int i = 1; i < 4; ++i) first[i] = raw();
    for (int v : first)
      if (v < 0) return false;
    hex = isHex(first[0]) && isHex(first[1]) && isHex(first[2]) && isHex(first[3]);
    if (hex) {
      for (int v : first) pending.push_back(v);
    } else {
      for (int v : first) plain(uint8_t(v));
      return true;
    }
    for (int i = 0; i < 4; ++i) {
      int b = cipherByte();
      if (b < 0) return false;
      plain(uint8_t(b));
    }
    return true;
  }
  int read(uint8_t* buf, int n) {
    if (ended) return endRead = true, -1;
    if (!started && !start()) {
      ended = endRead = true;
      return -1;
    }
    int got = 0;
    while (got < n && got < kChunk) {
      int b = cipherByte();
      if (b < 0) {
        ended = true;
        break;
      }
      buf[got++] = plain(uint8_t(b));
    }
    if (got == 0) endRead = true;
    return got > 0 ? got : -1;
  }
};

}  // namespace

int op_eexec(Interp& ip, int) {
  FontState* f = fontStateOf(ip);
  const Object operand = ip.ostack.top(0);
  auto cipher = std::make_shared<Cipher>();
  cipher->ip = &ip;
  if (operand.type() == core::kFileType) {
    cipher->record = ip.streams.indexOf(operand);
    if (cipher->record < 0 || !ip.streams.isOpen(operand)) return ip.raise(Error::ioerror), 0;
  } else {
    const uint8_t* s = ip.mem.bytes(operand.value, operand.length);
    cipher->bytes.assign(s, s + operand.length);
  }
  if (ip.dstack.full()) return ip.raise(Error::dictstackoverflow), 0;
  core::StreamSource src;
  src.read = [cipher](uint8_t* buf, int n) { return cipher->read(buf, n); };
  const int rec = ip.streams.openFree(core::kDiskFile, core::kReadable, std::move(src), ip.saveLevel);
  if (rec < 0) return ip.raise(Error::limitcheck), 0;
  ip.ostack.pop();
  ip.dstack.push(ip.systemdict);
  core::generationStep(ip);
  const Object file = ip.streams.fileObject(rec, true, ip.saveLevel);
  if (f) ++f->eexecDepth;
  graphics::ProcRun run;
  {
    core::BinaryReadScope binary(ip.streams, core::kBinaryEexec);
    run = graphics::runProcedure(ip, file);
  }
  if (f) --f->eexecDepth;
  // A font program closes its encrypted section itself; a file that ends first was cut short.
  const bool cutShort = run.ok && !ip.failed() && cipher->record >= 0 && cipher->endRead;
  if (ip.streams.isOpen(file)) ip.streams.close(rec);
  if (!ip.dstack.empty() && ip.dstack.top() == ip.systemdict && ip.dstack.depth > 2) {
    ip.dstack.pop();
    core::generationStep(ip);
  }
  if (cutShort) return ip.raise(Error::invalidfont), 0;
  return run.ok ? 0 : run.result;
}

int op_CCRun(Interp& ip, int) {
  if (ip.ostack.depth < 3) return ip.raise(Error::stackunderflow), 0;
  FontState* f = fontStateOf(ip);
  const Object cs = ip.ostack.top(0);
  if (cs.type() != core::kStringType) return ip.raise(Error::typecheck), 0;
  if (!f || !f->build || !f->build->font || (f->build->font->type != 1 && f->build->font->type != 4))
    return ip.raise(Error::undefined), 0;
  ip.ostack.pop(3);
  if (!type1::renderGlyph(ip, *f->build->font, cs)) return 0;
  return 0;
}

}  // namespace fonts
