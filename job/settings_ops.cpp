/*
 * Implements the printer-settings operators, each reading or writing a field of the environment's
 * Settings record reached through settings(ip). Operands are checked by `operands`, by `locked` or
 * by hand. Setters that call `locked` raise invalidaccess unless the settings' server state is 0.
 * Getters push values or fill strings and dictionaries supplied by the caller. Device questions go
 * through the settings' device-link callbacks. Channel operators map a channel name to one of the
 * channel records. Printer conditions are reported through messagedict, or else as a fixed text
 * line.
 */
#include "job/settings_ops.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "core/dict.h"
#include "core/engine.h"
#include "core/names.h"
#include "env/environment.h"
#include "job/idle_fonts.h"

namespace job {

using namespace core;

namespace {

env::Settings& settings(Interp& ip) { return env::environment(ip).settings; }

// Returns 0 so handlers can write `return fail(...)`; the error travels in ip, not in the return
// value.
int fail(Interp& ip, Error e) {
  ip.raise(e);
  return 0;
}

// Locked setters work only after exitserver (server state 0).
bool locked(Interp& ip) {
  // Outside state 0 it raises and returns true, so each caller returns at once with its operands
  // still on the stack.
  if (settings(ip).serverState() == 0) return false;
  ip.raise(Error::invalidaccess);
  return true;
}

// Operand checks of the handlers without a signature: `types` top first,
// 'i' integer, 'b' boolean, 'n' number, 's' string, 'd' dictionary,
// 'c' channel name (name or string).
bool operands(Interp& ip, std::string_view types) {
  // Depth is checked before any type. Too few operands gives stackunderflow even if the ones
  // present have wrong types. For "dci", the top must be a dictionary, the one below a channel
  // name and the third an integer.
  if (size_t(ip.ostack.depth) < types.size()) return ip.raise(Error::stackunderflow), false;
  for (size_t i = 0; i < types.size(); ++i) {
    Type t = ip.ostack.top(int(i)).type();
    bool ok = false;
    switch (types[i]) {
      case 'i': ok = t == kIntType; break;
      case 'b': ok = t == kBoolType; break;
      case 'n': ok = t == kIntType || t == kRealType; break;
      case 's': ok = t == kStringType; break;
      case 'd': ok = t == kDictType; break;
      // A letter not listed leaves ok false and so raises typecheck.
      case 'c': ok = t == kNameType || t == kStringType; break;
    }
    if (!ok) return ip.raise(Error::typecheck), false;
  }
  return true;
}

int pushInt(Interp& ip, int32_t v) {
  ip.push(ip.intObj(v));
  return 0;
}

// The boolean carries the settings word unchanged, so a stored value other than 0 or 1 is pushed
// as that raw word.
int pushBool(Interp& ip, uint32_t word) {
  if (!ip.needOperandRoom(1)) return 0;
  Object b = ip.boolObj(false);
  b.value = word;
  ip.ostack.push(b);
  return 0;
}

int pushPair(Interp& ip, int32_t a, int32_t b) {
  if (!ip.needOperandRoom(2)) return 0;
  ip.ostack.push(ip.intObj(a));
  ip.ostack.push(ip.intObj(b));
  return 0;
}

std::string_view stringText(Interp& ip, const Object& s) { return ip.mem.text(s.value, s.length); }

// Copies text into a writable string operand and makes it the substring of
// the text's length.
void fillString(Interp& ip, Object& s, std::string_view text) {
  // Writes into the operand's own storage, so the caller must first check that the operand is at
  // least text.size() long, as op_printername and op_netwareparams do.
  if (!text.empty()) std::memcpy(ip.mem.bytes(s.value, uint32_t(text.size())), text.data(), text.size());
  s.length = uint16_t(text.size());
  if (s.length == 0) s.value = 0;
}

// A new string holding text; a null object with VMerror raised on failure.
Object newString(Interp& ip, std::string_view text) {
  // Empty text allocates nothing and yields a zero-length string at address 0.
  Addr a = 0;
  if (!text.empty()) {
    a = ip.mem.allocObject(uint32_t(text.size()));
    if (!a) return ip.raise(Error::VMerror), makeNull();
    std::memcpy(ip.mem.bytes(a, uint32_t(text.size())), text.data(), text.size());
  }
  return makeString(a, uint16_t(text.size()), ip.saveLevel);
}

// The three channels by the start of a name or string; -1 when none.
int channelIndex(Interp& ip, const Object& o) {
  // A string that cannot be read counts as no channel. A name is read through its name index.
  std::string_view text;
  if (o.type() == kStringType) {
    if (!o.readable()) return -1;
    text = stringText(ip, o);
  } else {
    text = nameText(ip, uint16_t(o.value));
  }
  constexpr std::string_view kChannels[] = {"%9pin", "%25pin", "%coaxial"};
  // Matching is by prefix, so "%25pin" and "%25pinA" both give index 1; the table order fixes
  // indexes 0, 1 and 2.
  for (int i = 0; i < env::kChannelCount; ++i)
    if (text.substr(0, kChannels[i].size()) == kChannels[i]) return i;
  return -1;
}

// --- bool, 16-bit and timeout setters and getters ---------------------------

int setLockedBool(Interp& ip, uint16_t& field) {
  if (locked(ip) || !operands(ip, "b")) return 0;
  // Stores the boolean's raw value word, cut to 16 bits.
  field = uint16_t(ip.ostack.top().value);
  ip.ostack.pop();
  return 0;
}

int setTimeout(Interp& ip, int which) {
  if (locked(ip) || !operands(ip, "i")) return 0;
  uint16_t v = uint16_t(ip.ostack.top().value);
  // A zero timeout is stored as 2, so `0 setserialtimeout serialtimeout` yields 2.
  settings(ip).channelTimeouts[which] = v == 0 ? 2 : v;
  ip.ostack.pop();
  return 0;
}

// --- channel configurations --------------------------------------------------

std::optional<int32_t> intKey(Interp& ip, const Object& d, std::string_view key) {
  // A missing key or a non-integer value yields nullopt, which makes the caller skip that field.
  Object v = dictGet(ip, d, key);
  if (v.type() != kIntType) return std::nullopt;
  return v.integer();
}

void setChannel(Interp& ip, env::ChannelConfig& rec, const Object& d) {
  // A key is applied only when present and in range; a bad value is ignored without error and the
  // old field is kept. Protocol is applied first, so the serial keys count only when the resulting
  // protocol is 0. Otherwise only the AppleTalk strings, cut to 31 bytes, are taken.
  auto in = [](int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; };
  if (auto v = intKey(ip, d, "Emulation"); v && in(*v, -1, 3)) rec.emulation = int8_t(*v);
  if (auto v = intKey(ip, d, "Protocol"); v && in(*v, 0, 2)) rec.protocol = uint8_t(*v);
  if (rec.protocol == 0) {
    if (auto v = intKey(ip, d, "Baud")) {
      // Baud must equal a listed value exactly: 9600 is taken, 9601 is ignored.
      constexpr int32_t kBauds[] = {0, 300, 1200, 2400, 4800, 9600, 19200, 57600};
      if (std::find(std::begin(kBauds), std::end(kBauds), *v) != std::end(kBauds)) rec.baud = uint16_t(*v);
    }
    if (auto v = intKey(ip, d, "Parity"); v && in(*v, 0, 3)) rec.parity = uint8_t(*v);
    if (auto v = intKey(ip, d, "FlowControl"); v && in(*v, 0, 2)) rec.flowControl = uint8_t(*v);
    if (auto v = intKey(ip, d, "DataBits"); v && (*v == 0 || *v == 7 || *v == 8)) rec.dataBits = uint8_t(*v);
    if (auto v = intKey(ip, d, "StopBits"); v && in(*v, 1, 2)) rec.stopBits = uint8_t(*v);
  } else {
    auto text = [&](std::string_view key, std::string& out) {
      Object s = dictGet(ip, d, key);
      if (s.type() == kStringType && s.readable()) out.assign(stringText(ip, s).substr(0, 31));
    };
    text("AppleTalkType", rec.appleTalkType);
    text("AppleTalkZone", rec.appleTalkZone);
  }
  ip.error = Error::none;  // missing keys are no error
}

bool getChannel(Interp& ip, const env::ChannelConfig& rec, const Object& d) {
  struct Number {
    std::string_view key;
    int32_t value;
  };
  // All seven numbers and both strings are written whatever the protocol, which is why
  // op_channelconfig sizes its dictionary for 9 entries. The first failing store or allocation
  // returns false with its error left raised.
  const Number numbers[] = {{"Emulation", rec.emulation}, {"Protocol", rec.protocol},       {"Baud", rec.baud},
                            {"Parity", rec.parity},       {"FlowControl", rec.flowControl}, {"DataBits", rec.dataBits},
                            {"StopBits", rec.stopBits}};
  for (const auto& n : numbers)
    if (!dictPut(ip, d, n.key, ip.intObj(n.value))) return false;
  Object type = newString(ip, rec.appleTalkType);
  if (ip.failed() || !dictPut(ip, d, "AppleTalkType", type)) return false;
  Object zone = newString(ip, rec.appleTalkZone);
  return !ip.failed() && dictPut(ip, d, "AppleTalkZone", zone);
}

// --- printer condition report --------------------------------------------------

constexpr uint32_t kEnginePrintTest = 1u << 28;

struct Condition {
  uint32_t bit;
  std::string_view key, text;
};
// Table order sets priority, not bit order. A word with both cover open (bit 23) and paper jam
// (bit 21) reports cover open, and manual feed timeout (bit 26) is checked after cover open.
constexpr Condition kConditions[] = {
    {1u << 31, "EngineError", "engine error"}, {1u << 28, "EnginePrintTest", "engine print test"},
    {1u << 23, "CoverOpen", "cover open"},     {1u << 26, "ManualFeedTimeout", "manual feed timeout"},
    {1u << 24, "TonerOut", "toner out"},       {1u << 22, "NoPaper", "out of paper"},
    {1u << 21, "PaperJam", "paper jam"}};

void reportCondition(Interp& ip, uint32_t word) {
  env::Settings& s = settings(ip);
  // Only a change of word is reported, so the same word twice reports once. A word with none of
  // the listed bits is remembered but prints nothing.
  if (word == s.lastCondition) return;
  s.lastCondition = word;
  const Condition* c = nullptr;
  for (const auto& k : kConditions)
    if (word & k.bit) {
      c = &k;
      break;
    }
  if (!c) return;
  std::string text(c->text);
  Object messages = dictGet(ip, ip.userdict, "messagedict");
  Object report = messages.type() == kDictType ? dictGet(ip, messages, "reportprintererror") : makeNull();
  Object message = messages.type() == kDictType ? dictGet(ip, messages, c->key) : makeNull();
  // Any error left by the lookups is cleared before the report, so a missing messagedict or key
  // does not fail the caller.
  ip.error = Error::none;
  if (message.type() == kStringType) text.assign(stringText(ip, message));
  // The messagedict procedure runs only with a string message that could be pushed. The error
  // state from before is restored afterwards, so the report cannot change the caller's error.
  // Otherwise the fixed line is written with the message text or the table's text.
  if (report.type() != kNullType && message.type() == kStringType && ip.push(message)) {
    Error before = ip.error;
    executeAndUnwind(ip, report);
    ip.error = before;
  } else {
    ip.write("%%[ PrinterError: " + text + " ]%%\n");
  }
  if (s.setJobState) s.setJobState("PrinterError: " + text);
}

}  // namespace

int op_settings_nothing(Interp&, int) { return 0; }
int op_push_zero(Interp& ip, int) { return pushInt(ip, 0); }
int op_ramsize(Interp& ip, int) { return pushInt(ip, 2); }

// --- printer name ---------------------------------------------------------------

int op_setprintername(Interp& ip, int) {
  Object s = ip.ostack.top();
  if (!s.readable()) return fail(ip, Error::invalidaccess);
  // Reading one byte past the maximum lets an over-long name raise rangecheck instead of being cut
  // short. The text also ends at its first NUL.
  std::string_view text = stringText(ip, s).substr(0, env::kPrinterNameMax + 1);
  text = text.substr(0, std::min(text.find('\0'), text.size()));
  if (text.empty()) text = "Veltrane";
  if (text.size() > env::kPrinterNameMax) return fail(ip, Error::rangecheck);
  auto& name = settings(ip).printerName;
  // Zero-fills first so no bytes of a longer earlier name remain after the copy.
  name.fill('\0');
  std::copy(text.begin(), text.end(), name.begin());
  ip.ostack.pop();
  return 0;
}

int op_printername(Interp& ip, int) {
  // The caller's string stays on the stack, shortened to the name's length; a string shorter than
  // the name raises rangecheck.
  Object& s = ip.ostack.top();
  if (!s.writable()) return fail(ip, Error::invalidaccess);
  const auto& name = settings(ip).printerName;
  std::string_view text(name.data(), std::strlen(name.data()));
  if (s.length < text.size()) return fail(ip, Error::rangecheck);
  fillString(ip, s, text);
  return 0;
}

// --- margins, switches ----------------------------------------------------------

int op_setmargins(Interp& ip, int) {
  if (locked(ip) || !operands(ip, "ii")) return 0;
  // The top operand is the second margin and the one below is the first. Each must fit in signed
  // 16 bits, so 40000 raises rangecheck. op_margins pushes them in the same order.
  int32_t second = ip.ostack.top(0).integer(), first = ip.ostack.top(1).integer();
  if (first < -32768 || first > 32767 || second < -32768 || second > 32767) return fail(ip, Error::rangecheck);
  settings(ip).margins[0] = first;
  settings(ip).margins[1] = second;
  ip.ostack.pop(2);
  return 0;
}

int op_margins(Interp& ip, int) { return pushPair(ip, settings(ip).margins[0], settings(ip).margins[1]); }

int op_setpagestackorder(Interp& ip, int) { return setLockedBool(ip, settings(ip).pageStackOrder); }
int op_pagestackorder(Interp& ip, int) { return pushBool(ip, settings(ip).pageStackOrder); }
int op_setdostartpage(Interp& ip, int) { return setLockedBool(ip, settings(ip).doStartPage); }
int op_dostartpage(Interp& ip, int) { return pushBool(ip, settings(ip).doStartPage); }
int op_setfinexgray(Interp& ip, int) { return setLockedBool(ip, settings(ip).fineXGray); }
int op_finexgray(Interp& ip, int) { return pushBool(ip, settings(ip).fineXGray); }
int op_setfasthalftone(Interp& ip, int) { return setLockedBool(ip, settings(ip).fastHalftone); }
int op_fasthalftone(Interp& ip, int) { return pushBool(ip, settings(ip).fastHalftone); }

int op_setblink(Interp& ip, int) {
  if (ip.ostack.empty()) return fail(ip, Error::stackunderflow);
  // Takes an operand of any type and keeps its raw value word cut to 16 bits; op_blink pushes that
  // word back as a boolean.
  settings(ip).blinkValue = uint16_t(ip.ostack.top().value);
  ip.ostack.pop();
  return 0;
}

int op_blink(Interp& ip, int) { return pushBool(ip, settings(ip).blinkValue); }

// --- scratch bytes and page type of the persistent block ---------------------------

int op_seteescratch(Interp& ip, int) {
  if (locked(ip) || !operands(ip, "ii")) return 0;
  int32_t value = ip.ostack.top(0).integer(), index = ip.ostack.top(1).integer();
  // The index must lie inside the scratch area. Only the upper bound of the value is checked, and
  // its low byte is stored, so -1 is stored as 255.
  if (index < 0 || index >= int32_t(env::persistent::kScratchSize) || value >= 256) return fail(ip, Error::rangecheck);
  settings(ip).block[env::persistent::kScratch + size_t(index)] = uint8_t(value);
  ip.ostack.pop(2);
  return 0;
}

int op_eescratch(Interp& ip, int) {
  if (!operands(ip, "i")) return 0;
  int32_t index = ip.ostack.top().integer();
  if (index < 0 || index >= int32_t(env::persistent::kScratchSize)) return fail(ip, Error::rangecheck);
  ip.ostack.top() = ip.intObj(settings(ip).block[env::persistent::kScratch + size_t(index)]);
  return 0;
}

int op_setpagetype(Interp& ip, int) {
  if (!operands(ip, "i")) return 0;
  int32_t t = ip.ostack.top().integer();
  if (t < 0 || t > 127) return fail(ip, Error::rangecheck);
  uint8_t& b = settings(ip).block[env::persistent::kPageType];
  // The page type uses the low 7 bits; bit 7 of the byte is kept. A byte of 0x85 set to type 3
  // becomes 0x83, and op_pagetype masks bit 7 off.
  b = uint8_t((b & 0x80) | t);
  ip.ostack.pop();
  return 0;
}

int op_pagetype(Interp& ip, int) { return pushInt(ip, settings(ip).block[env::persistent::kPageType] & 0x7F); }

// --- serial line -------------------------------------------------------------------

int op_setsccbatch(Interp& ip, int) {
  if (locked(ip) || !operands(ip, "iii")) return 0;
  // Operands, top first: options, baud, channel. Options must be 0–255 and set at least one of the
  // two low bits. Bits 2–3 must be 0 or 4, and bits 5–6 must be 0 or 64.
  int32_t options = ip.ostack.top(0).integer(), baud = ip.ostack.top(1).integer(), channel = ip.ostack.top(2).integer();
  if (channel != 9 && channel != 25) return fail(ip, Error::rangecheck);
  constexpr int32_t kBauds[] = {0, 150, 300, 600, 1200, 2400, 4800, 9600, 19200, 38400};
  if (std::find(std::begin(kBauds), std::end(kBauds), baud) == std::end(kBauds)) return fail(ip, Error::rangecheck);
  bool optionsValid = options >= 0 && options <= 255 && (options & 0x03) != 0 &&
                      ((options & 0x0C) == 0 || (options & 0x0C) == 4) &&
                      ((options & 0x60) == 0 || (options & 0x60) == 64);
  if (!optionsValid) return fail(ip, Error::rangecheck);
  // Baud 0 is stored as 1200, and bit 0x40 is added to the options; options 1 with baud 0 stores
  // 1200 and 0x41.
  settings(ip).serialBaud = uint32_t(baud == 0 ? 1200 : baud);
  settings(ip).serialOptions = uint8_t(options | 0x40);
  ip.ostack.pop(3);
  return 0;
}

int op_sccbatch(Interp& ip, int) {
  if (!ip.needOperandRoom(1)) return 0;
  int32_t channel = ip.ostack.top().integer();
  if (channel != 9 && channel != 25) return fail(ip, Error::rangecheck);
  // Replaces the channel number with the baud and pushes the options above it, which is why room
  // for one more object is checked first.
  ip.ostack.top() = ip.intObj(int32_t(settings(ip).serialBaud));
  ip.ostack.push(ip.intObj(settings(ip).serialOptions));
  return 0;
}

// --- channel timeouts -----------------------------------------------------------------

int op_setserialtimeout(Interp& ip, int) { return setTimeout(ip, 0); }
// Indexes 0 to 3 select the serial, parallel, AppleTalk and TCP/IP timeouts, for the setters and
// the getters alike.
int op_setparalleltimeout(Interp& ip, int) { return setTimeout(ip, 1); }
int op_setatalktimeout(Interp& ip, int) { return setTimeout(ip, 2); }
int op_settcpiptimeout(Interp& ip, int) { return setTimeout(ip, 3); }
int op_serialtimeout(Interp& ip, int) { return pushInt(ip, settings(ip).channelTimeouts[0]); }
int op_paralleltimeout(Interp& ip, int) { return pushInt(ip, settings(ip).channelTimeouts[1]); }
int op_atalktimeout(Interp& ip, int) { return pushInt(ip, settings(ip).channelTimeouts[2]); }
int op_tcpiptimeout(Interp& ip, int) { return pushInt(ip, settings(ip).channelTimeouts[3]); }

// --- page description language, NetWare ------------------------------------------------

int op_setpdl(Interp& ip, int) {
  if (locked(ip) || !operands(ip, "i")) return 0;
  int32_t v = ip.ostack.top().integer();
  // Values of 2 and above raise limitcheck. A negative value sets the flag with value 0; otherwise
  // the flag clears and the value is kept, so -5 gives flag 1, value 0, and 1 gives flag 0, value
  // 1.
  if (v >= 2) return fail(ip, Error::limitcheck);
  settings(ip).pdlFlag = v < 0 ? 1 : 0;
  settings(ip).pdlValue = v < 0 ? 0 : uint16_t(v);
  ip.ostack.pop();
  return 0;
}

int op_defaultpdl(Interp& ip, int) {
  if (!ip.ostack.top().writable()) return fail(ip, Error::invalidaccess);
  return 0;
}

int op_setnetwareparams(Interp& ip, int) {
  if (locked(ip) || !operands(ip, "sss")) return 0;
  // The strings are taken bottom to top as the three fields. The first two must be under 48 bytes
  // and contain none of the listed characters, space included; the third must be under 128. Every
  // check passes before any field changes.
  Object s3 = ip.ostack.top(0), s2 = ip.ostack.top(1), s1 = ip.ostack.top(2);
  if (!s1.readable() || !s2.readable() || !s3.readable()) return fail(ip, Error::invalidaccess);
  if (s1.length >= 48 || s2.length >= 48 || s3.length >= 128) return fail(ip, Error::limitcheck);
  constexpr std::string_view kForbidden = "/\\:;,*? ";
  for (const Object& s : {s1, s2})
    if (stringText(ip, s).find_first_of(kForbidden) != std::string_view::npos) return fail(ip, Error::rangecheck);
  auto& f = settings(ip).netware;
  f[0] = stringText(ip, s1);
  f[1] = stringText(ip, s2);
  f[2] = stringText(ip, s3);
  ip.ostack.pop(3);
  return 0;
}

int op_netwareparams(Interp& ip, int) {
  const auto& f = settings(ip).netware;
  // Access and length of all three strings are checked before any is written, so a failure leaves
  // every string untouched.
  for (int i = 0; i < 3; ++i) {
    const Object& s = ip.ostack.top(2 - i);
    if (!s.writable()) return fail(ip, Error::invalidaccess);
    if (s.length < f[size_t(i)].size()) return fail(ip, Error::rangecheck);
  }
  for (int i = 0; i < 3; ++i) fillString(ip, ip.ostack.top(2 - i), f[size_t(i)]);
  return 0;
}

// --- halftone defaults, gamma, capability ------------------------------------------------

int op_setdefaultfrequency(Interp& ip, int) {
  if (locked(ip) || !operands(ip, "n")) return 0;
  double v = ip.ostack.top().number();
  // A frequency outside 1–500 is not an error; the printer's default frequency from the settings
  // is stored instead.
  settings(ip).defaultFrequency = v >= 1.0 && v <= 500.0 ? float(v) : env::printerDefaultFrequency(settings(ip));
  ip.ostack.pop();
  return 0;
}

int op_defaultfrequency(Interp& ip, int) {
  ip.push(ip.realObj(settings(ip).defaultFrequency));
  return 0;
}

int op_setdefaultangle(Interp& ip, int) {
  if (locked(ip) || !operands(ip, "n")) return 0;
  double v = ip.ostack.top().number();
  // An angle outside 0–359 stores 45 instead of raising an error.
  settings(ip).defaultAngle = v >= 0.0 && v <= 359.0 ? float(v) : 45.0f;
  ip.ostack.pop();
  return 0;
}

int op_defaultangle(Interp& ip, int) {
  ip.push(ip.realObj(settings(ip).defaultAngle));
  return 0;
}

int op_setgammaadjust(Interp& ip, int) {
  if (locked(ip) || !operands(ip, "i")) return 0;
  uint16_t v = uint16_t(ip.ostack.top().value);
  // Only values 0–4 of the raw word, cut to 16 bits, are accepted.
  if (v >= 5) return fail(ip, Error::limitcheck);
  settings(ip).gammaAdjust = v;
  ip.ostack.pop();
  return 0;
}

int op_gammaadjust(Interp& ip, int) { return pushInt(ip, settings(ip).gammaAdjust); }
int op_loadgammatables(Interp&, int) { return 0; }

int op_setcapenable(Interp& ip, int) {
  // The operand's raw word is kept cut to 16 bits; op_capenable sign-extends it, so a stored
  // 0xFFFF reads back as -1.
  settings(ip).capEnable = uint16_t(ip.ostack.top().value);
  ip.ostack.pop();
  return 0;
}

int op_capenable(Interp& ip, int) { return pushInt(ip, int16_t(settings(ip).capEnable)); }

// --- margin adjustments -----------------------------------------------------------------

int op_qvmovemargins(Interp& ip, int) {
  // Operands, top first: y, x, type. A delta within ±10 is added to the type's stored adjustment,
  // and any other delta resets it to 0. Adjustment 2.5 with delta 3 gives 5.5; delta 11 gives 0.
  // env::limitMarginAdjustments then applies its limits to the whole table.
  double y = ip.ostack.top(0).number(), x = ip.ostack.top(1).number();
  int32_t type = ip.ostack.top(2).integer();
  if (type < 0 || type >= env::kMarginTableSize) return fail(ip, Error::rangecheck);
  env::Settings& s = settings(ip);
  auto move = [](float& adj, double d) { adj = d >= -10.0 && d <= 10.0 ? float(adj + d) : 0.0f; };
  move(s.marginX[size_t(type)], x);
  move(s.marginY[size_t(type)], y);
  env::limitMarginAdjustments(s);
  ip.ostack.pop(3);
  return 0;
}

int op_qvmargins(Interp& ip, int) {
  // A mark plus 12 x/y pairs makes 25 objects, checked before any push. The type list is fixed,
  // with type 4 repeated three times.
  if (!ip.needOperandRoom(25)) return 0;
  constexpr int kTypes[] = {4, 4, 4, 9, 12, 10, 8, 2, 14, 7, 6, 0};
  ip.ostack.push(makeMark(ip.saveLevel));
  for (int t : kTypes) {
    ip.ostack.push(ip.realObj(settings(ip).marginX[size_t(t)]));
    ip.ostack.push(ip.realObj(settings(ip).marginY[size_t(t)]));
  }
  return 0;
}

// --- paper, status, resolution ------------------------------------------------------------

int op_setpapertray(Interp& ip, int) {
  int32_t v = ip.ostack.top().integer();
  // Values 1–4 map to tray states 0–3, and -2 maps to 4. Any other value gives 4 on model number
  // 11 and 0 otherwise: 3 gives 2, and 7 on model 11 gives 4.
  int state = v >= 1 && v <= 4 ? v - 1 : v == -2 ? 4 : settings(ip).device.modelNumber() == 11 ? 4 : 0;
  settings(ip).device.setTrayState(state);
  ip.ostack.pop();
  return 0;
}

int op_printerstatus(Interp& ip, int) { return pushInt(ip, env::printerStatusCode(settings(ip).device.paperType())); }

int op_pagecoverage(Interp& ip, int) {
  // Coverage is the percentage computed by the device link at the moment of the call.
  ip.push(ip.realObj(float(settings(ip).device.coverage())));
  return 0;
}

int op_currentresolution(Interp& ip, int) {
  auto [x, y] = settings(ip).device.currentResolution();
  return pushPair(ip, x, y);
}

int op_maxresolution(Interp& ip, int) {
  auto [x, y] = settings(ip).device.defaultResolution();
  return pushPair(ip, x, y);
}

int op_currentport(Interp& ip, int) {
  if (!ip.needOperandRoom(1)) return 0;
  // Pushes a new string holding the 25-pin channel name, or nothing if the allocation raised
  // VMerror.
  Object s = newString(ip, "%25pin");
  if (!ip.failed()) ip.ostack.push(s);
  return 0;
}

// --- channel configurations ----------------------------------------------------------------

int op_setchannelconfig(Interp& ip, int) {
  // The dictionary is on top, the channel name below. Unlike the default-record setter, this one
  // does not check the lock. An unknown channel raises undefinedfilename before the dictionary's
  // access is checked.
  Object d = ip.ostack.top(0);
  int channel = channelIndex(ip, ip.ostack.top(1));
  if (channel < 0) return fail(ip, Error::undefinedfilename);
  if (!d.readable()) return fail(ip, Error::invalidaccess);
  setChannel(ip, settings(ip).channels[size_t(channel)], d);
  ip.ostack.pop(2);
  return 0;
}

int op_channelconfig(Interp& ip, int) {
  int channel = channelIndex(ip, ip.ostack.top());
  if (channel < 0) return fail(ip, Error::undefinedfilename);
  // Nine entries hold the seven numbers and two strings of getChannel. The filled dictionary
  // replaces the channel name on the stack.
  Object d = makeDict(ip, 9);
  if (d.type() != kDictType) return fail(ip, Error::VMerror);
  if (!getChannel(ip, settings(ip).channels[size_t(channel)], d)) return 0;
  ip.ostack.top() = d;
  return 0;
}

int op_setdefaultchannelconfig(Interp& ip, int) {
  // Operands, top first: dictionary, channel name, record index. The index is range-checked before
  // the channel name is resolved.
  if (locked(ip) || !operands(ip, "dci")) return 0;
  Object d = ip.ostack.top(0);
  int32_t index = ip.ostack.top(2).integer();
  if (index < 0 || index >= env::kDefaultChannelRecords) return fail(ip, Error::rangecheck);
  int channel = channelIndex(ip, ip.ostack.top(1));
  if (channel < 0) return fail(ip, Error::undefinedfilename);
  if (!d.readable()) return fail(ip, Error::invalidaccess);
  setChannel(ip, settings(ip).defaultChannels[size_t(channel)][size_t(index)], d);
  ip.ostack.pop(3);
  return 0;
}

int op_defaultchannelconfig(Interp& ip, int) {
  Object d = ip.ostack.top(0);
  int32_t index = ip.ostack.top(2).integer();
  if (index < 0 || index >= env::kDefaultChannelRecords) return fail(ip, Error::rangecheck);
  int channel = channelIndex(ip, ip.ostack.top(1));
  if (channel < 0) return fail(ip, Error::undefinedfilename);
  // The caller's dictionary is filled in place, so it must be writable with unlimited access. It
  // is then left alone on the stack in place of the three operands.
  if (!d.writable() || dictAccess(ip, d) != kUnlimited) return fail(ip, Error::invalidaccess);
  if (!getChannel(ip, settings(ip).defaultChannels[size_t(channel)][size_t(index)], d)) return 0;
  ip.ostack.pop(3);
  ip.ostack.push(d);
  return 0;
}

// --- debug switch, printer condition ------------------------------------------------------------

int op_setstatus(Interp& ip, int) {
  // Anything but a readable string that begins with the debug access text is ignored silently and
  // stays on the stack. An empty access text matches nothing. A match sets the debug switch and
  // pops the string.
  if (ip.ostack.empty() || ip.ostack.top().type() != kStringType) return 0;
  const Object s = ip.ostack.top();
  env::Settings& st = settings(ip);
  const std::string& access = st.debugAccess;
  if (access.empty() || !s.readable() || s.length < access.size()) return 0;
  if (stringText(ip, s).substr(0, access.size()) != access) return 0;
  st.debugSwitch = 1;
  ip.ostack.pop();
  return 0;
}

int op_printererror(Interp& ip, int) {
  // Repeated calls report once, because reportCondition ignores an unchanged word.
  reportCondition(ip, kEnginePrintTest);
  return 0;
}

// --- idle fonts --------------------------------------------------------------------------------

int op_setidlefonts(Interp& ip, int) {
  // n counts the objects above the nearest mark. The mark search comes before the lock check, so a
  // missing mark raises unmatchedmark even when the setting is locked.
  int n = -1;
  for (int i = 0; i < ip.ostack.depth; ++i)
    if (ip.ostack.top(i).type() == kMarkType) {
      n = i;
      break;
    }
  if (n < 0) return fail(ip, Error::unmatchedmark);
  if (locked(ip)) return 0;
  if (size_t(n) > env::kIdleFontsMax) return fail(ip, Error::limitcheck);
  std::vector<int32_t> fonts(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {  // from the top down, kept bottom first
    const Object& o = ip.ostack.top(i);
    if (o.type() != kIntType) return fail(ip, Error::typecheck);
    if (o.integer() < 0 || o.integer() > 255) return fail(ip, Error::rangecheck);
    // Reversing the top-first walk keeps stack order, so `mark 5 7 9` gives the list {5, 7, 9}.
    fonts[size_t(n - 1 - i)] = o.integer();
  }
  // The settings change, and the mark and fonts are popped, only if the idle cache accepts the new
  // list.
  if (!setCacheList(ip, fonts)) return 0;
  settings(ip).idleFonts = std::move(fonts);
  ip.ostack.pop(n + 1);
  return 0;
}

int op_idlefonts(Interp& ip, int) {
  const auto& fonts = settings(ip).idleFonts;
  // Pushes a mark and then the list bottom first, so the result of idlefonts can be passed
  // straight back to setidlefonts.
  if (!ip.needOperandRoom(int(fonts.size()) + 1)) return 0;
  ip.ostack.push(makeMark(ip.saveLevel));
  for (int32_t f : fonts) ip.ostack.push(ip.intObj(f));
  return 0;
}

}  // namespace job
