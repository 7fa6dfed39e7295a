// The interpreter context: every piece of language-core state lives here, so
// a test or a fuzzer can build a fresh interpreter and throw it away.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/error_numbers.h"
#include "core/file_policy.h"
#include "core/limits.h"
#include "core/memory.h"
#include "core/object.h"
#include "core/stream.h"

namespace graphics {
struct Graphics;       // the graphics state, set up by graphics::startGraphics
struct EnhancedState;  // the fine-resolution renderer's tables, made by its set-up
struct StrokeState;    // the stroker's cached pen, made by the first stroke
}  // namespace graphics

namespace fonts {
struct FontState;  // fonts, show state and glyph cache, set up by fonts::startFonts
}

namespace env {
struct Environment;  // settings, configuration, messages: job::attachEnvironment
}

namespace job {
struct Server;  // the job server, set up by job::startInterpreter
}

namespace pcl {
struct Emulation;  // the PCL emulation, made by its first job
}

namespace filters {
struct FilterTable;  // the filter slots and LZW records, made by the first `filter`
}

namespace device {
struct PageDevice;  // the page device, set up by device::startDevice
struct Output;      // the page output and its printer, set up by device::startOutput
}  // namespace device

namespace core {

inline constexpr int kOperandStackSize = 500;
inline constexpr int kExecStackSize = 250;
inline constexpr int kDictStackSize = 20;
inline constexpr int kMaxInvocations = 10;
inline constexpr int kNameSlots = 6000;
inline constexpr int kNameHashSlots = 4751;
inline constexpr int kMaxSaveLevel = 15;

// Language level 2: stacks sized for today's documents, a name table of
// 16-bit indices, a hash of its own size.
inline constexpr int kOperandStackSize2 = 100000;
inline constexpr int kExecStackSize2 = 10000;
inline constexpr int kDictStackSize2 = 1000;
inline constexpr int kNameSlots2 = 65535;
inline constexpr int kNameHashSlots2 = 49157;
// Name indices lie below this, addresses of dictionary entries (which
// share the chain links with them) at or above it.
inline constexpr uint32_t kNameIndexLimit = 65536;

// A stack of objects; N is its size at level 1, setCapacity (before use)
// gives it the size of level 2.
template <int N>
struct ObjectStack {
  std::vector<Object> slot = std::vector<Object>(N);
  int depth = 0;
  int cap = N;

  void setCapacity(int n) {
    slot.assign(size_t(n), Object{});
    cap = n;
    depth = 0;
  }
  int capacity() const { return cap; }
  int room() const { return cap - depth; }
  bool full() const { return depth >= cap; }
  bool empty() const { return depth == 0; }
  Object& top(int i = 0) { return slot[depth - 1 - i]; }
  const Object& top(int i = 0) const { return slot[depth - 1 - i]; }
  void push(const Object& o) { slot[depth++] = o; }  // callers check room
  void pop(int n = 1) { depth -= n; }
};

struct EngineState {
  int invocations = 0;          // active engine invocations, 0-10
  uint64_t executed = 0;        // objects handled, for bounded runs
  uint64_t executionLimit = 0;  // 0 = unbounded (the fuzzer sets one)
  bool jobAbort = false;        // set by the job server's abort request
  bool interruptsEnabled = true;
  bool graphicsAbort = false;  // tells long graphics work to give up
  bool suppressErrorReport = false;
  bool halted = false;  // execution limit reached: unwind everything
  Object current{};     // the operator being run (control markers read their access)
  JobLimits limits;     // job timer, time and page limits, stop requests
};

struct SaveRecord {
  Addr allocBefore = 0;     // allocation pointer before the save
  Addr newestBlock = 0;     // newest undo log block
  uint8_t used = 0;         // entries used in the newest block (0-16)
  uint8_t packing = 0;      // packing flag at the time of the save
  bool globalMode = false;  // allocation mode at the time of the save
  Addr globalBefore = 0;    // global allocation pointer (level 2), reset by the outermost restore
};

struct RandomState {
  uint32_t seed = 1;
};

// Hooks through which later subsystems take part in save and restore and in
// start-up without the core knowing them.
struct CoreHooks {
  std::function<bool(class Interp&)> saveGraphics;     // gsave of save kind
  std::function<void(class Interp&)> restoreGraphics;  // undo one save-kind level
};

class OperatorTable;

class Interp {
 public:
  // The language level of this interpreter: 1 is the Level 1 machine with
  // its fixed tables and limits, 2 adds the Level 2 language (the root's
  // languagelevel, or qvox32 --language-level). Set before init and never
  // changed by a job; code that differs by level tests `ip.languageLevel`.
  uint8_t languageLevel = 1;

  // The operator table is assembled above the core and outlives the interpreter.
  explicit Interp(const OperatorTable& table) : operators(&table) {}

  const OperatorTable* operators;  // the rows the engine runs; set when made
  Memory mem;
  ObjectStack<kOperandStackSize> ostack;
  ObjectStack<kExecStackSize> estack;
  ObjectStack<kDictStackSize> dstack;

  // Names: the slot array lives in the start-up region.
  Addr nameSlots = 0;                                              // nameSlotCount x 32-bit name entry addresses
  int nameSlotCount = kNameSlots, nameHashSlots = kNameHashSlots;  // level 2: kNameSlots2, kNameHashSlots2
  uint16_t nextOverflow = kNameHashSlots;
  uint16_t generation = 1;  // dictionary stack generation, never 0

  Error error = Error::none;  // the recorded, not yet dispatched error
  EngineState engine;
  RandomState rng;
  CoreHooks hooks;
  // The graphics state; its owner supplies the deleter, so the core needs
  // neither its definition nor its library.
  std::unique_ptr<graphics::Graphics, void (*)(graphics::Graphics*)> graphics{nullptr, nullptr};
  std::unique_ptr<graphics::StrokeState, void (*)(graphics::StrokeState*)> stroke{nullptr, nullptr};
  std::unique_ptr<graphics::EnhancedState, void (*)(graphics::EnhancedState*)> enhanced{nullptr, nullptr};
  std::unique_ptr<device::PageDevice, void (*)(device::PageDevice*)> device{nullptr, nullptr};
  std::unique_ptr<device::Output, void (*)(device::Output*)> output{nullptr, nullptr};
  std::unique_ptr<job::Server, void (*)(job::Server*)> server{nullptr, nullptr};
  std::unique_ptr<env::Environment, void (*)(env::Environment*)> environment{nullptr, nullptr};
  std::unique_ptr<fonts::FontState, void (*)(fonts::FontState*)> fonts{nullptr, nullptr};
  std::unique_ptr<pcl::Emulation, void (*)(pcl::Emulation*)> pcl{nullptr, nullptr};
  std::unique_ptr<filters::FilterTable, void (*)(filters::FilterTable*)> filterState{nullptr, nullptr};

  // Save and restore.
  uint16_t saveLevel = 0;
  std::array<SaveRecord, kMaxSaveLevel> saves{};
  Addr saveRecordsAddr = 0;  // the 150-byte record area of start-up memory

  // Scanner.
  int procDepth = 0;             // procedure nesting while scanning (0-49)
  bool scanDictBrackets = true;  // "<<" and ">>" scan as executable names (the root's dictbrackets)
  bool packing = false;
  bool scanExecuteNow = false;  // the token is a binary object sequence: executed, not pushed

  // Streams and the text output of jobs.
  StreamTable streams;
  FilePolicy filePolicy;  // which disk files jobs may open
  bool echo = true;

  // Well-known objects found at start-up.
  Object systemdict{}, userdict{}, errordict{}, errorDollar{};
  Object stopOperator{};     // systemdict's stop, pushed by .error
  bool vmExhausted = false;  // set by errordict's VMerror, read by findfont

  // vmSize: the VM of the registry. At level 2 (languageLevel set first)
  // object memory may grow to vmLimit, the job's memory limit, when larger.
  bool init(uint32_t vmSize, uint32_t vmLimit = 0);

  void raise(Error e) { error = e; }
  bool failed() const { return error != Error::none; }
  unsigned level() const { return saveLevel; }
  // Dictionaries at the bottom of the dictionary stack that end and
  // cleardictstack leave: systemdict, (level 2) globaldict, userdict.
  int permanentDicts() const { return languageLevel >= 2 ? 3 : 2; }
  // Global VM (level 2) is undone only by the outermost restore (the job's):
  // a change to it is recorded at save level 1 at most.
  unsigned levelOf(Addr slot) const { return saveLevel > 1 && mem.isGlobal(slot) ? 1u : saveLevel; }
  // The level of an object made now, in the current allocation mode.
  unsigned allocLevel() const { return saveLevel > 1 && mem.globalMode() ? 1u : saveLevel; }
  // A composite object of local VM may not be stored into global VM.
  static bool isCompositeRef(const Object& v) {
    switch (v.type()) {
      case kArrayType:
      case kPackedType:
      case kStringType:
      case kDictType:
      case kSaveType: return true;
      default: return false;
    }
  }
  bool isLocalObject(const Object& v) const {
    return isCompositeRef(v) && (v.type() == kSaveType || (v.value != 0 && mem.isLocal(v.value)));
  }
  // False with invalidaccess raised when value is local and slot global.
  // Start-up (save level 0) makes only permanent objects and is exempt.
  bool checkStore(Addr slot, const Object& value) {
    if (saveLevel > 0 && mem.isGlobal(slot) && isLocalObject(value)) {
      raise(Error::invalidaccess);
      return false;
    }
    return true;
  }

  // Operand stack helpers that raise stackoverflow themselves.
  bool push(const Object& o) {
    if (ostack.full()) {
      raise(Error::stackoverflow);
      return false;
    }
    ostack.push(o);
    return true;
  }
  bool needOperandRoom(int n) {
    if (ostack.room() < n) {
      raise(Error::stackoverflow);
      return false;
    }
    return true;
  }
  bool needExecRoom(int n) {
    if (estack.room() < n) {
      raise(Error::execstackoverflow);
      return false;
    }
    return true;
  }
  Object intObj(int32_t v) const { return makeInt(v, saveLevel); }
  Object realObj(float v) const { return makeReal(v, saveLevel); }
  Object boolObj(bool b) const { return makeBool(b, saveLevel); }

  // Text written by jobs to standard output.
  void write(std::string_view s) { streams.writeStdout(s); }
};

}  // namespace core
