/*
 * Builds and reads the gray transfer tables. startTransfer makes table 0 the identity, which
 * stands for the empty procedure. setTransfer runs the procedure once for each of 256 gray steps
 * into a local table and installs it only after every run has succeeded, taking a fresh table
 * index when the level still shares its parent's. transferMapped looks a gray level up in the
 * table named by its level's index, clamped into range.
 */
#include "graphics/transfer.h"

#include <algorithm>

#include "graphics/halftone.h"

namespace graphics {

using core::Error;
using core::Object;

namespace {

// Entry i is round(i / 255 × 16384): 128 gives 8224 and 255 gives 16384.
void fillIdentity(std::array<uint16_t, 256>& table) {
  for (int i = 0; i < 256; ++i) table[size_t(i)] = uint16_t(double(i) / 255.0 * 16384.0 + 0.5);
}

bool isEmptyProcedure(const Object& proc) {
  return (proc.type() == core::kArrayType || proc.type() == core::kPackedType) && proc.length == 0;
}

}  // namespace

uint16_t transferMapped(const Graphics& g, float gray) {
  const GState& gs = g.levels[size_t(g.level)];
  // The gray level is truncated, not rounded: gray 0.5 gives 127.5, so entry 127 is used.
  int i = int(std::clamp(gray, 0.0f, 1.0f) * 255.0f);
  return g.colour.transfer[size_t(std::clamp<int>(gs.transferIndex, 0, kTransferTables - 1))][size_t(i)];
}

ProcRun setTransfer(core::Interp& ip, Graphics& g, const Object& proc) {
  GState& gs = g.gs();
  int index = gs.transferIndex;
  if (gs.transferShared) {
    // When a shared level is already at the last table there is no index left to take, so this
    // raises stackoverflow.
    if (index >= kTransferTables - 1) return ip.raise(Error::stackoverflow), ProcRun{};
    ++index;
  }
  // The table is made aside, so a failing procedure changes nothing.
  std::array<uint16_t, 256> table{};
  if (isEmptyProcedure(proc)) {
    fillIdentity(table);
  } else {
    for (int i = 0; i < 256; ++i) {
      if (!ip.needOperandRoom(1)) return {};
      const int depth = ip.ostack.depth;
      ip.ostack.push(ip.realObj(float(i) / 255.0f));
      ProcRun run = runProcedure(ip, proc);
      if (!run.ok) return run;
      // The procedure must leave at least one result above the operands it found.
      if (ip.ostack.depth < depth + 1) return ip.raise(Error::stackunderflow), ProcRun{};
      const Object r = ip.ostack.top();
      if (!r.isNumber()) return ip.raise(Error::typecheck), ProcRun{};
      ip.ostack.pop();
      const double v = std::clamp(r.number(), 0.0, 1.0);  // NaN stays NaN: stored as 0 below
      table[size_t(i)] = v >= 0.0 ? uint16_t(v * 16384.0) : 0;
    }
  }
  // before is read through the old index, before the new table and index are installed.
  const uint16_t before = transferMapped(g, gs.gray);
  gs.transferIndex = int16_t(index);
  gs.transferProc = proc;
  g.colour.transfer[size_t(index)] = table;
  gs.transferShared = 0;
  if (transferMapped(g, gs.gray) != before) rebuildGrayPattern(g);
  return {true, 0};
}

void startTransfer(core::Interp& ip, Graphics& g) {
  fillIdentity(g.colour.transfer[0]);
  GState& gs = g.gs();
  gs.transferIndex = 0;
  gs.transferShared = 0;
  gs.transferProc = core::makeArray(0, 0, ip.saveLevel, true);
}

}  // namespace graphics
