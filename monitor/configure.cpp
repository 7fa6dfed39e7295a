/*
 * Reads the interpreter's memory size (registry value "VM", in bytes) and, when "PCMajor" is 2,
 * the parallel port from the INI file, then runs a text version of the dialog that lets both be
 * changed. nextAnswer feeds every prompt: scripted answers in p.answers are used up in order
 * before the terminal is read, and a missing answer means cancel. An accepted size is stored as
 * kilobytes times 1024; the port is written only for a parallel printer, after the size.
 * Cancelling returns true and writes nothing.
 */
#include "monitor/configure.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "monitor/monitor_state.h"
#include "platform/ascii.h"
#include "platform/ini.h"
#include "platform/provision.h"
#include "platform/registry.h"

namespace monitor {

namespace {

namespace api = platform::monitor_api;

constexpr const char* kIniFile = "QVDRV.INI";
constexpr uint32_t kMinimumKb = 512;

// The next answer: a scripted one, else a line from the terminal; nullopt: none (cancel).
std::optional<std::string> nextAnswer(api::DialogParent& p, size_t& taken, const std::string& prompt,
                                      bool* scripted = nullptr) {
  if (p.out) std::fprintf(p.out, "%s", prompt.c_str());
  // Set before the answer is taken, so it tells whether this answer came from the script.
  if (scripted) *scripted = taken < p.answers.size();
  if (taken < p.answers.size()) {
    const std::string& a = p.answers[taken++];
    if (p.out) std::fprintf(p.out, "%s\n", a.c_str());
    return a;
  }
  // With the script used up and no terminal to read, the prompt is answered by echoing "cancel",
  // and the caller treats it as one.
  if (!p.interactive || !p.in) {
    if (p.out) std::fprintf(p.out, "cancel\n");
    return std::nullopt;
  }
  if (p.out) std::fflush(p.out);
  std::string line;
  // Characters past 256 are read but dropped, so the rest of a long line does not become the next
  // answer.
  for (int c; (c = std::fgetc(p.in)) != EOF && c != '\n';)
    if (line.size() < 256) line += static_cast<char>(c);
  // End of input with nothing typed is a cancel; a last line that has no newline is still
  // returned.
  if (std::feof(p.in) && line.empty()) return std::nullopt;
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.front()))) line.erase(0, 1);
  return line;
}

// The field read as an unsigned number, as the dialog's OK reads it.
std::optional<uint32_t> fieldNumber(const std::string& text) {
  // Ten digits can still be more than 32 bits, such as "9999999999", which the check below
  // rejects.
  if (text.empty() || text.size() > 10) return std::nullopt;
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
  const unsigned long long v = std::strtoull(text.c_str(), nullptr, 10);
  if (v > 0xFFFFFFFFull) return std::nullopt;
  return static_cast<uint32_t>(v);
}

// The parallel port number (1..3) of "StdPort": a value of 1 to 13 characters whose fourth
// character is a digit gives that digit; anything else 1.
int readLptPort(Monitor& m) {
  platform::Profile profile(m.root);
  platform::IniDocument doc;
  if (!profile.load(kIniFile, doc)) {
    showBox("GetOstrelLPTPort: cannot read from INI file.");
    return 1;
  }
  const std::string value = profile.getString(kIniFile, "Direct", "StdPort", "LPT1");
  // For example "LPT2" gives 2, while "COM1" (a letter in fourth place) or "LPT" (too short) gives
  // 1.
  if (value.size() >= 4 && value.size() <= 13 && std::isdigit(static_cast<unsigned char>(value[3])))
    return value[3] - '0';
  return 1;
}

// Dialog 102, "Select LPT": returns the chosen port, or the current one when cancelled.
int selectLpt(api::DialogParent& p, size_t& taken, int current) {
  int selected = current;
  if (p.out) std::fprintf(p.out, "Select LPT\n Choose an LPT \n");
  // The round limit ends a run of answers that never says ok or cancel, and the port is then left
  // as it was.
  for (int round = 0; round < 1000; ++round) {
    std::string choices;
    for (int i = 1; i <= 3; ++i)
      choices += std::string(i == selected ? "(*)" : "( )") + " LPT" + std::to_string(i) + "  ";
    auto a = nextAnswer(p, taken, choices + "[1, 2, 3, ok, cancel]: ");
    if (!a || platform::equalsIgnoringCase(*a, "cancel")) return current;
    // An empty line means OK, as pressing Enter in the dialog.
    if (a->empty() || platform::equalsIgnoringCase(*a, "ok")) return selected;
    if (*a == "1" || *a == "2" || *a == "3" || platform::equalsIgnoringCase(*a, "lpt1") ||
        platform::equalsIgnoringCase(*a, "lpt2") || platform::equalsIgnoringCase(*a, "lpt3"))
      selected = a->back() - '0';
  }
  return current;
}

}  // namespace

bool configurePort(const char* /*portName*/, api::DialogParent* parent) {
  Monitor& m = state();
  api::DialogParent none;
  api::DialogParent& p = parent ? *parent : none;
  // Without a parent nothing is printed.
  if (!parent) none.out = nullptr;

  platform::Registry reg = platform::Registry::forRoot(m.root);
  platform::RegKey key;
  platform::RegType type = platform::RegType::none;
  uint8_t data[4];
  uint32_t size = sizeof data;
  // Only a 4-byte value is accepted; any other size is reported as unreadable.
  if (reg.openKey(platform::kInterpreterKey, key) != platform::RegResult::ok ||
      reg.queryValue(key, "VM", &type, data, &size) != platform::RegResult::ok || size != 4) {
    showBox("ConfigurePort: Cannot read registry data.");
    setLastError(api::ERROR_INVALID_FUNCTION);
    return false;
  }
  // The bytes are read low byte first: 00 00 10 00 gives 1048576 bytes, shown as 1024 KB below.
  const uint32_t vm = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;

  bool parallel = false;
  // A missing "PCMajor" is reported but not fatal: the printer is then treated as not parallel.
  if (auto major = reg.readDword(key, "PCMajor"))
    parallel = *major == 2;
  else
    showBox("IsPrinterOstrel: Cannot read registry data.");
  int lpt = parallel ? readLptPort(m) : 1;

  // Dialog 101.
  if (p.out) {
    std::fprintf(p.out,
                 "Dravik 2.0 Port Configuration\n"
                 "Please, specify the amount of system memory (in kilobytes) that Dravik 2.0 will use to process "
                 "your print jobs.\n"
                 "Note: Setting this value to less than 1024 or more than 1/4 of your memory (RAM) size may "
                 "considerably slow down printing on your system.\n");
  }
  std::string field = std::to_string(vm / 1024);
  const std::string buttons = parallel ? "[number, ok, cancel, lpt]" : "[number, ok, cancel]";
  size_t taken = 0;
  std::optional<uint32_t> chosen;
  for (int round = 0; round < 1000 && !chosen; ++round) {
    bool scripted = false;
    auto a = nextAnswer(p, taken, "Dravik 2.0 Buffer Size (>= 512 KB): " + field + " " + buttons + ": ", &scripted);
    // A cancel succeeds and changes nothing, not even a port chosen before it.
    if (!a || platform::equalsIgnoringCase(*a, "cancel")) return true;  // the dialog was cancelled: nothing changes
    if (parallel && (platform::equalsIgnoringCase(*a, "lpt") || platform::equalsIgnoringCase(*a, "select lpt"))) {
      lpt = selectLpt(p, taken, lpt);
      continue;
    }
    const bool pressOk = a->empty() || platform::equalsIgnoringCase(*a, "ok");
    if (!pressOk) {
      // A scripted number only fills the field, and a later "ok" checks it; a number typed at the
      // terminal is checked at once.
      field = *a;
      // At the terminal, a number typed on its own line is taken with OK.
      if (scripted) continue;
    }
    auto v = fieldNumber(field);
    if (!v || *v == 0)
      showBox("The number you have specified is invalid.");
    else if (*v < kMinimumKb)
      showBox("You must enter a value greater than or equal to 512.");
    else if (uint64_t{*v} * 1024 > 0xFFFFFFFFull)
      showBox("The number you have specified is invalid.");
    else
      chosen = *v;
  }
  // Reached when the rounds ran out with no valid value; this also counts as a cancel.
  if (!chosen) return true;

  platform::RegKey writeKey;
  if (reg.createKey(platform::kInterpreterKey, writeKey) != platform::RegResult::ok ||
      reg.setDword(writeKey, "VM", *chosen * 1024) != platform::RegResult::ok) {
    showBox("ConfigurePort: Cannot write to registry.");
    setLastError(api::ERROR_INVALID_FUNCTION);
    return false;
  }
  // The size is already written here, so a failure to write the port leaves the new size in place.
  if (parallel) {
    platform::Profile profile(m.root);
    if (!profile.writeString(kIniFile, "Direct", "StdPort", "LPT" + std::to_string(lpt))) {
      showBox("ConfigurePort: Cannot write data to INI file.");
      setLastError(api::ERROR_INVALID_FUNCTION);
      return false;
    }
  }
  return true;
}

}  // namespace monitor
