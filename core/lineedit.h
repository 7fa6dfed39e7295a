// Line and statement editing: `%lineedit` and `%statementedit` read a line,
// or a complete PostScript statement, from standard input with erase
// (backspace, delete), kill line (Ctrl-U) and reprint (Ctrl-R), echoing what
// is typed while the echo switch is on. The text becomes a read-only edit
// file (a kind-7 stream) whose bytes live in a pool of 24 segments.
#pragma once

#include <array>
#include <cstdint>

#include "core/object.h"

namespace core {

class Interp;

inline constexpr int kEditSegments = 24;
inline constexpr int kSegmentText = 256;
inline constexpr uint16_t kNoSegment = 0xFFFF;
inline constexpr int kEditTextSize = 4096;

struct EditSegment {
  uint16_t link = kNoSegment;
  std::array<uint8_t, kSegmentText> text{};
};

// The segment pool: one free list, chains linked by 16-bit indices.
class SegmentPool {
 public:
  void init();
  uint16_t take();                 // kNoSegment when the pool is empty
  void giveChain(uint16_t first);  // returns a whole chain
  EditSegment& at(uint16_t i) { return seg_[i]; }
  int freeCount() const;

 private:
  std::array<EditSegment, kEditSegments> seg_{};
  uint16_t free_ = kNoSegment;
};

// The state of an edit file, kept with the standard input buffer that the
// edit record shares.
struct EditFileState {
  uint16_t first = kNoSegment;  // current segment of the text
  int16_t pos = 0;              // next byte in it
  uint8_t pushed = 0;           // 0 or 1 byte put back
  uint8_t pushedByte = 0;
  uint32_t remaining = 0;   // text bytes still to read
  int owner = -1;           // the edit record this text belongs to
  uint32_t ownerCount = 0;  // and that record's open count
};

// The editors' shared state.
struct EditState {
  std::array<uint8_t, kEditTextSize> text{};
  int length = 0;     // text typed so far
  int lineStart = 0;  // the current line is text[lineStart, length)
  bool endedByEof = false;
  bool echo = false;  // echo flag of the current edit
  // Statement editor counters.
  int braces = 0, parens = 0, hex = 0, comment = 0, escape = 0;

  void reset() { *this = EditState{}; }
};

enum class EditResult {
  made,     // result is the read-only literal file object
  failed,   // an error is raised
  aborted,  // the job abort request ended the edit: `file` drops its operands, no result
};

// Makes an edit file from standard input: statement = %statementedit, else
// %lineedit.
EditResult makeEditFile(Interp& ip, bool statement, Object& result);

// Reading and putting back on an edit file (the stream library's byte reader).
int readEditByte(SegmentPool& pool, EditFileState& f);
bool unreadEditByte(EditFileState& f, int c);
void dropEditText(SegmentPool& pool, EditFileState& f);

}  // namespace core
