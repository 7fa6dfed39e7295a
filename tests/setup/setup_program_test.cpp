// The setup program end to end: unattended installs compared value by value with what the
// driver, the port monitor and the interpreter read; a second install over a first; quitting
// at every dialog; the first start of a program on a fresh root.
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "machine/machine.h"
#include "platform/ini.h"
#include "platform/paths.h"
#include "platform/progman.h"
#include "platform/provision.h"
#include "platform/registry.h"
#include "tests/platform/test_root.h"

namespace fs = std::filesystem;
using namespace platform;
using platform_test::TempRoot;

namespace {

// Runs setup on the root with the options, feeding `input` to its standard input.
int runSetup(const TempRoot& t, const std::string& options, const std::string& input = "", std::string* out = nullptr) {
  // The input file lies in the base folder outside the root, so it never appears in a snapshot of
  // the root.
  const fs::path in = t.base() / "input.txt";
  std::ofstream(in) << input;
  int status = -1;
  // Standard error is merged into the captured text, so error messages can be searched in out. The
  // status stays -1 if setup did not exit normally.
  std::string text = platform_test::runCapture(platform_test::quoted(platform_test::binProgram("setup")) + " --root " +
                                                   platform_test::quoted(t.dir()) + " " + options + " < " +
                                                   platform_test::quoted(in) + " 2>&1",
                                               &status);
  if (out) *out = text;
  return status;
}

// Every file of the root (lock files aside) with its content; links by their target.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  // A root not created yet gives an empty map, which equals the map of a root where setup wrote
  // nothing.
  if (!fs::exists(dir, ec)) return files;
  for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const fs::path p = it->path();
    // Lock files are skipped, so a lock left behind by a run does not count as a change.
    if (p.extension() == ".lock") continue;
    const std::string rel = fs::relative(p, dir).string();
    // The link test comes first because is_regular_file follows links. A changed target therefore
    // shows as a change even when the target file does not exist.
    if (fs::is_symlink(p))
      files[rel] = "-> " + fs::read_symlink(p).string();
    else if (fs::is_regular_file(p)) {
      std::ifstream f(p, std::ios::binary);
      std::stringstream ss;
      ss << f.rdbuf();
      files[rel] = ss.str();
    } else
      files[rel] = "(dir)";
  }
  return files;
}

void writeMachineModel(const TempRoot& t, const std::string& text) {
  fs::create_directories(t.dir());
  // The root folder is made first because it does not exist before setup has run.
  std::ofstream(t.dir() / "machine.ini") << text;
}

// Marker strings, and 0xDEADBEEF in regDword, stand for a missing key or value, so a failed lookup
// shows in the failing expectation rather than matching an empty value.
std::string regString(Registry& reg, std::string_view key, std::string_view name) {
  RegKey k;
  if (reg.openKey(key, k) != RegResult::ok) return "(no key)";
  return reg.readString(k, name, 4096).value_or("(missing)");
}

std::vector<uint8_t> regBinary(Registry& reg, std::string_view key, std::string_view name) {
  RegKey k;
  RegValue v;
  // A missing key or value gives an empty vector. A value of another type is reported by the
  // expectation, but its data is still returned.
  if (reg.openKey(key, k) != RegResult::ok || reg.readValue(k, name, v) != RegResult::ok) return {};
  EXPECT_EQ(v.type, RegType::binary) << name;
  return v.data;
}

uint32_t regDword(Registry& reg, std::string_view key, std::string_view name) {
  RegKey k;
  if (reg.openKey(key, k) != RegResult::ok) return 0xDEADBEEF;
  return reg.readDword(k, name).value_or(0xDEADBEEF);
}

// A file of the installation is there (a program's link counts before the program is built).
bool placed(const TempRoot& t, const std::string& windows) {
  std::error_code ec;
  // symlink_status does not follow the link, so a link whose target program is not built yet still
  // counts as placed.
  return fs::symlink_status(mapPath(t.root(), windows)->path, ec).type() != fs::file_type::not_found;
}

const char* const kClassKey = "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\Class\\QVDravik";
const char* const kEnumKey = "HKEY_LOCAL_MACHINE\\Enum\\Root\\QVDravik\\0000";
const char* const kQvhKey = "HKEY_LOCAL_MACHINE\\Software\\Veltrane\\Dravik 2.0\\QVH";
const char* const kMonitorKeyName = "HKEY_LOCAL_MACHINE\\Software\\Veltrane\\Dravik 2.0\\QV Port Monitor";

// The values of an install with this hardware and folder, as the lists of the installation give them.
void expectInstallation(const TempRoot& t, const std::string& model, uint32_t irq, uint32_t ioBase,
                        const std::string& folder) {
  Registry reg = Registry::forRoot(t.root());
  const std::pair<const char*, const char*> classValues[] = {
      {"", "Draviker Controller"}, {"Icon", "-4"}, {"NoInstallClass", "1"}, {"SilentInstall", "1"}};
  for (auto [name, value] : classValues) EXPECT_EQ(regString(reg, kClassKey, name), value) << name;
  const std::pair<const char*, std::string> enumValues[] = {
      {"Class", "QVDravik"}, {"DeviceDesc", model}, {"NoSetupUI", "1"}, {"Mfg", "Veltrane"}};
  for (const auto& [name, value] : enumValues) EXPECT_EQ(regString(reg, kEnumKey, name), value) << name;
  std::vector<uint8_t> boot = {0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x14, 0x00, 0x00, 0x00, 0x02, 0x00,
                               0x00, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x40, 0x01, 0x47, 0x01, 0x00, 0x00, 0x00, 0x03,
                               0x10, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01, 0x00, 0x0A, 0x00};
  boot.resize(48, 0);
  // Only the range start, the range end at ioBase + 7 and the IRQ byte vary; the 40 listed bytes
  // are padded with zeros to 48. For ioBase 0x140, bytes 20 and 21 become 40 01, and bytes 22 and
  // 23 become 47 01, little end first.
  boot[20] = uint8_t(ioBase), boot[21] = uint8_t(ioBase >> 8);
  boot[22] = uint8_t(ioBase + 7), boot[23] = uint8_t((ioBase + 7) >> 8);
  boot[38] = uint8_t(irq);
  EXPECT_EQ(regBinary(reg, kEnumKey, "BootConfig"), boot);
  EXPECT_EQ(regBinary(reg, kEnumKey, "ConfigFlags"), std::vector<uint8_t>(4, 0));
  EXPECT_EQ(regDword(reg, kQvhKey, "IRQ"), irq);
  EXPECT_EQ(regDword(reg, kQvhKey, "IOBaseAddr"), ioBase);
  // The folder already ends in a backslash, so the program name follows it directly.
  EXPECT_EQ(regString(reg, kMonitorKeyName, "QVOX Command Line"), folder + "QVOX32.EXE --host");

  Profile ini(t.root());
  EXPECT_EQ(ini.getString("QVDrv.INI", "PrintManager", "DravikDir"), folder.substr(0, folder.size() - 1));
  IniDocument doc;
  ASSERT_TRUE(ini.load("QVDrv.INI", doc));
  // Each TrueType entry present must name the table's file in C:\WINDOWS\FONTS, and that file must
  // exist in the root.
  for (const auto& row : standardFontTable()) {
    auto v = doc.get("TrueTypeFonts", row.psName);
    if (!v) continue;  // served by a Type 1 file where no TrueType file is installed
    EXPECT_EQ(*v, "C:\\WINDOWS\\FONTS\\" + std::string(row.windowsFile));
    EXPECT_TRUE(mapPath(t.root(), *v)->exists) << *v;
  }

  // Exactly one shown group is expected, holding these two items in this order.
  auto groups = listProgramGroups(t.root(), nullptr);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].name, "Dravik 2.0");
  EXPECT_TRUE(groups[0].shown);
  const std::vector<std::pair<std::string, std::string>> items = {{"QV File Printer", folder + "QVSEND.EXE"},
                                                                  {"Dravik 2.0 Release Notes", folder + "README.DOC"}};
  EXPECT_EQ(groups[0].items, items);
  for (const char* file : {"QVOX32.EXE", "QVSEND.EXE", "README.DOC", "error.msg"})
    EXPECT_TRUE(placed(t, folder + file)) << folder << file;
}

}  // namespace

TEST(SetupProgram, UnattendedInstallOnAnEmptyRoot) {
  TempRoot t;
  std::string out;
  ASSERT_EQ(runSetup(t, "--unattended"), 0);
  // The default machine: the card at 0x140 with IRQ 10 answers as an Ostrel Kite.
  expectInstallation(t, "Ostrel Kite", 10, 0x140, "C:\\DRAVIK20\\");
  // The values the installation script gives the interpreter.
  Registry reg = Registry::forRoot(t.root());
  EXPECT_EQ(regDword(reg, kInterpreterKey, "PCMajor"), 1u);
  EXPECT_EQ(regDword(reg, kInterpreterKey, "PCMinor"), 3u);
  // Without --restart, an unattended run leaves no restart marker.
  EXPECT_FALSE(fs::exists(t.dir() / "run" / "restart"));
}

TEST(SetupProgram, AnswersOnTheCommandLine) {
  struct Case {
    const char* what;
    std::string machine;  // machine.ini, "" for the default
    std::string options;
    int status;
    std::string model;
    uint32_t irq, ioBase;
    std::string folder;
    std::string says;  // part of the output
  } cases[] = {
      {"fields given", "", "--irq 13 --io-base 280 --product-name 'My Kite' --dest 'D:\\QV\\Print'", 0, "My Kite", 13,
       0x280, "D:\\QV\\Print\\", "[Dravik 2.0 Setup Message]"},
      {"card at 0x240", "[Card]\nIOBase=0x240\nIRQ=15\nProductCode=0x200A\n", "", 0, "Dravik Tern", 15, 0x240,
       "C:\\DRAVIK20\\", "Printer: Dravik Tern"},
      {"nothing found: defaults", "[Card]\nIOBase=none\n", "", 0, "Unknown", 10, 0x140, "C:\\DRAVIK20\\",
       "unable to determine the type of your hardware"},
      {"parallel printer: defaults", "[Card]\nIOBase=none\n[Parallel]\nPrinter=0x378\nPrinterCode=0x0006\n", "", 0,
       "Unknown", 10, 0x140, "C:\\DRAVIK20\\", "does not support your hardware"},
      {"unknown hardware, quit", "[Card]\nIOBase=none\n", "--unknown-hardware quit", 3, "", 0, 0, "",
       "nothing was installed"},
      {"I/O base 100 refused", "", "--io-base 100", 1, "", 0, 0, "", "Possible I/O values are 140, 180, 240, and 280."},
      {"IRQ 9 refused", "", "--irq 9", 1, "", 0, 0, "", "Possible IRQ values are in the range 10 to 15."},
      {"card IRQ not found", "[Card]\nIRQ=5\n", "", 1, "", 0, 0, "", "Error: invalid IRQ"},
      {"invalid folder", "", "--dest 'C:\\a|b'", 1, "", 0, 0, "", "not a valid destination folder"},
      {"name too long", "", "--product-name " + std::string(48, 'n'), 1, "", 0, 0, "", "Buffer Overflow"},
  };
  // On success every installed value is checked. On failure the snapshot must equal the one taken
  // before, so a refused run writes nothing. Unrecognized hardware still installs the defaults
  // unless the run is told to quit, which gives status 3.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempRoot t;
    if (!c.machine.empty()) writeMachineModel(t, c.machine);
    const auto before = snapshot(t.dir());
    std::string out;
    EXPECT_EQ(runSetup(t, "--unattended " + c.options, "", &out), c.status) << out;
    EXPECT_NE(out.find(c.says), std::string::npos) << out;
    if (c.status == 0)
      expectInstallation(t, c.model, c.irq, c.ioBase, c.folder);
    else
      EXPECT_EQ(snapshot(t.dir()), before);
  }
}

TEST(SetupProgram, CommandLine) {
  struct Case {
    const char* args;
    int status;
    const char* output;  // a part of what the program writes
  } cases[] = {
      {"--help", 0, "usage: setup"},
      {"-h", 0, "usage: setup"},
      {"--version", 0, "setup (Dravik 2.0) 1.0"},
      {"--unattended --bogus", 2, "setup: unknown option --bogus"},
      {"--unattended -x", 2, "setup: unknown option -x"},
      {"--unattended --irq", 2, "setup: --irq needs a value"},
      {"--unattended stray", 2, "setup: unexpected argument stray"},
      {"--unattended --restart maybe", 2, "--restart takes yes or no"},
      {"--unattended --unknown-hardware x", 2, "--unknown-hardware takes continue or quit"},
      {"--unattended --model 13", 2, "--model takes MAJOR.MINOR"},
      {"--unattended --debug-output x", 2, "--debug-output takes a number"},
      {"--quiet", 2, "--quiet needs --unattended"},
      {"--unattended --quiet --irq=11 --io-base=180", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    TempRoot t;
    std::string out;
    EXPECT_EQ(runSetup(t, c.args, "", &out), c.status) << out;
    EXPECT_NE(out.find(c.output), std::string::npos) << out;
    std::error_code ec;
    // Only a successful case that expects no output text installs anything. Help, version and
    // option errors must leave no registry file.
    EXPECT_EQ(fs::exists(registryFile(t.root()), ec), c.status == 0 && *c.output == 0);
  }
}

TEST(SetupProgram, SecondInstallOverAFirst) {
  TempRoot t;
  ASSERT_EQ(runSetup(t, "--unattended"), 0);
  Profile ini(t.root());
  // A value that setup does not write, set between the two installs, must survive the second.
  ASSERT_TRUE(ini.writeString("QVDrv.ini", "PrintManager", "defaultpapersize", "a4"));
  ASSERT_EQ(runSetup(t, "--unattended --irq 11 --io-base 180 --dest 'C:\\NEW'"), 0);
  expectInstallation(t, "Ostrel Kite", 11, 0x180, "C:\\NEW\\");
  // What the first install left and the second does not write stays.
  EXPECT_EQ(ini.getString("QVDrv.ini", "PrintManager", "defaultpapersize"), "a4");
  // Installing to a new folder leaves the first folder's files in place.
  EXPECT_TRUE(placed(t, "C:\\DRAVIK20\\QVOX32.EXE"));
  // --if-new leaves an installed root alone.
  const auto before = snapshot(t.dir());
  // Even with a different IRQ given, --if-new changes nothing on a root that is installed already.
  ASSERT_EQ(runSetup(t, "--unattended --if-new --irq 12"), 0);
  EXPECT_EQ(snapshot(t.dir()), before);
}

TEST(SetupProgram, QuitAtEveryDialogLeavesTheRootAsItWas) {
  const std::string nothing = "[Card]\nIOBase=none\n";
  struct Case {
    const char* what;
    std::string machine;
    std::string input;
  } cases[] = {
      {"welcome: exit, then exit", "", "x\nx\n"},
      {"welcome: exit, continue, exit, exit", "", "x\nc\nx\nx\n"},
      {"unknown hardware: no", nothing, "c\nn\n"},
      {"hardware dialog: exit", "", "c\n\n\n\nx\n"},
      {"hardware dialog: bad IRQ, then exit", "", "c\n\n9\n\nc\n\n\n\n\nx\n"},
      {"destination: exit, exit", "", "c\n\n\n\nc\n\nx\nx\n"},
      {"destination: invalid, then exit", "", "c\n\n\n\nc\nC:\\a|b\nc\n\n\nx\nx\n"},
      {"input ends at the welcome", "", ""},
      {"input ends at the destination", "", "c\n\n\n\nc\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each quit path is tried on an empty root and on one installed before; both must end with
    // status 3 and an unchanged snapshot.
    for (bool installedBefore : {false, true}) {
      TempRoot t;
      if (installedBefore) { ASSERT_EQ(runSetup(t, "--unattended --irq 12"), 0); }
      // The machine model is written before the snapshot, so it is part of what must stay
      // unchanged.
      if (!c.machine.empty()) writeMachineModel(t, c.machine);
      const auto before = snapshot(t.dir());
      std::string out;
      EXPECT_EQ(runSetup(t, "", c.input, &out), 3) << out;
      EXPECT_EQ(snapshot(t.dir()), before) << out;
    }
  }
}

TEST(SetupProgram, InteractiveInstallWithTypedAnswers) {
  TempRoot t;
  std::string out;
  // Welcome; hardware: IRQ 13, I/O base 180; destination without its backslash; end; no restart.
  ASSERT_EQ(runSetup(t, "", "c\n\n13\n180\nc\nC:\\PRINT\nc\nc\nn\n", &out), 0) << out;
  // The destination typed without a backslash is stored with one.
  expectInstallation(t, "Ostrel Kite", 13, 0x180, "C:\\PRINT\\");
  EXPECT_FALSE(fs::exists(t.dir() / "run" / "restart"));
  // The restart question answered yes.
  ASSERT_EQ(runSetup(t, "--unattended --restart yes", "", &out), 0) << out;
  EXPECT_TRUE(fs::exists(t.dir() / "run" / "restart"));
}

TEST(SetupProgram, FreshRootIsInstalledThroughTheSetupProgram) {
  TempRoot t;
  ::setenv("QV_SETUP", platform_test::binProgram("setup").c_str(), 1);
  std::string error;
  ASSERT_TRUE(ensureProvisioned(t.root(), &error)) << error;
  expectInstallation(t, "Ostrel Kite", 10, 0x140, "C:\\DRAVIK20\\");
  ::setenv("QV_SETUP", (t.base() / "no-such-setup").c_str(), 1);
  TempRoot other;
  // Pointing QV_SETUP at a missing program makes provisioning fail with an error naming that path.
  // The variable is removed afterwards so that later tests run without it.
  EXPECT_FALSE(ensureProvisioned(other.root(), &error));
  EXPECT_NE(error.find("no-such-setup"), std::string::npos);
  ::unsetenv("QV_SETUP");
}

TEST(MachineModel, FileRoundTripAndBadValues) {
  TempRoot t;
  MachineModel m;
  m.card = false;
  m.parallelPorts = {0x3BC, 0x278};
  m.printerPort = 0x278;
  m.printerCode = 0x0005;
  m.printerIrq = 5;
  std::string error;
  ASSERT_TRUE(writeMachine(t.root(), m, &error)) << error;
  auto back = readMachine(t.root(), &error);
  ASSERT_TRUE(back) << error;
  // Comparing the formatted forms checks that every written field survives the file.
  EXPECT_EQ(formatMachine(*back), formatMachine(m));
  // These texts hold an IRQ of 16, a base beyond 16 bits, a product code with bit 15 set, an empty
  // entry in the port list and a printer that is not a number. Each must be refused with an error
  // naming machine.ini.
  const char* bad[] = {"[Card]\nIRQ=16\n", "[Card]\nIOBase=0x10000\n", "[Card]\nProductCode=0x8000\n",
                       "[Parallel]\nPorts=0x378,,0x278\n", "[Parallel]\nPrinter=lpt1\n"};
  for (const char* text : bad) {
    writeMachineModel(t, text);
    EXPECT_FALSE(readMachine(t.root(), &error)) << text;
    EXPECT_NE(error.find("machine.ini"), std::string::npos) << error;
  }
}
