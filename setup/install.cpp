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

constexpr std::string_view readme_text =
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

fs::path host_path(const platform::Root& root, std::string_view windows) {
  auto mapped = platform::map_path(root, windows);
  return mapped ? mapped->path : fs::path();
}

// Places one file: a link to the source program, or the text the setup makes.
bool place(const platform::Root& root, const fs::path& target, const fs::path& source, std::string_view made,
           std::string* error) {
  if (target.empty() || !platform::lies_inside(root.dir, target.parent_path()))
    return Failure{error}("refusing to write outside the root: " + target.string());
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  if (ec) return Failure{error}("cannot create " + target.parent_path().string() + ": " + ec.message());
  const fs::file_status st = fs::symlink_status(target, ec);
  if (source.empty()) {
    if (st.type() != fs::file_type::not_found) return true;  // data already there stays
    return platform::replace_file(target, made, error);
  }
  // A program is replaced: a second install takes the programs of its own source folder.
  if (st.type() == fs::file_type::symlink || st.type() == fs::file_type::regular) fs::remove(target, ec);
  fs::create_symlink(source, target, ec);
  if (ec) return Failure{error}("cannot link " + target.string() + ": " + ec.message());
  return true;
}

}  // namespace

std::string folder_without_backslash(std::string_view folder) {
  std::string out(folder);
  while (out.size() > 3 && out.back() == '\\') out.pop_back();
  return out;
}

const std::vector<ScriptFile>& installation_script() {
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
  report.fresh_root = !fs::exists(platform::registry_file(root), ec);

  // 1. The copy list. A fresh root first gets what the installation script provides.
  if (report.fresh_root) {
    step("Preparing the system root", 5);
    platform::ProvisionOptions o = c.script;
    o.irq = c.irq;
    o.io_base = c.io_base;
    o.model_name = c.product_name;
    o.install_folder = c.destination;
    if (o.program_dir.empty()) o.program_dir = c.source_dir;
    platform::ProvisionReport pr;
    if (!platform::provision_root(root, o, pr, error)) return false;
    for (const auto& n : pr.notes) report.notes.push_back(n);
  }
  const std::pair<std::string_view, std::string> folders[] = {
      {"QVOX Section", c.destination},
      {"Windows Section", std::string(platform::windows_folder)},
      {"System Section", std::string(platform::system_folder)},
  };
  const auto& script = installation_script();
  for (size_t i = 0; i < script.size(); ++i) {
    const ScriptFile& f = script[i];
    std::string folder;
    for (const auto& [section, dir] : folders)
      if (section == f.section) folder = dir;
    const std::string windows = platform::windows_join(folder, f.target);
    step("Copying " + windows, 10 + int(60 * i / script.size()));
    fs::path source;
    std::string made;
    if (!f.source.empty()) {
      source = c.source_dir / std::string(f.source);
      if (!fs::exists(source, ec)) {
        if (f.optional) continue;
        // A program not built yet is linked all the same: it works once it is built.
        report.notes.push_back("not built yet: " + source.string());
      }
    } else if (f.target == "error.msg") {
      made = platform::format_message_file();
    } else {
      made = std::string(readme_text);
    }
    if (!place(root, host_path(root, windows), source, made, error)) return false;
    report.copied.push_back(windows);
  }

  // 2. The registry, each value flushed.
  step("Writing the registry", 75);
  platform::Registry reg = platform::Registry::for_root(root);
  platform::RegResult r = platform::RegResult::ok;
  auto key = [&](std::string_view subkey) {
    platform::RegKey k;
    if (r == platform::RegResult::ok) r = reg.create_key(platform::hklm, subkey, k);
    return k;
  };
  auto put_string = [&](const platform::RegKey& k, std::string_view name, std::string_view value) {
    if (r == platform::RegResult::ok) r = reg.set_string(k, name, value);
    if (r == platform::RegResult::ok) r = reg.flush(k);
  };
  auto put_binary = [&](const platform::RegKey& k, std::string_view name, const std::vector<uint8_t>& value) {
    if (r == platform::RegResult::ok) r = reg.set_value(k, name, platform::RegType::binary, value);
    if (r == platform::RegResult::ok) r = reg.flush(k);
  };
  auto put_dword = [&](const platform::RegKey& k, std::string_view name, uint32_t value) {
    if (r == platform::RegResult::ok) r = reg.set_dword(k, name, value);
    if (r == platform::RegResult::ok) r = reg.flush(k);
  };
  const platform::RegKey cls = key("\\System\\CurrentControlSet\\Services\\Class\\QVDravik");
  put_string(cls, "", "Draviker Controller");
  put_string(cls, "Icon", "-4");
  put_string(cls, "NoInstallClass", "1");
  put_string(cls, "SilentInstall", "1");
  const platform::RegKey dev = key("\\Enum\\Root\\QVDravik\\0000");
  put_binary(dev, "BootConfig", platform::boot_config(c.io_base, c.irq));
  put_binary(dev, "ConfigFlags", {0, 0, 0, 0});
  put_string(dev, "Class", "QVDravik");
  put_string(dev, "DeviceDesc", c.product_name);
  put_string(dev, "NoSetupUI", "1");
  put_string(dev, "Mfg", "Veltrane");
  const platform::RegKey qvh = key("Software\\Veltrane\\Dravik 2.0\\QVH");
  put_dword(qvh, "IRQ", c.irq);
  put_dword(qvh, "IOBaseAddr", c.io_base);
  const platform::RegKey monitor = key("Software\\Veltrane\\Dravik 2.0\\QV Port Monitor");
  put_string(monitor, "QVOX Command Line", c.destination + "QVOX32.EXE --host");
  if (r != platform::RegResult::ok) return fail("registry: " + reg.last_error());

  // 3. The configuration file.
  step("Writing QVDrv.INI", 85);
  platform::Profile ini(root);
  auto write = [&](std::string_view section, std::string_view k, const std::string& value) {
    return ini.write_string("QVDrv.INI", section, k, value) || fail("QVDrv.INI: " + ini.last_error());
  };
  if (!write("PrintManager", "DravikDir", folder_without_backslash(c.destination))) return false;
  // A row whose TrueType file is not in the font folder is served by a Type 1 file and its
  // alias (written by the provisioning); a key naming a missing file would hide that.
  for (const auto& row : platform::standard_font_table()) {
    auto mapped = platform::map_path(root, platform::windows_join(platform::fonts_folder, row.windows_file));
    if (!mapped || !mapped->exists) continue;
    if (!write("TrueTypeFonts", row.ps_name,
               std::string(platform::windows_folder) + "\\FONTS\\" + std::string(row.windows_file)))
      return false;
  }

  // 4. The program group.
  step("Creating the program group", 95);
  if (!platform::create_program_group(root, program_group, error) ||
      !platform::show_program_group(root, program_group, error) ||
      !platform::create_program_item(root, program_group, "QV File Printer", c.destination + "QVSEND.EXE", error) ||
      !platform::create_program_item(root, program_group, "Dravik 2.0 Release Notes", c.destination + "README.DOC",
                                     error))
    return false;
  step("Done", 100);
  return true;
}

}  // namespace setup
