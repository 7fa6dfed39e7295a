// libFuzzer target: one input is one PostScript job with small memory and a
// bound on the objects executed, so every input ends quickly whatever loops
// it builds.
//
// Inputs share an interpreter, as the jobs of a print server do: the job
// server runs each inside a save and restore, and what lives outside the
// interpreter's memory (password, random seed, echo, the persistent
// settings, the job limits) is put back after every input. An input that
// may have left anything behind (exitserver, an unfinished save) gets the
// interpreter thrown away, and a fresh one is made every kFreshEvery inputs
// in any case, so what one input leaves can never reach more than a few
// others. QV_FUZZ_FRESH=1 makes a fresh interpreter for every input (the
// slow, fully isolated way, for reproducing a finding).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "core/interp.h"
#include "env/environment.h"
#include "job/operator_rows.h"
#include "job/server.h"
#include "job/startup.h"

namespace {

constexpr uint32_t kFuzzVM = 1u << 20;
constexpr uint64_t kExecutionLimit = 200000;
constexpr int kFreshEvery = 64;

struct Input {
  const uint8_t* data = nullptr;
  size_t size = 0, pos = 0;
};

struct Harness {
  std::unique_ptr<core::Interp> ip;
  Input input;
  int used = 0;  // inputs run by this interpreter
  bool alwaysFresh = false;
  // What start-up left, put back after every input.
  core::RandomState rng;
  bool echo = true;
  bool packing = false;
  int32_t password = 0;
  core::Addr allocPointer = 0;
  uint16_t saveLevel = 0;
};

bool makeInterpreter(Harness& h) {
  // The interpreter's stacks are fixed arrays: too big for the stack frame.
  h.ip = std::make_unique<core::Interp>(job::operatorTable());
  job::StartOptions options;
  options.vmSize = kFuzzVM;
  options.startMessage = false;
  options.device.outputFolder = "";  // pages are counted, not written
  if (!job::startInterpreter(*h.ip, options)) {
    h.ip.reset();
    return false;
  }
  core::Interp& ip = *h.ip;
  ip.engine.executionLimit = kExecutionLimit;
  Input* in = &h.input;
  ip.streams.setJobInput([in](uint8_t* buf, int n) {
    if (in->pos >= in->size) return -1;
    size_t take = in->size - in->pos < size_t(n) ? in->size - in->pos : size_t(n);
    std::memcpy(buf, in->data + in->pos, take);
    in->pos += take;
    return int(take);
  });
  ip.streams.bindStandard(core::kBindInput);
  ip.streams.setDeviceOutput([](std::string_view) { return true; });
  h.used = 0;
  h.rng = ip.rng;
  h.echo = ip.echo;
  h.packing = ip.packing;
  h.password = job::server(ip).password;
  h.allocPointer = ip.mem.allocPointer();
  h.saveLevel = ip.saveLevel;
  return true;
}

// True when the job left the interpreter as the job server found it.
bool leftClean(const Harness& h, uint64_t exitserversBefore) {
  const core::Interp& ip = *h.ip;
  return job::server(*h.ip).exitserverCount == exitserversBefore && ip.saveLevel == h.saveLevel &&
         ip.mem.allocPointer() == h.allocPointer && ip.mem.tempBlocksHeld() == 0;
}

Harness& harness() {
  static Harness h = [] {
    Harness made;
    const char* fresh = std::getenv("QV_FUZZ_FRESH");
    made.alwaysFresh = fresh && *fresh && *fresh != '0';
    return made;
  }();
  return h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Harness& h = harness();
  if (!h.ip || h.alwaysFresh || h.used >= kFreshEvery)
    if (!makeInterpreter(h)) return 0;
  core::Interp& ip = *h.ip;
  ++h.used;
  h.input = Input{data, size, 0};

  // What a job may change outside the interpreter's memory.
  ip.rng = h.rng;
  ip.echo = h.echo;
  ip.packing = h.packing;
  job::server(ip).password = h.password;
  job::server(ip).storedPassword.reset();
  ip.engine.executed = 0;
  ip.engine.halted = false;
  const uint64_t exitservers = job::server(ip).exitserverCount;

  job::runJob(ip, true);
  ip.ostack.depth = 0;
  env::restorePersistentSettings(ip);

  if (!leftClean(h, exitservers)) h.ip.reset();
  return 0;
}
