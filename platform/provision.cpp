/*
 * Builds a printer root from nothing. After checking the model and the VM size, provisionRoot
 * creates the Windows, fonts, install, output and run folders and places the machine's free fonts.
 * It then writes the configuration INI and the message file, links the built programs in, and
 * writes the registry values last. For each standard PostScript name a TrueType file is linked or
 * copied under its Windows name; failing that, a Type 1 file is converted to segmented form, cut
 * to the glyph limit and written with an alias. Files already present are kept, so a rerun after a
 * failure fills in only what is missing. ensureProvisioned instead runs the separate setup program
 * as a child.
 */
#include "platform/provision.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "fontfiles/type1_reduce.h"
#include "fontfiles/type1_segments.h"
#include "platform/file_store.h"
#include "platform/font_data.h"
#include "platform/message_catalogue.h"
#include "platform/paths.h"

extern "C" char** environ;

namespace platform {

namespace fs = std::filesystem;

namespace {

// CharStrings entries the interpreter accepts in one font (800 raise limitcheck).
constexpr size_t kMaxType1Glyphs = 799;

// Each row pairs a standard PostScript font name with the Windows file name it gets in the fonts
// folder. kFreeFonts shares this row order.
constexpr std::array<StandardFont, 35> kFontTable{{
    {"Helvetica", "ARIAL.TTF"},
    {"Helvetica-Bold", "ARIALBD.TTF"},
    {"Helvetica-BoldOblique", "ARIALBI.TTF"},
    {"Helvetica-Oblique", "ARIALI.TTF"},
    {"Courier", "COUR.TTF"},
    {"Courier-Bold", "COURBD.TTF"},
    {"Courier-Oblique", "COURI.TTF"},
    {"Courier-BoldOblique", "COURBI.TTF"},
    {"Times-Roman", "TIMES.TTF"},
    {"Times-Bold", "TIMESBD.TTF"},
    {"Times-BoldItalic", "TIMESBI.TTF"},
    {"Times-Italic", "TIMESI.TTF"},
    {"Symbol", "SYMBOL.TTF"},
    {"NewCenturySchlbk-Bold", "SCHLBKB.TTF"},
    {"NewCenturySchlbk-BoldItalic", "SCHLBKBI.TTF"},
    {"NewCenturySchlbk-Italic", "SCHLBKI.TTF"},
    {"NewCenturySchlbk-Roman", "SCHLBK.TTF"},
    {"Palatino-Bold", "ANTQUAB.TTF"},
    {"Palatino-BoldItalic", "ANTQUABI.TTF"},
    {"Palatino-Italic", "ANTQUAI.TTF"},
    {"Palatino-Roman", "ANTQUA.TTF"},
    {"Helvetica-Narrow", "ARIALN.TTF"},
    {"Helvetica-Narrow-Bold", "ARIALNB.TTF"},
    {"Helvetica-Narrow-BoldOblique", "ARIALNBI.TTF"},
    {"Helvetica-Narrow-Oblique", "ARIALNI.TTF"},
    {"AvantGarde-Demi", "GOTHICB.TTF"},
    {"AvantGarde-DemiOblique", "GOTHICBI.TTF"},
    {"AvantGarde-Book", "GOTHIC.TTF"},
    {"AvantGarde-BookOblique", "GOTHICI.TTF"},
    {"Bookman-Light", "BOOKOS.TTF"},
    {"Bookman-LightItalic", "BOOKOSI.TTF"},
    {"Bookman-Demi", "BOOKOSB.TTF"},
    {"Bookman-DemiItalic", "BOOKOSBI.TTF"},
    {"ZapfChancery-MediumItalic", "MTCORSVA.TTF"},
    {"ZapfDingbats", "MTSORTS.TTF"},
}};

// The machine's free fonts for each standard name: a metric-compatible TrueType file, and a
// Type 1 file of the same design for the names that have no TrueType one.
struct FreeFont {
  std::string_view psName;
  std::string_view truetype;  // file name in a font folder, "" when none
  std::string_view type1;     // file name without extension, "" when none
};
// Rows follow kFontTable one for one. A name with both files uses the TrueType one, and falls back
// to Type 1 only when that file is missing or cannot be placed.
constexpr std::array<FreeFont, 35> kFreeFonts{{
    {"Helvetica", "LiberationSans-Regular.ttf", "NimbusSans-Regular"},
    {"Helvetica-Bold", "LiberationSans-Bold.ttf", "NimbusSans-Bold"},
    {"Helvetica-BoldOblique", "LiberationSans-BoldItalic.ttf", "NimbusSans-BoldItalic"},
    {"Helvetica-Oblique", "LiberationSans-Italic.ttf", "NimbusSans-Italic"},
    {"Courier", "LiberationMono-Regular.ttf", "NimbusMonoPS-Regular"},
    {"Courier-Bold", "LiberationMono-Bold.ttf", "NimbusMonoPS-Bold"},
    {"Courier-Oblique", "LiberationMono-Italic.ttf", "NimbusMonoPS-Italic"},
    {"Courier-BoldOblique", "LiberationMono-BoldItalic.ttf", "NimbusMonoPS-BoldItalic"},
    {"Times-Roman", "LiberationSerif-Regular.ttf", "NimbusRoman-Regular"},
    {"Times-Bold", "LiberationSerif-Bold.ttf", "NimbusRoman-Bold"},
    {"Times-BoldItalic", "LiberationSerif-BoldItalic.ttf", "NimbusRoman-BoldItalic"},
    {"Times-Italic", "LiberationSerif-Italic.ttf", "NimbusRoman-Italic"},
    {"Symbol", "", "StandardSymbolsPS"},
    {"NewCenturySchlbk-Bold", "", "C059-Bold"},
    {"NewCenturySchlbk-BoldItalic", "", "C059-BdIta"},
    {"NewCenturySchlbk-Italic", "", "C059-Italic"},
    {"NewCenturySchlbk-Roman", "", "C059-Roman"},
    {"Palatino-Bold", "", "P052-Bold"},
    {"Palatino-BoldItalic", "", "P052-BoldItalic"},
    {"Palatino-Italic", "", "P052-Italic"},
    {"Palatino-Roman", "", "P052-Roman"},
    {"Helvetica-Narrow", "LiberationSansNarrow-Regular.ttf", "NimbusSansNarrow-Regular"},
    {"Helvetica-Narrow-Bold", "LiberationSansNarrow-Bold.ttf", "NimbusSansNarrow-Bold"},
    {"Helvetica-Narrow-BoldOblique", "LiberationSansNarrow-BoldItalic.ttf", "NimbusSansNarrow-BoldOblique"},
    {"Helvetica-Narrow-Oblique", "LiberationSansNarrow-Italic.ttf", "NimbusSansNarrow-Oblique"},
    {"AvantGarde-Demi", "", "URWGothic-Demi"},
    {"AvantGarde-DemiOblique", "", "URWGothic-DemiOblique"},
    {"AvantGarde-Book", "", "URWGothic-Book"},
    {"AvantGarde-BookOblique", "", "URWGothic-BookOblique"},
    {"Bookman-Light", "", "URWBookman-Light"},
    {"Bookman-LightItalic", "", "URWBookman-LightItalic"},
    {"Bookman-Demi", "", "URWBookman-Demi"},
    {"Bookman-DemiItalic", "", "URWBookman-DemiItalic"},
    {"ZapfChancery-MediumItalic", "", "Z003-MediumItalic"},
    {"ZapfDingbats", "", "D050000L"},
}};

constexpr bool freeFontsFollowTable() {
  for (size_t i = 0; i < kFontTable.size(); ++i)
    if (kFreeFonts[i].psName != kFontTable[i].psName) return false;
  return true;
}
// Only the names are compared, so a row moved in one table but not the other stops the build.
static_assert(freeFontsFollowTable(), "free_fonts has one row per font table row, in the same order");

// Imageable width and height in inches of the 24 page types.
constexpr std::array<std::pair<float, float>, 24> imageable{{
    {8.1067f, 10.7867f}, {7.68f, 10.16f},     {7.84f, 11.44f},  {7.52f, 10.85f},     {6.6667f, 9.8133f},
    {8.0f, 10.78f},      {8.1067f, 13.7867f}, {10.583f, 16.5f}, {11.193f, 15.9794f}, {9.8133f, 13.831f},
    {10.7867f, 8.1067f}, {10.16f, 7.68f},     {11.44f, 7.84f},  {10.85f, 7.52f},     {9.8133f, 6.6667f},
    {3.625f, 7.1389f},   {6.7639f, 10.0417f}, {5.25f, 8.25f},   {5.535f, 7.937f},    {16.04f, 22.89f},
    {15.73f, 21.5f},     {14.375f, 10.5f},    {3.8333f, 9.1f},  {4.2323f, 8.563f},
}};

// These bytes are copied into the first 40 bytes of every boot configuration. bootConfig then
// overwrites bytes 20 to 23 and byte 38.
constexpr std::array<uint8_t, 40> kBootConfigTemplate{0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x14, 0x00,
                                                      0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x00,
                                                      0x40, 0x01, 0x47, 0x01, 0x00, 0x00, 0x00, 0x03, 0x10, 0x00,
                                                      0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01, 0x00, 0x0A, 0x00};

// Directories are searched in the given order and the first regular file wins. An error counts as
// not found.
std::optional<fs::path> findIn(const std::vector<fs::path>& dirs, const std::string& name) {
  std::error_code ec;
  for (const auto& dir : dirs)
    if (fs::is_regular_file(dir / name, ec)) return dir / name;
  return std::nullopt;
}

// Writes a file of the root unless it exists; refuses a target outside the root.
bool writeNewFile(const Root& root, const fs::path& file, std::string_view content, ProvisionReport& report,
                  std::string* error) {
  std::error_code ec;
  // Anything already there, a dangling symbolic link included, is left alone and reported as kept,
  // and the call still succeeds.
  if (fs::symlink_status(file, ec).type() != fs::file_type::not_found) {
    report.notes.push_back("kept existing " + file.string());
    return true;
  }
  // Only the parent folder is checked, since the file itself does not exist yet.
  if (!liesInside(root.dir, file.parent_path())) {
    if (error) *error = "refusing to write outside the root: " + file.string();
    return false;
  }
  return replaceFile(file, content, error);
}

bool makeDirs(const Root& root, const fs::path& dir, std::string* error) {
  // An empty path comes from a Windows folder that mapPath refused.
  if (dir.empty()) {
    if (error) *error = "a folder of the installation is no path of the root";
    return false;
  }
  // Checked before creating: the links among the existing folders decide where it would go.
  if (!liesInside(root.dir, dir)) {
    if (error) *error = "refusing to write outside the root: " + dir.string();
    return false;
  }
  std::error_code ec;
  // create_directories also succeeds when the folder already exists.
  fs::create_directories(dir, ec);
  if (ec) {
    if (error) *error = "cannot create " + dir.string() + ": " + ec.message();
    return false;
  }
  return true;
}

// A font of the machine placed in the font folder: a link when possible, else a copy.
bool placeFont(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  // A target already present in any form counts as placed.
  if (fs::symlink_status(target, ec).type() != fs::file_type::not_found) return true;
  fs::create_symlink(source, target, ec);
  if (!ec) return true;
  // The copy is made only when the link cannot be; copy_file returns false on failure.
  return fs::copy_file(source, target, ec);
}

fs::path runningProgramDir() {
  std::error_code ec;
  // The running executable is read from the Linux /proc link. An empty path on failure lets
  // callers skip the links or report the program as missing.
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : exe.parent_path();
}

}  // namespace

const std::array<StandardFont, 35>& standardFontTable() { return kFontTable; }

std::vector<Resolution> modelResolutions(uint32_t pcMajor, uint32_t pcMinor) {
  // Each pair gives the horizontal and vertical resolution. An empty list marks a family and model
  // that provisionRoot refuses.
  if (pcMajor == 2 && (pcMinor == 3 || pcMinor == 5 || pcMinor == 6 || pcMinor == 7)) return {{800, 300}, {300, 300}};
  if (pcMajor != 1) return {};
  switch (pcMinor) {
    case 1: return {{800, 300}, {400, 400}, {300, 300}};
    case 2: return {{800, 300}, {300, 300}};
    case 3: return {{300, 300}};
    case 4: return {{600, 600}, {300, 300}};
    case 5: return {{1200, 600}, {600, 600}, {300, 300}};
    case 9: return {{1000, 400}, {800, 300}, {400, 400}, {300, 300}};
    default: return {};
  }
}

uint32_t pageBitmapBytes(int pageType, Resolution r) {
  // An unknown page type gives 0, which leaves the maximum in frameBufferSizeFor unchanged.
  if (pageType < 0 || pageType >= static_cast<int>(imageable.size())) return 0;
  auto [w, h] = imageable[static_cast<size_t>(pageType)];
  long width = std::lround(w * static_cast<float>(r.x));
  long rows = std::lround(h * static_cast<float>(r.y));
  // The width in bits is rounded to a multiple of 32 by adding 16 and clearing the low five bits,
  // then turned into bytes. For page type 0 at 300 by 300: width 2432, rows 3236, stride (2448 &
  // ~31) / 8 = 304, giving 983,744 bytes.
  long stride = ((width + 16) & ~31L) / 8;
  return static_cast<uint32_t>(stride * rows);
}

uint32_t frameBufferSizeFor(uint32_t pcMajor, uint32_t pcMinor) {
  uint64_t need = 1'224'000;  // the PCL emulation's full page
  // Every resolution of the model is tried with every page type. The largest bitmap sets the need,
  // but never below the PCL page.
  for (Resolution r : modelResolutions(pcMajor, pcMinor))
    for (int t = 0; t < static_cast<int>(imageable.size()); ++t) need = std::max<uint64_t>(need, pageBitmapBytes(t, r));
  // The need is rounded up to a multiple of 64 KiB, so the floor of 1,224,000 becomes 1,245,184
  // (19 × 65,536). For family 1 model 3, page type 19 at 300 by 300 needs 600 × 6867 = 4,120,200
  // bytes, which rounds up to 4,128,768.
  need = (need + 0xFFFF) & ~uint64_t{0xFFFF};
  // The cap is the largest multiple of 64 KiB that fits in 32 bits.
  return static_cast<uint32_t>(std::min<uint64_t>(need, 0xFFFF0000u));
}

std::vector<uint8_t> bootConfig(uint32_t ioBase, uint32_t irq) {
  // Made at its full size first: growing the copy with resize draws a
  // false -Warray-bounds from GCC 12 at -O3.
  std::vector<uint8_t> out(48, 0);
  // Only the 40 template bytes are copied; the last 8 of the 48 stay zero.
  std::copy_n(kBootConfigTemplate.begin(), std::min<size_t>(kBootConfigTemplate.size(), out.size()), out.begin());
  // The port range spans eight addresses, stored low byte first: ioBase 0x340 puts 40 03 47 03
  // into bytes 20 to 23.
  uint32_t end = ioBase + 7;
  out[20] = static_cast<uint8_t>(ioBase);
  out[21] = static_cast<uint8_t>(ioBase >> 8);
  out[22] = static_cast<uint8_t>(end);
  out[23] = static_cast<uint8_t>(end >> 8);
  // Only the low byte of irq is stored.
  out[38] = static_cast<uint8_t>(irq);
  return out;
}

namespace {

void put(RegKeyData& key, std::string_view name, RegType type, std::vector<uint8_t> data) {
  // An existing value whose name regNameEqual matches is overwritten in place, so put never adds a
  // second value of that name.
  for (auto& v : key.values)
    if (regNameEqual(v.name, name)) {
      v.type = type;
      v.data = std::move(data);
      return;
    }
  key.values.push_back(RegValue{std::string(name), type, std::move(data)});
}
void putDword(RegKeyData& key, std::string_view name, uint32_t v) {
  // The value is stored low byte first.
  put(key, name, RegType::dword,
      {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
       static_cast<uint8_t>(v >> 24)});
}
void putString(RegKeyData& key, std::string_view name, std::string_view text) {
  std::vector<uint8_t> data(text.begin(), text.end());
  // A NUL terminator is appended to the text.
  data.push_back(0);
  put(key, name, RegType::string, std::move(data));
}

std::string installedHostCommandLine(std::string_view installFolder) {
  // For "C:\DIR\" this gives "C:\DIR\QVOX32.EXE --host", since windowsJoin trims the trailing
  // backslash.
  return windowsJoin(std::string(installFolder), "QVOX32.EXE") + " --host";
}

}  // namespace

std::optional<std::string> hostCommandLine(const Root& root, std::string* note) {
  Registry reg = Registry::forRoot(root);
  RegKey key;
  const RegResult opened = reg.openKey(kMonitorKey, key);
  // 260 is passed as the limit for the value read.
  if (opened == RegResult::ok) return reg.readString(key, "QVOX Command Line", 260);
  // Only a damaged or unreadable registry falls back to the default install. Any other failure to
  // open the key gives no command line.
  if (opened != RegResult::damaged && opened != RegResult::ioError) return std::nullopt;
  const std::string line = installedHostCommandLine(kDefaultInstallFolder);
  if (note) *note = "the registry cannot be read (" + reg.lastError() + "); the host starts as installed: " + line;
  return line;
}

void addInstallationValues(RegistryData& data, const ProvisionOptions& o, uint32_t fbSize) {
  // fbSize comes as an argument because provisionRoot takes it either from the options or from the
  // model.
  RegKeyData& qvox = data.createKey(kInterpreterKey);
  putDword(qvox, "Debug Output", o.debugOutput);
  putDword(qvox, "VM", o.vm);
  putDword(qvox, "FBSize", fbSize);
  putDword(qvox, "PCMajor", o.pcMajor);
  putDword(qvox, "PCMinor", o.pcMinor);
  RegKeyData& qvh = data.createKey(kDriverKey);
  putDword(qvh, "IRQ", o.irq);
  putDword(qvh, "IOBaseAddr", o.ioBase);
  putString(data.createKey(kMonitorKey), "QVOX Command Line", installedHostCommandLine(o.installFolder));
  RegKeyData& cls = data.createKey(kDeviceClassKey);
  putString(cls, "", "Draviker Controller");
  putString(cls, "Icon", "-4");
  putString(cls, "NoInstallClass", "1");
  putString(cls, "SilentInstall", "1");
  RegKeyData& dev = data.createKey(kDeviceEnumKey);
  // The boot configuration carries the I/O port range and the IRQ given in the options.
  put(dev, "BootConfig", RegType::binary, bootConfig(o.ioBase, o.irq));
  put(dev, "ConfigFlags", RegType::binary, {0, 0, 0, 0});
  putString(dev, "Class", "QVDravik");
  putString(dev, "DeviceDesc", o.modelName);
  putString(dev, "NoSetupUI", "1");
  putString(dev, "Mfg", "Veltrane");
}

void addFontTable(IniDocument& ini, const std::vector<StandardFont>& installed) {
  // Each font that was placed maps its PostScript name to its file in the Windows fonts folder.
  for (const auto& f : installed) ini.set("TrueTypeFonts", f.psName, windowsJoin(kFontsFolder, f.windowsFile));
}

bool provisionRoot(const Root& root, const ProvisionOptions& o, ProvisionReport& report, std::string* error) {
  // The report is reset, so a call that returns early carries no counts or notes from an earlier
  // run.
  report = ProvisionReport{};
  std::error_code ec;
  // The root is created first because the lock file lives inside it.
  fs::create_directories(root.dir, ec);
  if (ec) {
    if (error) *error = "cannot create the root " + root.dir.string() + ": " + ec.message();
    return false;
  }
  // One provisioning at a time; the registry is written last and marks a finished root.
  auto lock = FileLock::acquire(root.dir / ".provision", true, error);
  if (!lock) return false;
  // An existing registry, even a dangling link, means a finished root. The call succeeds with
  // report.provisioned left false.
  if (fs::symlink_status(registryFile(root), ec).type() != fs::file_type::not_found) return true;
  if (modelResolutions(o.pcMajor, o.pcMinor).empty()) {
    if (error)
      *error = "no such printer family and model: " + std::to_string(o.pcMajor) + "." + std::to_string(o.pcMinor);
    return false;
  }
  // VM must be at least 512 KiB and small enough that pathNodeCount stays at or below 65534.
  if (pathNodeCount(o.vm) > 65534 || o.vm < (512u << 10)) {
    if (error) *error = "VM must lie between 512 KiB and " + std::to_string(kMaxVmForNodeIndices) + " bytes";
    return false;
  }

  auto host = [&](std::string_view windows) {
    auto mapped = mapPath(root, windows);
    return mapped ? mapped->path : fs::path();  // an empty path fails the inside-the-root check
  };
  fs::path windows = host(kWindowsFolder), fonts = host(kFontsFolder), install = host(o.installFolder);
  // Each folder is checked to lie inside the root before it is created. The first one refused or
  // failing stops provisioning before any file is written.
  for (const fs::path& dir : {windows, host(kSystemFolder), fonts, install, outputDir(root), runDir(root)})
    if (!makeDirs(root, dir, error)) return false;
  if (!ensureRunDir(root, error)) return false;

  // Fonts: TrueType files under their Windows names; Type 1 files in segmented form with an
  // alias from the standard name to the font's own name.
  IniDocument ini;
  std::string installDir = o.installFolder;
  while (installDir.size() > 3 && installDir.back() == '\\') installDir.pop_back();  // "C:\" keeps its backslash
  // "C:\DIR\" is stored as "C:\DIR", while "C:\" stays as it is.
  ini.set("PrintManager", "DravikDir", installDir);
  ini.set("PrintManager", "orivexport", o.portSection);
  ini.set("PrintManager", "defaultpapersize", o.defaultPaper);
  // These defaults go into the port section that the options name.
  for (auto [key, value] : {std::pair<const char*, const char*>{"stdport", "LPT1"},
                            {"leftmargin", "0"},
                            {"topmargin", "0"},
                            {"quiet", "0"},
                            {"ox_flag", "0"},
                            {"languagelevel", "1"}})
    ini.set(o.portSection, key, value);
  ini.set("Direct", "StdPort", "LPT1");

  std::vector<StandardFont> installed;
  std::vector<std::pair<std::string, std::string>> registryFonts;  // value name, file
  std::vector<std::pair<std::string, std::string>> type1Lines;     // own name, file
  std::vector<std::pair<std::string, std::string>> aliases;        // standard name, own name
  for (size_t i = 0; i < kFontTable.size(); ++i) {
    const FreeFont& free = kFreeFonts[i];
    // A TrueType file found and placed ends this font's turn. A missing file or a failed placement
    // falls through to the Type 1 search below.
    if (!free.truetype.empty()) {
      if (auto source = findIn(o.fontDirs, std::string(free.truetype))) {
        fs::path target = fonts / std::string(kFontTable[i].windowsFile);
        if (placeFont(*source, target)) {
          installed.push_back(kFontTable[i]);
          // The face name read from the file names the registry value; the TrueType file name
          // stands in when none can be read.
          std::string face = readFontName(*source, 4).value_or(std::string(free.truetype));
          registryFonts.emplace_back(face + std::string(kTruetypeSuffix), std::string(kFontTable[i].windowsFile));
          ++report.truetypeFonts;
          continue;
        }
      }
    }
    std::optional<fs::path> source;
    if (!free.type1.empty())
      for (const char* ext : {".t1", ".pfb", ".pfa"})
        if (!source) source = findIn(o.fontDirs, std::string(free.type1) + ext);
    std::string text, segmented, why;
    if (!source) {
      report.notes.push_back("no free font for " + std::string(free.psName));
      continue;
    }
    // The file is read with a 16 MiB cap before conversion. Any failure notes the font and moves
    // on without failing provisioning.
    if (readFile(*source, 16u << 20, text, &why) != ReadStatus::ok || !type1ToSegments(text, segmented, &why)) {
      report.notes.push_back("cannot use " + source->string() + ": " + why);
      continue;
    }
    // The interpreter takes fonts of fewer than 800 glyphs: larger ones are cut down here.
    if (!reduceType1Glyphs(segmented, kMaxType1Glyphs, &why)) {
      report.notes.push_back("cannot use " + source->string() + ": " + why);
      continue;
    }
    makeRoomInFontDict(segmented);
    std::string ownName = type1FontName(text).value_or(std::string(free.type1));
    // The file is named after the Type 1 base name plus .PFB, whatever extension the source had.
    std::string file = std::string(free.type1) + ".PFB";
    // Unlike a missing font, a refused or failed write aborts provisioning.
    if (!writeNewFile(root, fonts / file, segmented, report, error)) return false;
    type1Lines.emplace_back(ownName, windowsJoin(kFontsFolder, file));
    // The font defines itself under its own name; the alias makes the standard name find it.
    if (ownName != free.psName) aliases.emplace_back(std::string(free.psName), ownName);
    ++report.type1Fonts;
  }
  addFontTable(ini, installed);
  // Type 1 entries are numbered font1, font2 and so on in table order. Each is valued "1,<own
  // name>,<Windows path>".
  for (size_t i = 0; i < type1Lines.size(); ++i)
    ini.set("Type1Fonts", "font" + std::to_string(i + 1), "1," + type1Lines[i].first + "," + type1Lines[i].second);
  for (const auto& [alias, name] : aliases) ini.set("PSAlias", alias, name);
  if (installed.empty() && type1Lines.empty())
    report.notes.push_back(
        "no free fonts found (install fonts-liberation and fonts-urw-base35); the font table is empty");

  // The configuration and the message file are kept when present, so an edited file survives a
  // rerun.
  if (!writeNewFile(root, windows / std::string(kConfigFileName), ini.format(), report, error)) return false;
  if (!writeNewFile(root, install / std::string(kMessageFileName), formatMessageFile(), report, error)) return false;

  // The installed programs are links to the built ones. The interpreter's
  // link is always made (the registry's command line names it, and it is
  // built with the tools that provision); the others only once they exist,
  // so that the folder shows no program that is not there.
  fs::path programs = o.programDir.empty() ? runningProgramDir() : o.programDir;
  // When neither the option nor /proc gives a program folder, all program and font links are
  // skipped.
  if (!programs.empty()) {
    for (auto [windowsName, hostName] :
         {std::pair<const char*, const char*>{"QVOX32.EXE", "qvox32"}, {"QVSEND.EXE", "qvsend"}}) {
      fs::path link = install / windowsName;
      if (std::string_view(windowsName) != "QVOX32.EXE" && !fs::exists(programs / hostName, ec)) continue;
      // An existing link is kept, and a failure to link is only noted.
      if (fs::symlink_status(link, ec).type() == fs::file_type::not_found)
        fs::create_symlink(programs / hostName, link, ec);
      if (ec) report.notes.push_back("cannot link " + link.string() + ": " + ec.message());
    }
    // The PCL emulation's internal fonts, made by the build beside the programs.
    fs::path fontFile = install / std::string(kPclFontFileName);
    if (fs::symlink_status(fontFile, ec).type() == fs::file_type::not_found) {
      if (!fs::exists(programs / std::string(kPclFontFileName), ec))
        report.notes.push_back("no " + std::string(kPclFontFileName) +
                               " beside the programs: PCL jobs print without internal fonts");
      // The link is made even when the built file is missing, which leaves a dangling link
      // alongside the note.
      fs::create_symlink(programs / std::string(kPclFontFileName), fontFile, ec);
      if (ec) report.notes.push_back("cannot link " + fontFile.string() + ": " + ec.message());
    }
  }

  Registry registry = Registry::forRoot(root);
  // A zero fbSize in the options means the size is derived from the model.
  uint32_t fb = o.fbSize ? o.fbSize : frameBufferSizeFor(o.pcMajor, o.pcMinor);
  // The installation values and the TrueType font values are written in one apply call, after
  // every file. A root whose provisioning failed earlier therefore has no registry, and the next
  // call starts over.
  RegResult r = registry.apply([&](RegistryData& data) {
    addInstallationValues(data, o, fb);
    RegKeyData& fontsKey = data.createKey(kInstalledFontsKey);
    for (const auto& [name, file] : registryFonts) putString(fontsKey, name, file);
  });
  if (r != RegResult::ok) {
    if (error) *error = registry.lastError();
    return false;
  }
  // provisioned is set only here, by the call that wrote the registry.
  report.provisioned = true;
  return true;
}

// A fresh root is installed by the setup program's unattended install, so that there is one
// way to install. The program runs as a child (the interpreter links none of it), with its
// output on this program's standard error: standard output may be a job's.
bool ensureProvisioned(const Root& root, std::string* error) {
  std::error_code ec;
  // fs::exists follows links, so a dangling registry link does not count here, unlike in
  // provisionRoot.
  if (fs::exists(registryFile(root), ec)) return true;
  fs::path program;
  // A non-empty QV_SETUP overrides the setup program beside the running one.
  if (const char* s = std::getenv("QV_SETUP"); s && *s)
    program = s;
  else
    program = runningProgramDir() / "setup";
  if (::access(program.c_str(), X_OK) != 0) {
    if (error)
      *error = "the setup program " + program.string() + " is missing (build the target setup, or name it in QV_SETUP)";
    return false;
  }
  const std::string rootArg = "--root=" + root.dir.string();
  std::vector<std::string> args{program.string(), rootArg, "--unattended", "--if-new", "--quiet"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptor 1 of the child becomes a copy of descriptor 2, and its own standard error is
  // inherited as it is.
  posix_spawn_file_actions_adddup2(&actions, 2, 1);
  pid_t pid = -1;
  // The child inherits this process's environment unchanged.
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    if (error) *error = "cannot start " + program.string() + ": " + std::strerror(rc);
    return false;
  }
  int status = 0;
  // The wait is retried after a signal interrupts it. Any other failure gives up without knowing
  // the result.
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) {
      if (error) *error = "lost the setup program: " + std::string(std::strerror(errno));
      return false;
    }
  // A child killed by a signal counts as failed, just like a non-zero exit.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    if (error) *error = "the unattended setup failed (" + program.string() + " " + rootArg + " --unattended)";
    return false;
  }
  return true;
}

}  // namespace platform
