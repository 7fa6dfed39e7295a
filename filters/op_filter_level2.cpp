// The filter operator of the Level 2 language:
//   source-or-target [parameters] name → file
// with a parameter dictionary optional for every filter, SubFileDecode's
// count and end string (or a dictionary holding them), RunLengthEncode's
// record size, and a string as the source of a decoder. Every filter except
// ASCIIHex and CCITT fax runs on a codec (filters/codec.h).
#include <optional>

#include "core/dict.h"
#include "core/names.h"
#include "core/packed.h"
#include "filters/filter_table.h"

namespace filters {

using core::Error;
using core::Interp;
using core::Object;

namespace {

// What a filter's operands hold besides its source and dictionary.
struct Extra {
  // Zero or more: a negative operand is a rangecheck, and a dictionary value is held to
  // 0..INT32_MAX.
  int32_t count = 0;       // SubFileDecode
  std::string eod;         // SubFileDecode
  // Taken from the operand below the name; never negative.
  int32_t recordSize = 0;  // RunLengthEncode
};

// A decoder's codec on src; null with p.error set when refused, without it
// when memory ran out.
std::unique_ptr<Codec> makeDecoder(Interp& ip, int kind, SourceReader src, FilterParams& p, const Extra& x);

// ReusableStreamDecode: its Filter and DecodeParms build a chain on the
// source, which is then read whole.
std::unique_ptr<Codec> makeReusable(Interp& ip, SourceReader src, FilterParams& p) {
  // Read only for their type checks; the values are not used.
  p.boolean("CloseSource", false);
  p.boolean("AsyncRead", false);
  // The chain starts as a codec on the source itself, and each name in Filter wraps the chain
  // built so far, so the first name decodes first: Filter [/ASCII85Decode /FlateDecode] gives
  // Flate reading from ASCII85 reading the source.
  std::unique_ptr<Codec> chain = makeFileSource(ip, std::move(src));
  const auto filterValue = p.value("Filter");
  const auto parmsValue = p.value("DecodeParms");
  std::vector<Object> names, parms;
  // Arrays are loaded 8 bytes per element and packed arrays decoded element by element; any other
  // value counts as a one-element list, so a lone name or a lone dictionary also works.
  auto elements = [&](const Object& a, std::vector<Object>& out) {
    if (a.type() == core::kArrayType) {
      for (uint32_t k = 0; k < a.length; ++k) out.push_back(ip.mem.loadObject(a.value + 8 * k));
    } else if (a.type() == core::kPackedType) {
      for (uint32_t k = 0; k < a.length; ++k)
        out.push_back(core::decodePacked(ip, core::packedElementAddr(ip, a, k), 0));
    } else {
      out.push_back(a);
    }
  };
  if (filterValue) elements(*filterValue, names);
  if (parmsValue) elements(*parmsValue, parms);
  // DecodeParms is matched by position: a missing or null entry leaves that filter without a
  // dictionary, any other non-dictionary entry is a typecheck, and entries beyond the Filter names
  // are ignored.
  for (size_t k = 0; k < names.size(); ++k) {
    if (names[k].type() != core::kNameType) return p.fail(Error::typecheck), nullptr;
    const std::string_view name = core::nameText(ip, uint16_t(names[k].value));
    int kind = -1;
    // Only decode rows match, across all kinds, whatever the language level. A nested
    // ReusableStreamDecode is refused as undefined.
    for (int r = kASCIIHexEncode; r < kFilterKinds; ++r)
      if (kKinds[size_t(r)].name == name && kKinds[size_t(r)].decode) kind = r;
    if (kind < 0 || kind == kReusableStreamDecode) return p.fail(Error::undefined), nullptr;
    std::optional<Object> dict;
    if (k < parms.size() && parms[k].type() == core::kDictType)
      dict = parms[k];
    else if (k < parms.size() && parms[k].type() != core::kNullType)
      return p.fail(Error::typecheck), nullptr;
    FilterParams inner(ip, dict);
    Extra x;
    if (kind == kSubFileDecode) {
      // Inside the chain, SubFileDecode takes its count and end string only from its DecodeParms;
      // without them they are 0 and the empty string.
      x.count = inner.integer("EODCount", 0, 0, INT32_MAX);
      x.eod = inner.text("EODString").value_or("");
    }
    chain = makeDecoder(ip, kind, SourceReader(ip, std::move(chain)), inner, x);
    if (!chain) {
      // A null chain without an error in inner means memory ran out, reported as VMerror.
      p.fail(inner.error == Error::none ? Error::VMerror : inner.error);
      return nullptr;
    }
  }
  Error e = Error::none;
  auto r = makeReusableStreamDecode(ip, std::move(chain), e);
  if (!r) p.fail(e);
  return r;
}

// SubFileDecode's extras were read from p by the caller, so an error found there stops it here.
// Encoder kinds, and CCITTFaxDecode, fall to the typecheck.
std::unique_ptr<Codec> makeDecoder(Interp& ip, int kind, SourceReader src, FilterParams& p, const Extra& x) {
  switch (kind) {
    case kASCIIHexDecode: return makeAsciiHexDecode(ip, std::move(src));
    case kASCII85Decode: return makeAscii85Decode(ip, std::move(src));
    case kRunLengthDecode: return makeRunLengthDecode(ip, std::move(src));
    case kSubFileDecode:
      return p.error == Error::none ? makeSubFileDecode(ip, std::move(src), x.count, x.eod) : nullptr;
    case kReusableStreamDecode: return makeReusable(ip, std::move(src), p);
    case kFlateDecode: return makeFlateDecode(ip, std::move(src), p);
    case kLZWDecode:
    case kQVDecode: return makeLzwDecode(ip, std::move(src), p);
    case kDCTDecode: return makeDctDecode(ip, std::move(src), p);
    default: return p.fail(Error::typecheck), nullptr;
  }
}

// ASCIIHexEncode and CCITTFaxEncode have no case here: level2Filter handles or refuses them before
// this is called.
std::unique_ptr<Codec> makeEncoder(Interp& ip, int kind, const Object& target, FilterParams& p, const Extra& x) {
  switch (kind) {
    case kASCII85Encode: return makeAscii85Encode(ip, target);
    case kRunLengthEncode: return makeRunLengthEncode(ip, target, x.recordSize);
    case kNullEncode: return makeNullEncode(ip, target);
    case kFlateEncode: return makeFlateEncode(ip, target, p);
    case kLZWEncode:
    case kQVEncode: return makeLzwEncode(ip, target, p);
    default: return p.fail(Error::typecheck), nullptr;
  }
}

}  // namespace

// Called by op_filter once the name is known; the operands stay in place on failure.
int level2Filter(Interp& ip, int kind) {
  const KindRow& row = kKinds[size_t(kind)];
  // No encoder exists for CCITT fax at this level.
  if (kind == kCCITTFaxEncode) return ip.raise(Error::typecheck), 0;
  // The k-th operand below the top, or null when the stack is not that deep, so a missing operand
  // turns into stackunderflow.
  auto at = [&](int k) -> const Object* { return ip.ostack.depth > k ? &ip.ostack.top(k) : nullptr; };
  // k counts the operands used so far; the source ends up at k, and k + 1 operands are popped on
  // success.
  int k = 1;  // the operand below the name
  std::optional<Object> dict;
  Extra x;
  // Takes an optional dictionary at k: anything else leaves k where it is, and a dictionary with
  // less than read-only access is an invalidaccess.
  auto takeDict = [&]() -> Error {
    const Object* o = at(k);
    if (!o || o->type() != core::kDictType) return Error::none;
    if (core::dictAccess(ip, *o) > core::kReadOnly) return Error::invalidaccess;
    dict = *o;
    ++k;
    return Error::none;
  };
  // Two forms. With a string over an integer (stack: source [dict] count string name), e.g. `f 0
  // (END) /SubFileDecode`, k becomes 3, at(3) is f and not a dictionary, so f is the source and 4
  // operands go. Otherwise a dictionary must hold EODCount and EODString.
  if (kind == kSubFileDecode) {
    const Object* s = at(k);
    const Object* c = at(k + 1);
    if (s && c && s->type() == core::kStringType && c->type() == core::kIntType) {
      if (!s->readable()) return ip.raise(Error::invalidaccess), 0;
      if (c->integer() < 0) return ip.raise(Error::rangecheck), 0;
      x.eod = std::string(ip.mem.text(s->value, s->length));
      x.count = c->integer();
      k += 2;
      if (const Error e = takeDict(); e != Error::none) return ip.raise(e), 0;
    } else {
      if (const Error e = takeDict(); e != Error::none) return ip.raise(e), 0;
      // With no dictionary: a wrong operand is a typecheck, an empty stack a stackunderflow.
      if (!dict) return ip.raise(at(k) ? Error::typecheck : Error::stackunderflow), 0;
      FilterParams p(ip, dict);
      x.count = p.integer("EODCount", 0, 0, INT32_MAX);
      x.eod = p.text("EODString").value_or("");
      if (p.error != Error::none) return ip.raise(p.error), 0;
    }
  } else if (kind == kRunLengthEncode) {
    // The record size is required directly below the name; a dictionary below it is optional.
    const Object* r = at(k);
    if (!r) return ip.raise(Error::stackunderflow), 0;
    if (r->type() != core::kIntType) return ip.raise(Error::typecheck), 0;
    if (r->integer() < 0) return ip.raise(Error::rangecheck), 0;
    x.recordSize = r->integer();
    ++k;
    if (const Error e = takeDict(); e != Error::none) return ip.raise(e), 0;
  } else {
    if (const Error e = takeDict(); e != Error::none) return ip.raise(e), 0;
  }

  const Object* src = at(k);
  if (!src) return ip.raise(Error::stackunderflow), 0;
  const Object source = *src;
  const int operands = k + 1;
  // Strings and executable arrays are sources only for decoders; for an encoder they reach the
  // typecheck below.
  const bool stringSource = row.decode && source.type() == core::kStringType;
  const bool procSource = row.decode && source.isArrayLike() && source.executable();
  if (source.type() != core::kFileType && !stringSource && !procSource) return ip.raise(Error::typecheck), 0;
  if (procSource) {
    if (!source.readable()) return ip.raise(Error::invalidaccess), 0;
  } else if (stringSource) {
    if (!source.readable()) return ip.raise(Error::invalidaccess), 0;
  } else {
    // Both the file object's access and, when it is open, its record's flags must allow the
    // direction; a closed file passes here.
    if (row.decode ? !source.readable() : !source.writable()) return ip.raise(Error::invalidaccess), 0;
    if (ip.streams.isOpen(source)) {
      const uint16_t flags = ip.streams.record(ip.streams.indexOf(source)).flags;
      if (!(flags & (row.decode ? core::kReadable : core::kWritable))) return ip.raise(Error::invalidaccess), 0;
    }
  }

  FilterTable& t = filterTable(ip);
  CcittState ccitt;
  std::unique_ptr<Codec> codec;
  // These kinds run on their own kind handlers, not on codecs. ASCIIHexDecode from a string or
  // procedure takes a codec instead, so the check below in effect refuses those sources only for
  // CCITTFaxDecode.
  if (kind == kCCITTFaxDecode || (kind == kASCIIHexDecode && !stringSource && !procSource) || kind == kASCIIHexEncode) {
    // The handlers of their own; CCITT's parameters are optional here.
    if (stringSource || procSource) return ip.raise(Error::typecheck), 0;
    // Without a dictionary ccitt keeps its default construction.
    if (kind == kCCITTFaxDecode && dict) {
      if (const Error e = readCcittParams(ip, *dict, ccitt); e != Error::none) return ip.raise(e), 0;
    }
  } else {
    FilterParams p(ip, dict);
    if (row.decode) {
      // The string's bytes are copied into the reader here, so the filter reads them as they were
      // when it was made.
      SourceReader reader = stringSource ? SourceReader(ip, std::string(ip.mem.text(source.value, source.length)))
                            : procSource ? SourceReader::procedure(ip, source)
                                         : SourceReader(ip, source);
      codec = makeDecoder(ip, kind, std::move(reader), p, x);
    } else {
      codec = makeEncoder(ip, kind, source, p, x);
    }
    // A null codec with no error in p means memory ran out.
    if (!codec) return ip.raise(p.error == Error::none ? Error::VMerror : p.error), 0;
  }

  // The record is taken only after all checks and the codec are done, so a refused filter takes no
  // record, and its codec is destroyed on return.
  const int record = ip.streams.takeFilterRecord(uint16_t(kind), row.decode ? core::kReadable : core::kWritable,
                                                 uint16_t(ip.saveLevel));
  if (record < 0) return ip.raise(Error::limitcheck), 0;
  const int slot = record - core::kFirstFilterRecord;
  FilterSlot& s = t.slots[size_t(slot)];
  s = FilterSlot{};
  s.kind = uint16_t(kind);
  // A string source is held by the codec's reader, so the slot keeps no underlying object.
  s.underlying = stringSource ? core::makeNull() : source;
  s.state = kStateOpen;
  t.ccitt[size_t(slot)] = ccitt;
  t.codecs[size_t(slot)] = std::move(codec);
  Object result = ip.streams.fileObject(record, false, ip.saveLevel);
  result.setAccess(core::kUnlimited);

  // Slots with a codec all go through codecHandler; the others use their kind's handler.
  const KindHandler handler = t.codecs[size_t(slot)] ? codecHandler : row.handler;
  if (handler(ip, t, slot, nullptr, 0)) {
    ip.ostack.pop(operands);
    ip.ostack.push(result);
    return 0;
  }
  // CCITTFaxDecode with FrameDirect does its work during the open and leaves no file. The record
  // is closed in every failing case, but here the operands are still consumed unless an error was
  // raised.
  const bool direct = s.state == kStateDirect;
  ip.streams.close(record);
  if (direct) {
    if (!ip.failed()) ip.ostack.pop(operands);
    return 0;
  }
  // A failed open that raised nothing is reported as limitcheck.
  if (!ip.failed()) ip.raise(Error::limitcheck);
  return 0;
}

}  // namespace filters
