// The configuration: "QVDrv.ini" in the Windows folder, read once at
// start-up in three passes, and the interpreter's registry values.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/exitserver_password.h"
#include "platform/root.h"

namespace env {

class Messages;

inline constexpr size_t kConfigBufferSize = 65536;
inline constexpr size_t kConfigReadPiece = 61439;
inline constexpr size_t kIniLineMax = 255;

// One line of a font section, kept for the font table builder.
struct FontLine {
  std::string section;  // "truetypefonts", "type1fonts" or "psalias" as spelled in the file
  std::string key;      // the key as the reader split it
  std::string value;    // the rest of the line after the key's separator
};

// Settings filled from the file; zero or empty until set.
// The bits of the configuration's debug flags: each switches on one group of
// reports on the debug console.
enum DebugFlag : int32_t {
  kDebugEngineCommands = 2,  // each command to the engine and its response
  kDebugPaperAndStatus = 8,  // paper selection, tray feeds and the printer's status registers
  kDebugPageGeometry = 16,   // page and paper dimensions, resolutions, the printer model
  kDebugFrameBuffer = 32,    // frame-buffer locks and the pages handed to the printer
};

struct Config {
  std::string portSection;                // orivexport, at most 31 characters
  std::string installFolder;              // DravikDir, at most 127
  int defaultPaperSize = 0;               // page type
  int stdPort = 0;                        // 0, 1 or 2 (family 2 only)
  int32_t leftMargin = 0, topMargin = 0;  // 1/1200 inch
  int32_t forceXRes = 0, forceYRes = 0;
  int32_t debugOx = 0;
  int32_t quiet = 0;
  int32_t laserPower = 0, thickPaper = 0, delayPclInit = 0;  // stored only
  int32_t oxFlag = 0;                                        // debug flags (DebugFlag bits), read as hexadecimal
  int32_t oxKluge = 0;
  int32_t dkterntd = 0;        // stored doubled with an odd-parity bit
  std::string dumpFileName;    // at most 63
  std::string faxNumber;       // at most 47
  std::string faxTo, faxFrom;  // at most 31
  std::string readyString;     // at most 255
  // dictbrackets: "<<" and ">>" scan as executable names, so that a document
  // whose Level 2 code sits behind a languagelevel test gets past it (on
  // unless the file says 0).
  int32_t dictBrackets = 1;
  // languagelevel: 1 runs the Level 1 language exactly, 2 the Level 2
  // language (anything else is taken as 1).
  int32_t languageLevel = 1;

  // Containment of jobs: more folders jobs may read by host path
  // ([fileaccess]), and the limits of one job ([joblimits]; unset: the
  // built-in defaults of core/limits.h, 0: no limit).
  std::vector<std::string> fileFolders;
  std::optional<uint32_t> jobSeconds, jobPages, jobOutputBytes;
  // [joblimits] memory=: megabytes of VM a job may use at language level 2
  // (object memory reserved up to it, VMerror past it).
  std::optional<uint32_t> jobMemoryMB;

  int fontCapacity = 0;              // "fontN=" lines of the two font sections
  std::vector<FontLine> fontLines;   // truetypefonts and type1fonts, second pass
  std::vector<FontLine> aliasLines;  // psalias, third pass
};

struct ConfigOptions {
  int printerFamily = 1;  // stdport is read for family 2 only
  // The wait before the second attempt to read the file (5 s).
  std::function<void()> retryWait;
};

// Reads "C:\WINDOWS\QVDrv.ini" of the root into the settings. A missing
// or empty file leaves every setting at its default.
void readConfiguration(Config& cfg, const platform::Root& root, Messages& msgs, const ConfigOptions& options);
// The three passes over the file's text (at most kConfigBufferSize bytes are used).
void parseConfiguration(Config& cfg, std::string_view text, Messages& msgs, const ConfigOptions& options);

// The stored form of a dkterntd value: limited to 0..63, doubled, plus the
// bit that makes the count of one bits odd.
int32_t dkterntdStored(int32_t value);

// The interpreter's values under HKLM "Software\Veltrane\Dravik 2.0\QVOX".
struct HostValues {
  bool debugOutput = false;
  std::optional<uint32_t> vm, fbSize, pcMajor, pcMinor;
  // The access string of setstatus: the value "Debug Access" when present
  // (an empty value disables the debug switch), else the built-in default.
  std::string debugAccess;
  std::string error;     // why the registry could not be read
  bool damaged = false;  // system.reg exists but cannot be parsed (error says where)
  // "Exitserver Password": the root's exitserver password, as a digest.
  std::optional<platform::PasswordDigest> exitserverPassword;
};
inline constexpr std::string_view kDefaultDebugAccess = "bLuEmOoN~sTaRfIsH";
inline constexpr std::string_view kDebugAccessValue = "Debug Access";

HostValues readHostValues(const platform::Root& root);

// A registry value the program could not read and the default it uses instead.
struct RegistryFallback {
  std::string_view name;
  std::string value;  // empty: no default, the program cannot go on without it
};
// Tells, on standard error and in the message log, that system.reg is
// damaged or lacks values, and which values fell back to their defaults.
// Nothing when the list is empty and the file is sound.
void warnRegistryFallbacks(const platform::Root& root, const HostValues& values,
                           const std::vector<RegistryFallback>& fallbacks);

// The memory of a level-2 job: by default, and at most (32-bit addresses).
inline constexpr uint32_t kDefaultJobMemoryMB = 128;
inline constexpr uint32_t kMaxJobMemoryMB = 2000;

// The VM sizes the interpreter accepts: enough for its start-up tables,
// few enough path nodes for 16-bit node indices.
inline constexpr uint32_t kMinVM = 1u << 20;
bool vmSizeAccepted(uint32_t vm);

}  // namespace env
