// The file operators: opening and closing, byte and string reads and writes,
// flushing, status, run, currentfile, print, echo and db_flush.
#include <algorithm>

#include "core/engine.h"
#include "core/files.h"
#include "core/ops.h"

namespace core {

namespace {

// Buffer size for one block read in readhexstring on plain streams; the number of digits asked for
// at once is capped by it.
constexpr int kHexChunk = 128;

// The record of an open, not stale file object with the given flag, or -1.
int openRecord(Interp& ip, const Object& f, uint16_t flag) {
  StreamTable& t = ip.streams;
  // A closed or stale object gives -1 before indexOf is consulted, so callers need only one test
  // for "not usable".
  if (!t.isOpen(f)) return -1;
  int i = t.indexOf(f);
  // The flag test turns a file that is open, but not in the wanted direction, into -1 as well; for
  // example, a read-only file asked for with kWritable.
  return (t.record(i).flags & flag) ? i : -1;
}

void clearEnd(StreamTable& t, int i) {
  // Clears the end-of-data and error flags of the record and zeroes the table-wide error value;
  // reads call it after a short result and writes after a failed write.
  t.record(i).flags &= uint16_t(~(kEndOfData | kStreamError));
  t.error = 0;
}

bool isPlain(const StreamRecord& r) { return r.kind == kCharDevice || r.kind == kDiskFile; }
// Streams read in blocks: plain ones, and filters (which decode blocks).
bool readsInBlocks(const StreamRecord& r) { return isPlain(r) || r.filterKind != 0; }

// The results of the string reads: the filled part of the string and a flag.
int stringResult(Interp& ip, Object s, uint32_t filled, bool full) {
  // The string keeps its address but is shortened to the bytes actually filled; a count of zero
  // also zeroes the address.
  s.length = uint16_t(filled);
  if (!filled) s.value = 0;
  // Pops the file and string operands and pushes the substring, then the boolean. It returns 0 so
  // the three reads can return its result directly.
  ip.ostack.pop(2);
  ip.ostack.push(s);
  ip.ostack.push(ip.boolObj(full));
  return 0;
}

int hexValue(int c) {
  // Any non-hex byte gives -1, which readhexstring skips, so spaces and newlines between digits
  // are ignored.
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Checks shared by the three string reads; returns the record, -1 for the
// empty result, or -2 with an error raised.
int stringReadRecord(Interp& ip) {
  const Object s = ip.ostack.top(0), f = ip.ostack.top(1);
  // Access is checked before length, so an unwritable empty string raises invalidaccess rather
  // than rangecheck.
  if (!s.writable() || !f.readable()) return ip.raise(Error::invalidaccess), -2;
  if (s.length == 0) return ip.raise(Error::rangecheck), -2;
  // A file that is not open for reading yields -1 without an error; the callers then answer with
  // an empty string and false.
  return openRecord(ip, f, kReadable);
}

// The string writes: checks, then the bytes through one block write.
int writeToFile(Interp& ip, std::string_view bytes) {
  const Object f = ip.ostack.top(1);
  // Any failed access check, or a file not open for writing, collapses to -1, so all of them raise
  // invalidaccess.
  int i = ip.ostack.top(0).readable() && f.writable() ? openRecord(ip, f, kWritable) : -1;
  if (i < 0) return ip.raise(Error::invalidaccess), 0;
  if (!ip.streams.write(i, bytes)) {
    clearEnd(ip.streams, i);
    return ip.raise(Error::ioerror), 0;
  }
  // 1 tells the caller to pop the file and string; on 0 both operands stay.
  return 1;
}

}  // namespace

int op_file(Interp& ip, int) {
  const Object access = ip.ostack.top(0), name = ip.ostack.top(1);
  if (!access.readable() || !name.readable()) return ip.raise(Error::invalidaccess), 0;
  Object result;
  OpenStatus st = openFile(ip, ip.mem.text(name.value, name.length), ip.mem.text(access.value, access.length), result);
  // On failure both operands stay; any other status pops them, and only a real open pushes the
  // file.
  if (st == OpenStatus::failed) return 0;
  ip.ostack.pop(2);
  if (st == OpenStatus::opened) ip.ostack.push(result);
  return 0;
}

int op_closefile(Interp& ip, int) {
  closeFile(ip, ip.ostack.top());
  ip.ostack.pop();
  return 0;
}

int op_read(Interp& ip, int) {
  const Object f = ip.ostack.top();
  StreamTable& t = ip.streams;
  if (!f.readable()) return ip.raise(Error::invalidaccess), 0;
  // A stale file reads as end of data: the file is replaced by false and no error is raised.
  if (t.isStale(f)) {
    ip.ostack.top() = ip.boolObj(false);
    return 0;
  }
  int i = openRecord(ip, f, kReadable);
  if (i < 0) return ip.raise(Error::invalidaccess), 0;
  // Room for the second result is checked before the byte is taken, so a full stack does not
  // consume input.
  if (!ip.needOperandRoom(1)) return 0;
  int c;
  {
    // The binary-read scope covers only the one readByte call.
    BinaryReadScope binary(t, kBinaryRead);
    c = t.readByte(i);
  }
  if (c < 0) {
    clearEnd(t, i);
    if (ip.failed()) return 0;  // a filter met bad data
    ip.ostack.top() = ip.boolObj(false);
    return 0;
  }
  // The file is replaced by the byte and true is pushed; reading 'A' leaves 65 true.
  ip.ostack.top() = ip.intObj(c);
  ip.ostack.push(ip.boolObj(true));
  return 0;
}

int op_write(Interp& ip, int) {
  const Object f = ip.ostack.top(1);
  StreamTable& t = ip.streams;
  if (!f.writable()) return ip.raise(Error::invalidaccess), 0;
  // Unlike read, a stale file raises ioerror here.
  if (t.isStale(f)) return ip.raise(Error::ioerror), 0;
  int i = openRecord(ip, f, kWritable);
  if (i < 0) return ip.raise(Error::invalidaccess), 0;
  // Only the low 8 bits of the operand are written; 321 writes 65.
  if (!t.writeByte(i, uint8_t(ip.ostack.top(0).value))) {
    clearEnd(t, i);
    return ip.raise(Error::ioerror), 0;
  }
  ip.ostack.pop(2);
  return 0;
}

int op_readstring(Interp& ip, int) {
  int i = stringReadRecord(ip);
  if (i == -2) return 0;
  const Object s = ip.ostack.top(0);
  if (i < 0) return stringResult(ip, s, 0, false);
  StreamTable& t = ip.streams;
  uint8_t* out = ip.mem.bytes(s.value, s.length);
  uint32_t got = 0;
  {
    BinaryReadScope binary(t, kBinaryReadString);
    // Plain and filter streams are read in one block; other kinds go byte by byte until the string
    // is full or a read fails.
    if (readsInBlocks(t.record(i))) {
      int n = t.readBlock(i, out, s.length);
      got = n > 0 ? uint32_t(n) : 0;
    } else {
      for (int c; got < s.length && (c = t.readByte(i)) >= 0;) out[got++] = uint8_t(c);
    }
  }
  if (ip.failed()) return 0;  // a filter met bad data
  // A short read clears the end flags and lets closeAtEnd handle the file; with 10 bytes asked and
  // 4 left, the answer is a 4-byte substring and false.
  if (got < s.length) {
    clearEnd(t, i);
    closeAtEnd(ip, ip.ostack.top(1));
  }
  return stringResult(ip, s, got, got == s.length);
}

int op_readhexstring(Interp& ip, int) {
  int i = stringReadRecord(ip);
  if (i == -2) return 0;
  const Object s = ip.ostack.top(0);
  if (i < 0) return stringResult(ip, s, 0, false);
  StreamTable& t = ip.streams;
  uint8_t* out = ip.mem.bytes(s.value, s.length);
  uint32_t got = 0;
  // Holds the first digit of a pair, so a pair split across two chunks still combines.
  int high = -1;  // a digit waiting for its partner
  bool ended = false;
  const bool plain = isPlain(t.record(i));
  // Unlike read, this scope lasts for the whole loop.
  BinaryReadScope binary(t, kBinaryReadString);
  while (got < s.length && !ended) {
    uint8_t chunk[kHexChunk];
    int n;
    if (plain) {
      // Never more bytes than the digits still wanted.
      int want = int(std::min<uint32_t>(2 * (s.length - got) - (high >= 0 ? 1 : 0), kHexChunk));
      n = t.readBlock(i, chunk, want);
      // A short block means the stream has ended, so the loop stops after decoding what arrived.
      if (n < want) ended = true;
    } else {
      // Other streams give one byte per pass; end of data sets n to 0, so chunk[0] is never
      // decoded then.
      int c = t.readByte(i);
      n = c < 0 ? 0 : 1;
      chunk[0] = uint8_t(c);
      if (c < 0) ended = true;
    }
    if (ip.failed()) return 0;  // a filter met bad data
    for (int k = 0; k < n && got < s.length; ++k) {
      int v = hexValue(chunk[k]);
      if (v < 0) continue;
      if (high < 0) {
        high = v;
      } else {
        // High digit first: '4' then '1' store 0x41.
        out[got++] = uint8_t(high << 4 | v);
        high = -1;
      }
    }
  }
  // A lone digit still waiting in high when the input ends is dropped.
  if (got < s.length) {
    clearEnd(t, i);
    closeAtEnd(ip, ip.ostack.top(1));
  }
  return stringResult(ip, s, got, got == s.length);
}

int op_readline(Interp& ip, int) {
  int i = stringReadRecord(ip);
  if (i == -2) return 0;
  const Object s = ip.ostack.top(0);
  if (i < 0) return stringResult(ip, s, 0, false);
  StreamTable& t = ip.streams;
  uint8_t* out = ip.mem.bytes(s.value, s.length);
  uint32_t got = 0;
  BinaryReadScope binary(t, kBinaryReadLine);
  for (;;) {
    int c = t.readByte(i);
    if (c < 0 && ip.failed()) return 0;  // a filter met bad data
    // End of data before any terminator returns what was gathered with false.
    if (c < 0) {
      clearEnd(t, i);
      closeAtEnd(ip, ip.ostack.top(1));
      return stringResult(ip, s, got, false);
    }
    // A newline or form feed ends the line and is not stored.
    if (c == '\n' || c == '\f') break;
    // CR LF is consumed as one terminator; a CR followed by any other byte pushes that byte back.
    if (c == '\r') {
      int next = t.readByte(i);
      if (next >= 0 && next != '\n') t.unreadByte(i, next);
      break;
    }
    if (got == s.length) {
      // The line does not fit: the byte goes back, the operands stay.
      t.unreadByte(i, c);
      return ip.raise(Error::rangecheck), 0;
    }
    out[got++] = uint8_t(c);
  }
  // Reaching a terminator gives true, even when the line is empty.
  return stringResult(ip, s, got, true);
}

int op_writestring(Interp& ip, int) {
  const Object s = ip.ostack.top(0);
  // Both operands are popped only when the write succeeded.
  if (writeToFile(ip, ip.mem.text(s.value, s.length))) ip.ostack.pop(2);
  return 0;
}

int op_writehexstring(Interp& ip, int) {
  static constexpr char kDigits[] = "0123456789abcdef";
  const Object s = ip.ostack.top(0);
  const uint8_t* in = ip.mem.bytes(s.value, s.length);
  // Two lowercase digits per byte: 0xA5 becomes "a5".
  std::string hex(size_t(s.length) * 2, '0');
  for (uint32_t k = 0; k < s.length; ++k) {
    hex[2 * k] = kDigits[in[k] >> 4];
    hex[2 * k + 1] = kDigits[in[k] & 15];
  }
  if (writeToFile(ip, hex)) ip.ostack.pop(2);
  return 0;
}

int op_bytesavailable(Interp& ip, int) {
  const Object f = ip.ostack.top();
  // Only a no-access object raises; every other failure answers -1.
  if (f.access() == kNoAccess) return ip.raise(Error::invalidaccess), 0;
  StreamTable& t = ip.streams;
  int32_t n = -1;
  int i = openRecord(ip, f, kReadable);
  // A count is asked for only on plain readable streams not yet at end of data; filters, closed
  // files and streams at end give -1.
  if (i >= 0 && isPlain(t.record(i)) && !(t.record(i).flags & kEndOfData)) n = t.control(i, kCtlAvailable);
  ip.ostack.top() = ip.intObj(n);
  return 0;
}

int op_flush(Interp& ip, int) {
  if (ip.engine.jobAbort) ip.streams.endDiskSlot(0);
  ip.streams.flushStdout();
  return 0;
}

int op_flushfile(Interp& ip, int) {
  const Object f = ip.ostack.top();
  StreamTable& t = ip.streams;
  // A file that is not open is simply popped, with no error.
  if (t.isOpen(f)) {
    int i = t.indexOf(f);
    StreamRecord& r = t.record(i);
    if (r.filterKind != 0) {
      // A filter flushes (an encoder) or reads to its end (a decoder) and stays open.
      t.flush(i);
      t.error = 0;
      if (ip.failed()) return 0;
    } else if (r.flags & kWritable) {
      t.flush(i);
      t.error = 0;
    } else {
      // A read-only non-filter stream is drained and then closed; a failed flush raises ioerror
      // before closing and keeps the operand.
      if (r.kind == kEditText) {
        t.releaseEditText(i);
      } else if (!t.flush(i)) {
        clearEnd(t, i);
        return ip.raise(Error::ioerror), 0;
      }
      clearEnd(t, i);
      closeFile(ip, f);
    }
  }
  ip.ostack.pop();
  return 0;
}

int op_resetfile(Interp& ip, int) {
  const Object f = ip.ostack.top();
  StreamTable& t = ip.streams;
  // An unopened file is popped with no effect; the reset result is not checked.
  if (t.isOpen(f)) {
    int i = t.indexOf(f);
    if (t.record(i).kind == kEditText) {
      t.releaseEditText(i);
    } else {
      t.control(i, kCtlReset);
    }
  }
  ip.ostack.pop();
  return 0;
}

int op_status(Interp& ip, int) {
  const Object o = ip.ostack.top();
  ip.ostack.top() = ip.boolObj(o.type() == kFileType && ip.streams.isOpen(o));
  return 0;
}

int op_run(Interp& ip, int) {
  const Object name = ip.ostack.top();
  if (!name.readable()) return ip.raise(Error::invalidaccess), 0;
  Object file;
  OpenStatus st = openFile(ip, ip.mem.text(name.value, name.length), "r", file);
  // On failure the name stays; an aborted open pops it and runs nothing.
  if (st == OpenStatus::failed) return 0;
  ip.ostack.pop();
  if (st == OpenStatus::aborted) return 0;
  // The file becomes an executable, read-only object before it is run.
  file.setExec(true);
  file.setAccess(kReadOnly);
  const uint16_t depth = ip.estack.depth;
  int r = execute(ip, file);
  if (ip.estack.depth > depth) ip.estack.depth = depth;  // what stop and exit leave
  // The file is closed however execution ended, before the result is mapped.
  closeSourceFile(ip, file);
  switch (r) {
    case kFinished: return 0;
    // A quit is passed on to the caller as -3.
    case kQuit: return -3;
    case kExited: return op_exit(ip, 0);  // an exit inside the file leaves the loop around run
    default:
      if (ip.failed()) {
        ip.ostack.push(name);  // the invocation could not start: the operand stays
        return 0;
      }
      return op_stop(ip, 0);  // a stop inside the file goes on outward
  }
}

int op_currentfile(Interp& ip, int) {
  if (!ip.needOperandRoom(1)) return 0;
  // This default answer is kept when no file lies on the execution stack.
  Object f = ip.streams.noStreamFile(ip.saveLevel);
  // Searched from the top down, so the innermost running file is found.
  for (int i = 0; i < ip.estack.depth; ++i) {
    if (ip.estack.top(i).type() == kFileType) {
      f = ip.estack.top(i);
      // The file is pushed as a literal so that it does not run again.
      f.setExec(false);
      break;
    }
  }
  ip.ostack.push(f);
  return 0;
}

int op_print(Interp& ip, int) {
  const Object s = ip.ostack.top();
  if (!s.readable()) return ip.raise(Error::invalidaccess), 0;
  StreamTable& t = ip.streams;
  // Writes to stream record 1.
  if (!t.write(1, ip.mem.text(s.value, s.length))) {
    // Nothing is reported; the string stays.
    if (!t.record(1).free()) clearEnd(t, 1);
    t.error = 0;
    return 0;
  }
  ip.ostack.pop();
  return 0;
}

int op_echo(Interp& ip, int) {
  // Any nonzero value turns echo on.
  ip.echo = ip.ostack.top().value != 0;
  ip.ostack.pop();
  return 0;
}

int op_db_flush(Interp& ip, int) {
  const Object s = ip.ostack.top();
  if (!s.readable()) return ip.raise(Error::invalidaccess), 0;
  const auto& console = ip.streams.hooks.console;
  std::string_view text = ip.mem.text(s.value, s.length);
  // Without a console hook the text is dropped but the operand is still popped; with one, the text
  // goes in pieces of kConsolePiece bytes, so a piece size of 256 sends 600 bytes as 256, 256 and
  // 88.
  if (console)
    for (size_t at = 0; at < text.size(); at += StreamTable::kConsolePiece)
      console(text.substr(at, StreamTable::kConsolePiece));
  ip.ostack.pop();
  return 0;
}

}  // namespace core
