// The filter operator: source-or-target [parameters] name → file.
// Registered without an operand signature: it checks its operands itself,
// and leaves them in place when it fails.
#include "filters/ops.h"

#include <optional>

#include "core/dict.h"
#include "core/names.h"
#include "filters/filter_table.h"

namespace filters {

using core::Error;
using core::Interp;
using core::Object;

// The parameter dictionary of CCITTFaxDecode: every key is optional, a
// present key of another type makes the parameters invalid (typecheck);
// values no decoder can work with are a rangecheck.
Error readCcittParams(Interp& ip, const Object& dict, CcittState& c) {
  bool bad = false;
  auto lookup = [&](std::string_view key, core::Type type) -> std::optional<Object> {
    const int name = core::internStatic(ip, key);
    if (name < 0) return std::nullopt;
    const core::Found f = core::dictLookup(ip, dict, core::makeName(uint16_t(name), false));
    if (!f) return std::nullopt;
    if (f.value.type() != type) bad = true;
    return f.value;
  };
  auto boolean = [&](std::string_view key, bool fallback) {
    const auto v = lookup(key, core::kBoolType);
    return v && !bad ? v->value != 0 : fallback;
  };
  auto integer = [&](std::string_view key, int32_t fallback) {
    const auto v = lookup(key, core::kIntType);
    return v && !bad ? v->integer() : fallback;
  };

  CcittParams& p = c.params;
  boolean("Uncompressed", false);  // read, not used: uncompressed data is an extension code
  p.k = integer("K", 0);
  p.endOfLine = boolean("EndOfLine", false);
  p.byteAlign = boolean("EncodedByteAlign", false);
  const int32_t columns = integer("Columns", 1728), rows = integer("Rows", 0);
  p.columns = uint16_t(columns);
  p.rows = uint16_t(rows);
  p.endOfBlock = boolean("EndOfBlock", true);
  p.blackIs1 = boolean("BlackIs1", false);
  p.damagedRowsBeforeError = integer("DamagedRowsBeforeError", 0);
  c.dataSize = integer("CCDataSize", 0);
  c.frameDirect = boolean("FrameDirect", false);
  if (c.frameDirect) {
    c.xScale = integer("XScale", 0);
    c.yScale = integer("YScale", 0);
  }
  if (bad) return Error::typecheck;
  // The codec's block is sized in 16 bits (Columns x 4 + 3192 of it), and
  // a width or row count that does not fit is refused, not cut to 16 bits.
  constexpr int32_t kMaxColumns = (65535 - 3192) / 4;
  if (columns < 1 || columns > kMaxColumns || rows < 0 || rows > 65535) return Error::rangecheck;
  if (p.columns == 0 || p.damagedRowsBeforeError < 0 || c.dataSize < 0 || c.xScale < 0 || c.yScale < 0)
    return Error::rangecheck;
  return Error::none;
}

namespace {

int kindNamed(std::string_view name, bool level2) {
  for (int k = kASCIIHexEncode; k < (level2 ? kFilterKinds : kFirstLevel2Kind); ++k)
    if (kKinds[size_t(k)].name == name) return k;
  return -1;
}

}  // namespace

int op_filter(Interp& ip, int) {
  if (ip.ostack.empty()) return ip.raise(Error::stackunderflow), 0;
  const Object top = ip.ostack.top(0);
  std::string_view name;
  if (top.type() == core::kNameType) {
    name = core::nameText(ip, uint16_t(top.value));
  } else if (top.type() == core::kStringType) {
    if (!top.readable()) return ip.raise(Error::invalidaccess), 0;
    name = ip.mem.text(top.value, top.length);
  } else {
    return ip.raise(Error::typecheck), 0;
  }
  const int kind = kindNamed(name, level2Filters(ip));
  if (kind < 0) return ip.raise(Error::undefined), 0;
  if (level2Filters(ip)) return level2Filter(ip, kind);
  const KindRow& row = kKinds[size_t(kind)];
  if (ip.ostack.depth < row.operands) return ip.raise(Error::stackunderflow), 0;

  FilterTable& t = filterTable(ip);
  CcittState params;
  if (row.operands == 3) {
    if (kind != kCCITTFaxDecode) return ip.raise(Error::typecheck), 0;
    const Object dict = ip.ostack.top(1);
    if (dict.type() != core::kDictType) return ip.raise(Error::typecheck), 0;
    if (core::dictAccess(ip, dict) > core::kReadOnly) return ip.raise(Error::invalidaccess), 0;
    if (const Error e = readCcittParams(ip, dict, params); e != Error::none) return ip.raise(e), 0;
  }

  const Object file = ip.ostack.top(row.operands - 1);
  if (file.type() != core::kFileType) return ip.raise(Error::typecheck), 0;
  if (row.decode ? !file.readable() : !file.writable()) return ip.raise(Error::invalidaccess), 0;
  if (ip.streams.isOpen(file)) {
    const uint16_t flags = ip.streams.record(ip.streams.indexOf(file)).flags;
    if (!(flags & (row.decode ? core::kReadable : core::kWritable))) return ip.raise(Error::invalidaccess), 0;
  }

  const int record = ip.streams.takeFilterRecord(uint16_t(kind), row.decode ? core::kReadable : core::kWritable,
                                                 uint16_t(ip.saveLevel));
  if (record < 0) return ip.raise(Error::limitcheck), 0;
  const int slot = record - core::kFirstFilterRecord;
  FilterSlot& s = t.slots[size_t(slot)];
  s = FilterSlot{};
  s.kind = uint16_t(kind);
  s.underlying = file;
  s.state = kStateOpen;
  t.ccitt[size_t(slot)] = params;
  Object result = ip.streams.fileObject(record, false, ip.saveLevel);
  result.setAccess(core::kUnlimited);

  if (row.handler(ip, t, slot, nullptr, 0)) {
    ip.ostack.pop(row.operands);
    ip.ostack.push(result);
    return 0;
  }
  // The open failed: the slot goes free again (its close finds nothing to finish).
  const bool direct = s.state == kStateDirect;
  ip.streams.close(record);
  if (direct) {
    if (!ip.failed()) ip.ostack.pop(row.operands);  // the picture is on the page; no file
    return 0;
  }
  if (!ip.failed()) ip.raise(Error::limitcheck);
  return 0;
}

}  // namespace filters
