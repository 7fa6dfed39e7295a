// Provisioning a system root: the registry values, the configuration file, the message file,
// the font folder and the program links that an installation leaves. A fresh root is
// provisioned on first use by the same code an unattended setup uses; a root that has its
// registry already is left as it is. Nothing is written outside the root.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ini.h"
#include "platform/registry.h"
#include "platform/root.h"

namespace platform {

inline constexpr std::string_view kInterpreterKey = "HKEY_LOCAL_MACHINE\\Software\\Veltrane\\Dravik 2.0\\QVOX";
inline constexpr std::string_view kDriverKey = "HKEY_LOCAL_MACHINE\\Software\\Veltrane\\Dravik 2.0\\QVH";
inline constexpr std::string_view kMonitorKey = "HKEY_LOCAL_MACHINE\\Software\\Veltrane\\Dravik 2.0\\QV Port Monitor";
inline constexpr std::string_view kDeviceClassKey =
    "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\Class\\QVDravik";
inline constexpr std::string_view kDeviceEnumKey = "HKEY_LOCAL_MACHINE\\Enum\\Root\\QVDravik\\0000";
inline constexpr std::string_view kConfigFileName = "QVDrv.ini";
inline constexpr std::string_view kMessageFileName = "error.msg";
inline constexpr std::string_view kPclFontFileName = "ROMFonts.DL";

// One row of the setup program's font table: a standard PostScript name and the Windows
// TrueType file that stands in for it.
struct StandardFont {
  std::string_view psName;
  std::string_view windowsFile;
};
const std::array<StandardFont, 35>& standardFontTable();

// Path nodes of the path pool for a VM size: 2500 per MiB.
constexpr uint32_t pathNodeCount(uint32_t vm) { return static_cast<uint32_t>(((uint64_t{vm} >> 10) * 2500) >> 10); }
// The largest VM whose node count still fits 16-bit node indices (0xFFFF is "none").
inline constexpr uint32_t kMaxVmForNodeIndices = 27'487'232;  // 26843 KiB: 65534 nodes
static_assert(pathNodeCount(kMaxVmForNodeIndices) <= 65534 && pathNodeCount(kMaxVmForNodeIndices + 1024) > 65534);

// The default resolution and the allowed resolutions of a printer family and model; empty for
// a pair the interpreter refuses.
struct Resolution {
  uint32_t x, y;
};
std::vector<Resolution> modelResolutions(uint32_t pcMajor, uint32_t pcMinor);

// Bytes of the page bitmap for a page type (0..23) at a resolution (stride x rows).
uint32_t pageBitmapBytes(int pageType, Resolution r);

// A frame buffer size that holds every page type at every resolution of the model, and at
// least what the PCL emulation asks for (1224000 bytes), rounded up to 64 KiB.
uint32_t frameBufferSizeFor(uint32_t pcMajor, uint32_t pcMinor);

// The 48-byte "BootConfig" value with one I/O range and one IRQ.
std::vector<uint8_t> bootConfig(uint32_t ioBase, uint32_t irq);

struct ProvisionOptions {
  uint32_t pcMajor = 1;     // family 1: engines on the controller card
  uint32_t pcMinor = 3;     // model 3: 300 x 300, the plainest engine
  uint32_t vm = 24u << 20;  // room for a few TrueType fonts; 60000 path nodes
  uint32_t fbSize = 0;      // 0: frameBufferSizeFor(pcMajor, pcMinor)
  uint32_t debugOutput = 0;
  uint32_t irq = 10;  // the setup program's default hardware settings
  uint32_t ioBase = 0x140;
  std::string modelName = "Unknown";
  std::string installFolder = std::string(kDefaultInstallFolder);  // with a trailing backslash
  std::string portSection = "DravikPort";
  std::string defaultPaper = "letter";
  // Folders searched for the machine's free fonts.
  std::vector<std::filesystem::path> fontDirs = {"/usr/share/fonts/truetype/liberation",
                                                 "/usr/share/fonts/truetype/liberation2",
                                                 "/usr/share/fonts/type1/urw-base35", "/usr/share/fonts/type1/gsfonts"};
  // Folder of the built programs that C:\DRAVIK20\QVOX32.EXE and QVSEND.EXE link to;
  // empty: the folder of the running program.
  std::filesystem::path programDir;
};

struct ProvisionReport {
  bool provisioned = false;        // false: the root had a registry and was left alone
  int truetypeFonts = 0;           // font table rows served by a TrueType file
  int type1Fonts = 0;              // rows served by a converted Type 1 file and an alias
  std::vector<std::string> notes;  // what was missing or skipped
};

// Provisions the root unless ROOT/system.reg exists. Files already present are kept.
bool provisionRoot(const Root& root, const ProvisionOptions& options, ProvisionReport& report, std::string* error);

// What programs call at start: a fresh root (no registry yet) is installed by running the
// setup program's unattended install (`setup --unattended --if-new`), found beside the running
// program or named by QV_SETUP; its output goes to standard error.
bool ensureProvisioned(const Root& root, std::string* error);

// The command line that starts the background host: the registry's "QVOX Command Line"
// (nothing when the value is missing or not a string). A registry that cannot be read at all
// gives the installed program's line, as the interpreter's own values fall back to their
// defaults then; *note tells the user why.
std::optional<std::string> hostCommandLine(const Root& root, std::string* note);

// Pieces the setup program shares.
// The registry values of an installation (interpreter, driver, monitor, device class).
void addInstallationValues(RegistryData& data, const ProvisionOptions& options, uint32_t fbSize);
// The [TrueTypeFonts] section: one key per row whose file is installed: name = fonts folder\file.
void addFontTable(IniDocument& ini, const std::vector<StandardFont>& installed);

}  // namespace platform
