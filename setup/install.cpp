// Install: copy, registry, INI, program group, in this order. The registry values go in one
// by one through the registry calls, each flushed, as the driver and the port monitor read
// them; on a fresh root the provisioning of the root (the installation script's own values,
// fonts and configuration file) runs first, so that every root is installed the same way.
#include "setup/install.h"

#include <system_error>

#include "platform/file_store.h"
#include "platform/font_data.h"
#include "platform/ini.h"
#include "platform/message_catalogue.h"
#include "platform/paths.h"
#include "platform/progman.h"
#include "platform/registry.h"

namespace setup {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kReadmeText =
    "Dravik 2.0 Release Notes\r\n\r\n"
    "QVOX32.EXE prints PostScript and PCL jobs that reach it through the spooler ports DKS: and DKCL:.\r\n"
    "QVSEND.EXE (QV File Printer) sends PostScript or PCL files unchanged to a printer.\r\n";

struct Failure {
  std::string* error;
  bool operator()(const std::string& what) const {
    if (error) *error = what;
    return false;
  }
};

fs::path hostPath(const platform::Root& root, std::string_view windows) {
  auto mapped = platform::mapPath(root, windows);
  return mapped ? mapped->path : fs::path();
}

// Places one file: a link to the source program, or the text the setup makes.
bool place(const platform::Root& root, const fs::path& target, const fs::path& source, std::string_view made,
           std::string* error) {
  if (target.empty() || !platform::liesInside(root.dir, target.parent_path()))
    return Failure{error}("refusing to write outside the root: " + target.string());
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  if (ec) return Failure{error}("cannot create " + target.parent_path().string() + ": " + ec.message());
  const fs::file_status st = fs::symlink_status(target, ec);
  if (source.empty()) {
    if (st.type() != fs::file_type::not_found) return true;  // data already there stays
    return platform::replaceFile(target, made, error);
  }
  // A program is replaced: a second install takes the programs of its own source folder.
  if (st.type() == fs::file_type::symlink || st.type() == fs::file_type::regular) fs::remove(target, ec);
  fs::create_symlink(source, target, ec);
  if (ec) return Failure{error}("cannot link " + target.string() + ": " + ec.message());
  return true;
}

}  // namespace

std::string folderWithoutBackslash(std::string_view folder) {
  std::string out(folder);
  while (out.size() > 3 && out.back() == '\\') out.pop_back();
  return out;
}

const std::vector<ScriptFile>& installationScript() {
  static const std::vector<ScriptFile> files = {
      {"QVOX Section", "QVOX32.EXE", "qvox32", false}, {"QVOX Section", "QVSEND.EXE", "qvsend", false},
      {"QVOX Section", "SETUP.EXE", "setup", true},    {"QVOX Section", "error.msg", "", false},
      {"QVOX Section", "README.DOC", "", false},       {"System Section", "QVSPOOL.DLL", "libqvspool.so", true},
  };
  return files;
}

bool install(const platform::Root& root, const InstallChoices& c, InstallReport& report, std::string* error,
             const Progress& progress) {
  Failure fail{error};
  auto step = [&](std::string_view what, int percent) {
    if (progress) progress(what, percent);
  };
  report = InstallReport{};
  std::error_code ec;
  report.freshRoot = !fs::exists(platform::registryFile(root), ec);

  // 1. The copy list. A fresh root first gets what the installation script provides.
  if (report.freshRoot) {
    step("Preparing the system root", 5);
    platform::ProvisionOptions o = c.script;
    o.irq = c.irq;
    o.ioBase = c.ioBase;
    o.modelName = c.productName;
    o.installFolder = c.destination;
    if (o.programDir.empty()) o.programDir = c.sourceDir;
    platform::ProvisionReport pr;
    if (!platform::provisionRoot(root, o, pr, error)) return false;
    for (const auto& n : pr.notes) report.notes.push_back(n);
  }
  const std::pair<std::string_view, std::string> folders[] = {
      {"QVOX Section", c.destination},
      {"Windows Section", std::string(platform::kWindowsFolder)},
      {"System Section", std::string(platform::kSystemFolder)},
  };
  const auto& script = installationScript();
  for (size_t i = 0; i < script.size(); ++i) {
    const ScriptFile& f = script[i];
    std::string folder;
    for (const auto& [section, dir] : folders)
      if (section == f.section) folder = dir;
    const std::string windows = platform::windowsJoin(folder, f.target);
    step("Copying " + windows, 10 + int(60 * i / script.size()));
    fs::path source;
    std::string made;
    if (!f.source.empty()) {
      source = c.sourceDir / std::string(f.source);
      if (!fs::exists(source, ec)) {
        if (f.optional) continue;
        // A program not built yet is linked all the same: it works once it is built.
        report.notes.push_back("not built yet: " + source.string());
      }
    } else if (f.target == "error.msg") {
      made = platform::formatMessageFile();
    } else {
      made = std::string(kReadmeText);
    }
    if (!place(root, hostPath(root, windows), source, made, error)) return false;
    report.copied.push_back(windows);
  }

  // 2. The registry, each value flushed.
  step("Writing the registry", 75);
  platform::Registry reg = platform::Registry::forRoot(root);
  platform::RegResult r = platform::RegResult::ok;
  auto key = [&](std::string_view subkey) {
    platform::RegKey k;
    if (r == platform::RegResult::ok) r = reg.createKey(platform::hklm, subkey, k);
    return k;
  };
  auto putString = [&](const platform::RegKey& k, std::string_view name, std::string_view value) {
    if (r == platform::RegResult::ok) r = reg.setString(k, name, value);
    if (r == platform::RegResult::ok) r = reg.flush(k);
  };
  auto putBinary = [&](const platform::RegKey& k, std::string_view name, const std::vector<uint8_t>& value) {
    if (r == platform::RegResult::ok) r = reg.setValue(k, name, platform::RegType::binary, value);
    if (r == platform::RegResult::ok) r = reg.flush(k);
  };
  auto putDword = [&](const platform::RegKey& k, std::string_view name, uint32_t value) {
    if (r == platform::RegResult::ok) r = reg.setDword(k, name, value);
    if (r == platform::RegResult::ok) r = reg.flush(k);
  };
  const platform::RegKey cls = key("\\System\\CurrentControlSet\\Services\\Class\\QVDravik");
  putString(cls, "", "Draviker Controller");
  putString(cls, "Icon", "-4");
  putString(cls, "NoInstallClass", "1");
  putString(cls, "SilentInstall", "1");
  const platform::RegKey dev = key("\\Enum\\Root\\QVDravik\\0000");
  putBinary(dev, "BootConfig", platform::bootConfig(c.ioBase, c.irq));
  putBinary(dev, "ConfigFlags", {0, 0, 0, 0});
  putString(dev, "Class", "QVDravik");
  putString(dev, "DeviceDesc", c.productName);
  putString(dev, "NoSetupUI", "1");
  putString(dev, "Mfg", "Veltrane");
  const platform::RegKey qvh = key("Software\\Veltrane\\Dravik 2.0\\QVH");
  putDword(qvh, "IRQ", c.irq);
  putDword(qvh, "IOBaseAddr", c.ioBase);
  const platform::RegKey monitor = key("Software\\Veltrane\\Dravik 2.0\\QV Port Monitor");
  putString(monitor, "QVOX Command Line", c.destination + "QVOX32.EXE --host");
  if (r != platform::RegResult::ok) return fail("registry: " + reg.lastError());

  // 3. The configuration file.
  step("Writing QVDrv.INI", 85);
  platform::Profile ini(root);
  auto write = [&](std::string_view section, std::string_view k, const std::string& value) {
    return ini.writeString("QVDrv.INI", section, k, value) || fail("QVDrv.INI: " + ini.lastError());
  };
  if (!write("PrintManager", "DravikDir", folderWithoutBackslash(c.destination))) return false;
  // A row whose TrueType file is not in the font folder is served by a Type 1 file and its
  // alias (written by the provisioning); a key naming a missing file would hide that.
  for (const auto& row : platform::standardFontTable()) {
    auto mapped = platform::mapPath(root, platform::windowsJoin(platform::kFontsFolder, row.windowsFile));
    if (!mapped || !mapped->exists) continue;
    if (!write("TrueTypeFonts", row.psName,
               std::string(platform::kWindowsFolder) + "\\FONTS\\" + std::string(row.windowsFile)))
      return false;
  }

  // 4. The program group.
  step("Creating the program group", 95);
  if (!platform::createProgramGroup(root, kProgramGroup, error) ||
      !platform::showProgramGroup(root, kProgramGroup, error) ||
      !platform::createProgramItem(root, kProgramGroup, "QV File Printer", c.destination + "QVSEND.EXE", error) ||
      !platform::createProgramItem(root, kProgramGroup, "Dravik 2.0 Release Notes", c.destination + "README.DOC",
                                   error))
    return false;
  step("Done", 100);
  return true;
}

}  // namespace setup
