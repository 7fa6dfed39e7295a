/*
 * Gives the job server file objects over the interpreter's stream records: standard input and
 * output at records 0 and 1, disk job files, and statement files read from standard input. Each
 * reader is a closure passed to openFree that shares ownership of its data, either a FILE handle
 * or a text buffer, so the data lives as long as the record keeps the reader. flushFile and
 * closeFile never close records 0 to kStdout + 1.
 */
#include "job/job_streams.h"

#include <cstdio>
#include <memory>

namespace job {

using core::Object;

namespace {

constexpr int kStdin = 0;
constexpr int kStdout = 1;
// Past this many bytes before a line feed, the rest of the line is discarded unechoed and the
// statement is refused with ioerror.
constexpr size_t kStatementMax = 4096;

// Bytes of a text held by the reader of an edit file.
struct TextSource {
  // Shared with the reader closure, which advances pos and returns -1 once pos reaches the end.
  std::string text;
  size_t pos = 0;
};

int recordOf(core::Interp& ip, const Object& file) {
  return ip.streams.isOpen(file) ? ip.streams.indexOf(file) : -1;
}

// Echo of a stored byte: control characters other than Ctrl-D, tab and line
// feed as '^' and the character plus 64.
void echoByte(core::Interp& ip, int c) {
  // Ctrl-C (3) shows as ^C, since 3 + 64 is 'C'.
  if (c < 32 && c != 4 && c != '\t' && c != '\n') {
    const char shown[2] = {'^', char(c + 64)};
    ip.write(std::string_view(shown, 2));
  } else {
    const char b = char(c);
    ip.write(std::string_view(&b, 1));
  }
  ip.streams.flushStdout();
}

// The counters that tell when a statement is complete.
struct StatementScan {
  int braces = 0, parens = 0, hex = 0, escape = 0;
  bool comment = false;

  void take(int c) {
    // Inside a hex string only its end counts: '>' or any byte that is neither a hex digit nor
    // white space. So '<<' nets zero, because the second '<' ends the first, and dictionary
    // brackets never hold a statement open.
    if (hex > 0) {
      bool hexDigit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
      bool white = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == 0;
      if (c == '>' || (!hexDigit && !white)) --hex;
      return;
    }
    bool escaped = escape > 0;
    if (escape > 0) --escape;
    switch (c) {
      case '\n':
      case '\f': comment = false; break;
      case '%': if (parens <= 0 && !comment) comment = true; break;
      case '(': if (!comment && !escaped) ++parens; break;
      case ')': if (!comment && !escaped) --parens; break;
      case '\\': if (parens > 0 && !comment && !escaped) escape = 1; break;
      case '<': if (parens <= 0 && !comment) ++hex; break;
      case '{': if (parens <= 0 && !comment) ++braces; break;
      case '}': if (parens <= 0 && !comment) --braces; break;
      default: break;
    }
  }
  // This is checked only after a line feed, so a statement always ends at a line end. A stray ')'
  // leaves parens negative and still counts as complete.
  bool complete() const { return hex <= 0 && braces <= 0 && parens <= 0; }
};

}  // namespace

void clearStdinFlags(core::Interp& ip) {
  auto& r = ip.streams.record(kStdin);
  if (r.device != core::kFreeDevice) r.flags &= uint16_t(~(core::kEndOfData | core::kStreamError));
}

Object stdinFile(core::Interp& ip) {
  Object f = ip.streams.fileObject(kStdin, false, ip.saveLevel);
  f.setAccess(core::kReadOnly);
  return f;
}

Object stdoutFile(core::Interp& ip) { return ip.streams.fileObject(kStdout, false, ip.saveLevel); }

Object openJobFile(core::Interp& ip, const std::string& path) {
  // fopen may fail, so the deleter skips null. The reader closure shares the handle, which closes
  // when the record drops its reader.
  std::shared_ptr<std::FILE> fp(std::fopen(path.c_str(), "rb"), [](std::FILE* f) {
    if (f) std::fclose(f);
  });
  if (!fp) return core::makeNull();
  core::StreamSource src{[fp](uint8_t* buf, int n) {
                           size_t got = std::fread(buf, 1, size_t(n), fp.get());
                           // A read of zero bytes, at end of file or on error, is reported as -1.
                           return got > 0 ? int(got) : -1;
                         },
                         nullptr};
  int i = ip.streams.openFree(core::kDiskFile, core::kReadable | core::kOpenedByName, std::move(src),
                              uint16_t(ip.saveLevel));
  if (i < 0) return core::makeNull();
  Object f = ip.streams.fileObject(i, true, ip.saveLevel);
  f.setAccess(core::kReadOnly);
  return f;
}

bool fileIsOpen(core::Interp& ip, const Object& file) { return recordOf(ip, file) >= 0; }

size_t bytesWaiting(core::Interp& ip) {
  int n = ip.streams.control(kStdin, core::kCtlAvailable);
  return n > 0 ? size_t(n) : 0;
}

void flushFile(core::Interp& ip, const Object& file) {
  int i = recordOf(ip, file);
  if (i < 0) return;
  auto& r = ip.streams.record(i);
  if (r.flags & core::kWritable) {
    ip.streams.flush(i);
    return;
  }
  while (ip.streams.readByte(i) >= 0) {
  }
  // Clearing the end and error flags lets a standard stream be read again; only records above
  // kStdout + 1 are closed.
  r.flags &= uint16_t(~(core::kEndOfData | core::kStreamError));
  if (i > kStdout + 1) ip.streams.close(i);
}

void resetFile(core::Interp& ip, const Object& file) {
  int i = recordOf(ip, file);
  if (i < 0) return;
  ip.streams.control(i, core::kCtlReset);
}

void closeFile(core::Interp& ip, const Object& file) {
  int i = recordOf(ip, file);
  if (i > kStdout + 1) ip.streams.close(i);
}

Object openStatementFile(core::Interp& ip) {
  std::string text;
  StatementScan scan;
  bool tooLong = false;
  const bool echo = ip.echo;
  for (;;) {
    int c = ip.streams.readByte(kStdin);
    if (c < 0) break;
    // CR and CR LF both become one line feed; the byte after a lone CR is pushed back.
    if (c == '\r') {
      int next = ip.streams.readByte(kStdin);
      if (next >= 0 && next != '\n') ip.streams.unreadByte(kStdin, next);
      c = '\n';
    }
    if (tooLong) {
      if (c == '\n') break;
      continue;
    }
    // A line feed is stored even at the limit: 4096 bytes followed by a line feed are accepted,
    // but a 4097th byte of any other kind is not.
    if (text.size() >= kStatementMax && c != '\n') {
      tooLong = true;
      continue;
    }
    text.push_back(char(c));
    if (echo) echoByte(ip, c);
    scan.take(c);
    if (c == '\n' && scan.complete()) break;
  }
  if (tooLong) {
    ip.raise(core::Error::ioerror);
    return core::makeNull();
  }
  // Standard input's flags are cleared first, so a later statement read can try it again.
  if (text.empty()) {
    clearStdinFlags(ip);
    ip.raise(core::Error::undefinedfilename);
    return core::makeNull();
  }
  auto held = std::make_shared<TextSource>(TextSource{std::move(text), 0});
  core::StreamSource src{[held](uint8_t* buf, int n) {
                           size_t left = held->text.size() - held->pos;
                           if (left == 0) return -1;
                           size_t take = left < size_t(n) ? left : size_t(n);
                           std::copy_n(held->text.data() + held->pos, take, buf);
                           held->pos += take;
                           return int(take);
                         },
                         nullptr};
  int i = ip.streams.openFree(core::kEditText, core::kReadable, std::move(src), uint16_t(ip.saveLevel));
  // A negative index means no record is free, which is reported as limitcheck.
  if (i < 0) {
    ip.raise(core::Error::limitcheck);
    return core::makeNull();
  }
  Object f = ip.streams.fileObject(i, false, ip.saveLevel);
  f.setAccess(core::kReadOnly);
  return f;
}

}  // namespace job
