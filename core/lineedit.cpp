/*
 * Reads a line, or a statement with no open brace, string or hex string, from standard input into
 * the shared EditState buffer, applying erase, kill and reprint keys and echoing as it goes.
 * makeEditFile then copies the text into a chain of pool segments and returns a read-only file on
 * a new edit record, whose state sits in standard input's buffer. readEditByte reads that chain
 * back with one byte of pushback and returns each segment to the pool once it is used up. Segments
 * link by 16-bit index on one free list.
 */
#include "core/lineedit.h"

#include <cstring>

#include "core/interp.h"

namespace core {

// The segment pool -----------------------------------------------------------

void SegmentPool::init() {
  // Threads every segment onto the free list in index order, the last ending with kNoSegment, so a
  // fresh pool hands out 0, 1, 2 and so on.
  for (int i = 0; i < kEditSegments; ++i) seg_[size_t(i)].link = i + 1 < kEditSegments ? uint16_t(i + 1) : kNoSegment;
  free_ = 0;
}

uint16_t SegmentPool::take() {
  uint16_t i = free_;
  if (i >= kEditSegments) return kNoSegment;
  free_ = seg_[i].link;
  // A taken segment is detached, so a chain built from it ends here until it is linked on.
  seg_[i].link = kNoSegment;
  return i;
}

void SegmentPool::giveChain(uint16_t first) {
  if (first >= kEditSegments) return;
  // A chain is never longer than the pool; the bound also stops a damaged link.
  uint16_t last = first;
  for (int n = 1; n < kEditSegments && seg_[last].link < kEditSegments; ++n) last = seg_[last].link;
  // The whole chain goes in front of the free list in one step, keeping its own order.
  seg_[last].link = free_;
  free_ = first;
}

int SegmentPool::freeCount() const {
  int n = 0;
  // The walk stops after kEditSegments + 1 steps, so even a looped list gives a count.
  for (uint16_t i = free_; i < kEditSegments && n <= kEditSegments; i = seg_[i].link) ++n;
  return n;
}

// Reading an edit file ---------------------------------------------------------

int readEditByte(SegmentPool& pool, EditFileState& f) {
  if (f.pushed) {
    f.pushed = 0;
    return f.pushedByte;
  }
  // At the end of the text the chain and the state are released, so later reads keep returning -1.
  if (f.remaining == 0 || f.first >= kEditSegments) {
    dropEditText(pool, f);
    return -1;
  }
  EditSegment& s = pool.at(f.first);
  int c = s.text[size_t(f.pos++)];
  --f.remaining;
  if (f.pos == kSegmentText || f.remaining == 0) {
    // A finished segment goes back to the pool at once.
    uint16_t next = s.link;
    s.link = kNoSegment;
    pool.giveChain(f.first);
    f.first = f.remaining ? next : kNoSegment;
    // Once no byte remains, any segments still linked after this one go back too; giveChain
    // ignores kNoSegment.
    if (!f.remaining) pool.giveChain(next);
    f.pos = 0;
  }
  return c;
}

bool unreadEditByte(EditFileState& f, int c) {
  // Only one byte can be held back; a second put-back, or -1, is refused.
  if (f.pushed || c < 0) return false;
  f.pushed = 1;
  f.pushedByte = uint8_t(c);
  return true;
}

void dropEditText(SegmentPool& pool, EditFileState& f) {
  pool.giveChain(f.first);
  // The reset leaves owner -1 and first kNoSegment, tying the state to no edit record.
  f = EditFileState{};
}

// The editors ------------------------------------------------------------------

namespace {

constexpr uint8_t kBell = 7, kBackspace = 8, kTab = 9, kLineFeed = 10, kFormFeed = 12, kReturn = 13;
constexpr uint8_t kCtrlD = 4, kCtrlR = 18, kCtrlU = 21, kDelete = 127;

bool isHexDigit(uint8_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isWhiteSpace(uint8_t c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }

// Works on the stream table's shared EditState and owns no text; makeEditFile makes one per edit.
class Editor {
 public:
  Editor(Interp& ip, bool statement) : ip_(ip), st_(ip.streams.edit), statement_(statement) {}

  // The text length when complete, negative when it ended at the end of
  // input, 0 when input ended with nothing typed.
  int run() {
    StreamTable& t = ip_.streams;
    for (;;) {
      int c = t.readByte(0);
      if (c < 0) break;
      switch (c) {
        case kBackspace:
        case kDelete: erase(true); continue;
        case kCtrlR:
          if (st_.echo) {
            out("\n");
            out(std::string_view(reinterpret_cast<const char*>(st_.text.data()) + st_.lineStart,
                                 size_t(st_.length - st_.lineStart)));
            t.flush(1);
          }
          continue;
        // Ctrl-U erases back to the start of the current line only; a statement's earlier lines
        // stay.
        case kCtrlU:
          while (erase(false)) {}
          continue;
        // A return is stored as a line feed; a line feed right after it is swallowed, so CR LF
        // gives one line end, and any other byte is put back to be read next.
        case kReturn: {
          c = kLineFeed;
          int n = t.readByte(0);
          if (n >= 0 && n != kLineFeed) t.unreadByte(0, n);
          break;
        }
        default: break;
      }
      // With the buffer full only a line feed is accepted, and it is not stored, yet it can still
      // end the line or statement; any other byte fails the edit with ioerror.
      if (st_.length >= kEditTextSize) {
        if (c != kLineFeed) {
          ip_.raise(Error::ioerror);
          st_.reset();
          return 0;
        }
      } else {
        st_.text[size_t(st_.length++)] = uint8_t(c);
        echo(uint8_t(c));
        if (statement_) count(uint8_t(c));
      }
      if (c == kLineFeed) {
        // The line editor ends at every line feed; the statement editor only once complete()
        // holds, otherwise a new current line starts.
        if (!statement_ || complete()) return st_.length;
        st_.lineStart = st_.length;
      }
      if (ip_.failed()) return 0;
    }
    // At end of input the length comes back negated, so 0 still means nothing was typed.
    st_.endedByEof = true;
    return -st_.length;
  }

 private:
  void out(std::string_view s) { ip_.streams.write(1, s); }

  void echo(uint8_t c) {
    if (!st_.echo) return;
    // Control bytes other than Ctrl-D, tab and line feed echo in caret form: byte 3 prints as ^C,
    // since 3 + 64 is 'C'.
    if (c < 32 && c != kCtrlD && c != kTab && c != kLineFeed) {
      const char caret[2] = {'^', char(c + 64)};
      out(std::string_view(caret, 2));
    } else {
      out(std::string_view(reinterpret_cast<const char*>(&c), 1));
    }
    ip_.streams.flush(1);
  }

  // Erases the last character of the current line; false when it is empty.
  bool erase(bool bellWhenEmpty) {
    if (st_.length <= st_.lineStart) {
      if (bellWhenEmpty && st_.echo) {
        out(std::string_view("\a", 1));
        ip_.streams.flush(1);
      }
      return false;
    }
    uint8_t c = st_.text[size_t(--st_.length)];
    if (st_.echo) {
      // A control byte took two columns in caret form, so two are rubbed out.
      out(c < 32 && c != kTab ? "\b \b\b \b" : "\b \b");
      ip_.streams.flush(1);
    }
    if (statement_) recount();
    return true;
  }

  bool complete() const { return st_.braces <= 0 && st_.parens <= 0 && st_.hex <= 0; }

  // The statement counters after one more stored byte.
  void count(uint8_t c) {
    // escaped is taken before this byte's own effect, so a backslash affects only the byte after
    // it.
    const bool escaped = st_.escape > 0;
    if (st_.hex > 0) {
      // Any '>' or any byte that is neither a hex digit nor white space ends the hex string; so in
      // << the second '<' brings the count back to 0.
      if (c == '>' || !(isHexDigit(c) || isWhiteSpace(c))) --st_.hex;
    } else {
      const bool code = st_.parens <= 0 && !st_.comment;  // neither in a string nor a comment
      switch (c) {
        case kLineFeed:
        case kFormFeed: st_.comment = 0; break;
        case '%':
          if (code) st_.comment = 1;
          break;
        case '(':
          // Parentheses nest inside a string, so they are counted there too, unless escaped.
          if (!st_.comment && !escaped) ++st_.parens;
          break;
        case ')':
          if (!st_.comment && !escaped) --st_.parens;
          break;
        case '\\':
          // Set to 2 because the decrement below already makes it 1: in (a\) the ) sees escaped,
          // parens stays 1, then escape falls to 0.
          if (st_.parens > 0 && !st_.comment && !escaped) st_.escape = 2;
          break;
        case '<':
          if (code) ++st_.hex;
          break;
        case '{':
          if (code) ++st_.braces;
          break;
        case '}':
          if (code) --st_.braces;
          break;
        default: break;
      }
    }
    if (st_.escape > 0) --st_.escape;
  }

  // Erasing undoes a byte's effect: the counters are built again from the text.
  void recount() {
    st_.braces = st_.parens = st_.hex = st_.comment = st_.escape = 0;
    for (int i = 0; i < st_.length; ++i) count(st_.text[size_t(i)]);
  }

  Interp& ip_;
  EditState& st_;
  bool statement_;
};

// The string sits in VM at the current save level; a null object when VM has no room.
Object timeoutString(Interp& ip) {
  static constexpr std::string_view kText = "timeout";
  Addr a = ip.mem.allocObject(uint32_t(kText.size()));
  if (!a) return makeNull();
  std::memcpy(ip.mem.bytes(a, uint32_t(kText.size())), kText.data(), kText.size());
  return makeString(a, uint16_t(kText.size()), ip.saveLevel);
}

}  // namespace

EditResult makeEditFile(Interp& ip, bool statement, Object& result) {
  StreamTable& t = ip.streams;
  // The failure picks the error: a full stream table gives limitcheck, anything else
  // undefinedfilename.
  int rec = t.makeEditRecord(uint16_t(ip.saveLevel));
  if (rec < 0) {
    ip.raise(t.error == kStreamTableFull ? Error::limitcheck : Error::undefinedfilename);
    t.error = 0;
    return EditResult::failed;
  }
  EditState& st = t.edit;
  st.reset();
  st.echo = ip.echo;
  int length = Editor(ip, statement).run();

  if (ip.failed()) {
    // On timeout the string timeout is left on the operand stack for the report; with the stack
    // full, stackoverflow is raised instead.
    if (ip.error == Error::timeout) {
      if (ip.ostack.full()) {
        ip.raise(Error::stackoverflow);
      } else {
        Object s = timeoutString(ip);
        if (s.type() == kStringType) ip.ostack.push(s);
      }
    }
    st.reset();
    t.close(rec);
    return EditResult::failed;
  }
  // Nothing typed before end of input: standard input's end-of-data and error flags are cleared
  // before the edit fails with undefinedfilename.
  if (length == 0) {
    st.reset();
    t.record(0).flags &= uint16_t(~(kEndOfData | kStreamError));
    t.close(rec);
    ip.raise(Error::undefinedfilename);
    return EditResult::failed;
  }
  if (ip.engine.jobAbort && ip.engine.interruptsEnabled) {
    st.reset();
    t.close(rec);
    return EditResult::aborted;
  }
  // A text that ended at the end of input is still delivered: the caller
  // sees what was typed, and an unfinished statement gets its syntaxerror
  // from the scanner.
  if (length < 0) length = -length;

  // The edit state lives with standard input's buffer: an earlier edit
  // file's unread text is taken over, its segments go back to the pool.
  StreamBuffer* b = t.bufferOf(rec);
  dropEditText(t.segments, b->edit);
  // Text is copied in 256-byte segments: 600 bytes take three, holding 256, 256 and 88, and a full
  // 4096-byte text takes 16 of the 24.
  uint16_t first = t.segments.take();
  if (first == kNoSegment) {
    st.reset();
    t.close(rec);
    ip.raise(Error::limitcheck);
    return EditResult::failed;
  }
  uint16_t cur = first;
  for (int done = 0; done < length;) {
    int n = std::min(kSegmentText, length - done);
    std::memcpy(t.segments.at(cur).text.data(), st.text.data() + done, size_t(n));
    done += n;
    if (done < length) {
      uint16_t next = t.segments.take();
      if (next == kNoSegment) {
        // cur's link is still kNoSegment from take, so giveChain returns exactly the segments
        // taken so far.
        t.segments.giveChain(first);
        st.reset();
        t.close(rec);
        ip.raise(Error::limitcheck);
        return EditResult::failed;
      }
      t.segments.at(cur).link = next;
      cur = next;
    }
  }
  b->edit = EditFileState{first, 0, 0, 0, uint32_t(length), rec, t.record(rec).openCount};
  st.reset();
  result = t.fileObject(rec, false, ip.saveLevel);
  result.setAccess(kReadOnly);
  return EditResult::made;
}

}  // namespace core
