#include "setup/sequence.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "platform/file_store.h"
#include "setup/checks.h"
#include "setup/install.h"
#include "setup/models.h"

namespace setup {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view default_destination = "C:\\DRAVIK20\\";
constexpr std::string_view unknown_hardware_text =
    "The setup application is unable to determine the type of your hardware.\nWould you still like to continue with "
    "setup?";
constexpr std::string_view unsupported_text =
    "The setup application has determined that Dravik 2.0 does not support your hardware.\nWould you still like to "
    "continue with setup?";
constexpr std::string_view defaults_text =
    "The Dravik 2.0 Setup Application will use default values for some hardware settings.\nYou will have the chance "
    "to review those settings on the next screen.";
constexpr std::string_view restart_text =
    "You will need to restart your system for the new settings to take effect. Do you want the Dravik 2.0 setup "
    "application to restart Windows now?";

const Dialog welcome_dialog{100,
                            "FInfoDlgProc",
                            "Welcome",
                            "Welcome to the Dravik 2.0 Setup.\nThis program installs the Dravik 2.0 printing software "
                            "and records the settings of your printer hardware.",
                            {},
                            {Event::continue_, Event::exit},
                            true};
const Dialog quit_dialog{
    200,          "FQuitDlgProc",
    "Exit Setup", "Dravik 2.0 is not installed yet. If you exit now, run the setup again later to install it.",
    {},           {Event::continue_, Event::exit},
    true};
const Dialog hardware_dialog{101,
                             "FHardwareInfoDlgProc",
                             "Hardware Settings",
                             "Check the settings of your printer hardware.",
                             {{"Dravik_ProductName", "Dravik_ProductName", "Printer"},
                              {"Dravik_Irq", "Dravik_Irq", "IRQ (10 to 15)"},
                              {"Dravik_IOBase", "Dravik_IOBase", "I/O base (140, 180, 240, 280)"}},
                             {Event::continue_, Event::exit},
                             true};
const Dialog destination_dialog{300,
                                "FEditDlgProc",
                                "Destination Folder",
                                "Setup installs Dravik 2.0 into the folder below.",
                                {{"EditTextIn", "EditTextOut", "Folder"}},
                                {Event::continue_, Event::back, Event::exit},
                                true};
const Dialog failed_dialog{400, "FInfo0DlgProc",    "Setup Failed", "The Dravik 2.0 setup could not be completed.",
                           {},  {Event::continue_}, false};
const Dialog finished_dialog{
    700, "FInfo0DlgProc", "Setup Complete", "Dravik 2.0 has been installed.", {}, {Event::continue_}, true};
const Dialog invalid_folder_dialog{6400,
                                   "FInfo0DlgProc",
                                   "Invalid Folder",
                                   "The folder name is not valid. Type a full path such as C:\\DRAVIK20.",
                                   {},
                                   {Event::continue_},
                                   false};

void complain(const std::string& text) {
  std::string t = text;
  for (char& ch : t)
    if (ch == '\n') ch = ' ';
  std::fprintf(stderr, "setup: %s\n", t.c_str());
}

// Dialog 200: true when the user confirms quitting.
bool confirm_quit(Frontend& ui) { return ui.do_dialog(quit_dialog) == Event::exit; }

std::string hex_field(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "%X", v);
  return b;
}

struct HardwareChoice {
  std::string name;
  int irq = 10;
  uint16_t io_base = 0x140;
};

// Detection, the questions and dialog 101. nullopt: the setup ends (quit or failure; *result says).
std::optional<HardwareChoice> hardware_step(const platform::Root& root, Frontend& ui, const SetupOptions& o, PortIo& io,
                                            SetupResult* result) {
  *result = quit_by_user;
  const Hardware hw = detect_hardware(io, root);
  for (const auto& l : hw.lines) ui.line(l);
  std::string name = "Unknown", irq = "10", io_base = "140";
  if (hw.failed || hw.kind == HardwareKind::parallel) {
    const bool go = hw.failed ? ui.ask(Question::unknown_hardware, unknown_hardware_text)
                              : ui.ask(Question::unsupported_hardware, unsupported_text);
    if (!go) return std::nullopt;
    ui.inform(defaults_text);
  } else {
    name = std::string(model_table[size_t(hw.record)].name);
    irq = std::to_string(hw.irq);
    io_base = hex_field(hw.io_base);
  }
  if (o.product_name) name = *o.product_name;
  if (o.irq) irq = *o.irq;
  if (o.io_base) io_base = *o.io_base;
  HardwareChoice choice;
  for (;;) {
    ui.set_symbol("Dravik_ProductName", name);
    ui.set_symbol("Dravik_Irq", irq);
    ui.set_symbol("Dravik_IOBase", io_base);
    const Event e = ui.do_dialog(hardware_dialog);
    if (e == Event::exit) return std::nullopt;
    if (e != Event::continue_) continue;
    auto n = ui.symbol("Dravik_ProductName", 48), q = ui.symbol("Dravik_Irq", 16), b = ui.symbol("Dravik_IOBase", 16);
    if (!n || !q || !b) {
      if (ui.unattended()) {
        *result = failed;
        complain("a hardware setting is too long (printer name: 47 characters, IRQ and I/O base: 15)");
        return std::nullopt;
      }
      continue;
    }
    name = *n, irq = *q, io_base = *b;
    std::string_view refusal;
    auto irq_value = parse_irq_field(irq);
    auto base_value = parse_io_base_field(io_base);
    if (!irq_value)
      refusal = irq_refused;
    else if (!base_value)
      refusal = io_base_refused;
    if (refusal.empty()) {
      choice = {name, *irq_value, *base_value};
      break;
    }
    ui.inform(refusal);
    if (ui.unattended()) {
      *result = failed;
      complain(std::string(refusal.substr(0, refusal.find('\n'))) + " (given: IRQ " + irq + ", I/O base " + io_base +
               ")");
      return std::nullopt;
    }
  }
  ui.remove_symbol("Dravik_ProductName");
  ui.remove_symbol("Dravik_Irq");
  ui.remove_symbol("Dravik_IOBase");
  return choice;
}

// Dialog 300. nullopt: the setup ends.
std::optional<std::string> destination_step(Frontend& ui, const SetupOptions& o, std::string current,
                                            SetupResult* result) {
  *result = quit_by_user;
  std::string typed_in = o.destination ? *o.destination : folder_without_backslash(current);
  for (;;) {
    ui.set_symbol("EditTextIn", typed_in);
    ui.set_symbol("EditFocus", "END");
    const Event e = ui.do_dialog(destination_dialog);
    if (e == Event::back || e == Event::cancel) return current;
    if (e == Event::exit) {
      if (confirm_quit(ui)) return std::nullopt;
      continue;
    }
    auto out = ui.symbol("EditTextOut", 260);
    std::optional<std::string> folder;
    if (out && !out->empty()) folder = valid_folder(*out);
    if (folder) return *folder;
    ui.do_dialog(invalid_folder_dialog);
    if (ui.unattended()) {
      *result = failed;
      complain("not a valid destination folder: '" + out.value_or("") + "' (give one such as C:\\DRAVIK20)");
      return std::nullopt;
    }
    if (out) typed_in = *out;
  }
}

}  // namespace

bool restart_windows(const platform::Root& root, Frontend& ui) {
  // The process token and the shutdown privilege have no counterpart here: the restart is
  // a note in the root that the programs are to be started afresh.
  std::string error;
  std::error_code ec;
  fs::create_directories(platform::run_dir(root), ec);
  const std::time_t now = std::time(nullptr);
  char when[64];
  std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", std::localtime(&now));
  if (ec || !platform::replace_file(platform::run_dir(root) / "restart",
                                    std::string("restart requested by setup at ") + when + "\n", &error)) {
    ui.line("Error executing ExitWindowsEx");
    return false;
  }
  ui.line("Windows restarts.");
  return true;
}

SetupResult run_setup(const platform::Root& root, Frontend& ui, const SetupOptions& o, PortIo& io) {
  std::error_code ec;
  if (o.if_new && fs::exists(platform::registry_file(root), ec)) return installed;
  ui.line("Dravik 2.0 Setup");
  std::string destination(default_destination);

  for (;;) {
    const Event e = ui.do_dialog(welcome_dialog);
    if (e == Event::continue_) break;
    if (confirm_quit(ui)) return quit_by_user;
  }
  SetupResult result = quit_by_user;
  const auto hardware = hardware_step(root, ui, o, io, &result);
  if (!hardware) return result;
  const auto folder = destination_step(ui, o, destination, &result);
  if (!folder) return result;
  destination = *folder;

  // Copy and install under the setup lock: two setups (or two first starts of a program on
  // a fresh root) install one after the other.
  fs::create_directories(root.dir, ec);
  std::string error;
  auto lock = platform::FileLock::acquire(root.dir / ".setup", true, &error);
  InstallChoices choices;
  choices.product_name = hardware->name;
  choices.irq = uint32_t(hardware->irq);
  choices.io_base = hardware->io_base;
  choices.destination = destination;
  choices.script = o.script;
  choices.source_dir = o.source_dir;
  InstallReport report;
  bool ok = lock.has_value();
  if (ok && o.if_new && fs::exists(platform::registry_file(root), ec)) return installed;
  if (ok) {
    ui.line("Installing into " + destination);
    ok = install(root, choices, report, &error, [&](std::string_view what, int percent) {
      if (ui.unattended() && percent != 100) return;
      std::string line = "[";
      line += std::to_string(percent);
      line += "%] ";
      line += what;
      ui.line(line);
    });
  }
  if (!ok) {
    ui.do_dialog(failed_dialog);
    complain(error);
    return failed;
  }
  for (const auto& n : report.notes) ui.line("note: " + n);
  ui.do_dialog(finished_dialog);
  if (ui.ask(Question::restart, restart_text)) restart_windows(root, ui);
  return installed;
}

}  // namespace setup
