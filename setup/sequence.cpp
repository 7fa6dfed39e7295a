/*
 * Runs the installation as a fixed chain: welcome, hardware settings, destination folder, then
 * copy and install under a file lock, the end dialog and the restart question. A step returns
 * nullopt to end the setup and writes through a SetupResult pointer whether that end is a quit (3)
 * or a failure (1). Dialog fields are exchanged through the Frontend's named symbols: a step sets
 * the input symbols before doDialog and reads the output symbols after a continue. In unattended
 * runs, an answer the dialog refuses ends the setup with a message on stderr instead of showing
 * the dialog again.
 */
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

// Kept with its trailing backslash; destinationStep shows it through folderWithoutBackslash.
constexpr std::string_view kDefaultDestination = "C:\\DRAVIK20\\";
constexpr std::string_view kUnknownHardwareText =
    "The setup application is unable to determine the type of your hardware.\nWould you still like to continue with "
    "setup?";
constexpr std::string_view kUnsupportedText =
    "The setup application has determined that Dravik 2.0 does not support your hardware.\nWould you still like to "
    "continue with setup?";
constexpr std::string_view kDefaultsText =
    "The Dravik 2.0 Setup Application will use default values for some hardware settings.\nYou will have the chance "
    "to review those settings on the next screen.";
constexpr std::string_view kRestartText =
    "You will need to restart your system for the new settings to take effect. Do you want the Dravik 2.0 setup "
    "application to restart Windows now?";

const Dialog kWelcomeDialog{100,
                            "FInfoDlgProc",
                            "Welcome",
                            "Welcome to the Dravik 2.0 Setup.\nThis program installs the Dravik 2.0 printing software "
                            "and records the settings of your printer hardware.",
                            {},
                            {Event::continue_, Event::exit},
                            true};
// Shown when the user picks exit on the welcome or destination dialog. Only its exit event
// confirms quitting.
const Dialog kQuitDialog{
    200,          "FQuitDlgProc",
    "Exit Setup", "Dravik 2.0 is not installed yet. If you exit now, run the setup again later to install it.",
    {},           {Event::continue_, Event::exit},
    true};
// Each field lists the symbol set before the dialog, the symbol read back after it, and a label.
// Here the in and out names are equal, so a redisplay shows the last answer.
const Dialog kHardwareDialog{101,
                             "FHardwareInfoDlgProc",
                             "Hardware Settings",
                             "Check the settings of your printer hardware.",
                             {{"Dravik_ProductName", "Dravik_ProductName", "Printer"},
                              {"Dravik_Irq", "Dravik_Irq", "IRQ (10 to 15)"},
                              {"Dravik_IOBase", "Dravik_IOBase", "I/O base (140, 180, 240, 280)"}},
                             {Event::continue_, Event::exit},
                             true};
// Unlike the hardware dialog, the folder is shown from EditTextIn and answered in EditTextOut, and
// a back event is offered.
const Dialog kDestinationDialog{300,
                                "FEditDlgProc",
                                "Destination Folder",
                                "Setup installs Dravik 2.0 into the folder below.",
                                {{"EditTextIn", "EditTextOut", "Folder"}},
                                {Event::continue_, Event::back, Event::exit},
                                true};
const Dialog kFailedDialog{400, "FInfo0DlgProc",    "Setup Failed", "The Dravik 2.0 setup could not be completed.",
                           {},  {Event::continue_}, false};
const Dialog kFinishedDialog{
    700, "FInfo0DlgProc", "Setup Complete", "Dravik 2.0 has been installed.", {}, {Event::continue_}, true};
const Dialog kInvalidFolderDialog{6400,
                                  "FInfo0DlgProc",
                                  "Invalid Folder",
                                  "The folder name is not valid. Type a full path such as C:\\DRAVIK20.",
                                  {},
                                  {Event::continue_},
                                  false};

// Messages go to stderr on one line: each newline of a dialog text becomes a space.
void complain(const std::string& text) {
  std::string t = text;
  for (char& ch : t)
    if (ch == '\n') ch = ' ';
  std::fprintf(stderr, "setup: %s\n", t.c_str());
}

// Dialog 200: true when the user confirms quitting.
bool confirmQuit(Frontend& ui) { return ui.doDialog(kQuitDialog) == Event::exit; }

// Formats as upper-case hex without a prefix, so 0x140 becomes "140", the form the I/O base field
// shows and parseIoBaseField reads.
std::string hexField(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "%X", v);
  return b;
}

// hardwareStep assigns all three members from the parsed fields before returning one, so these
// defaults never reach a caller.
struct HardwareChoice {
  std::string name;
  int irq = 10;
  uint16_t ioBase = 0x140;
};

// Detection, the questions and dialog 101. nullopt: the setup ends (quit or failure; *result says).
std::optional<HardwareChoice> hardwareStep(const platform::Root& root, Frontend& ui, const SetupOptions& o, PortIo& io,
                                           SetupResult* result) {
  *result = kQuitByUser;
  // Detection's own report lines are shown before any question.
  const Hardware hw = detectHardware(io, root);
  for (const auto& l : hw.lines) ui.line(l);
  // These text fallbacks stay in use when detection failed or found a parallel-kind device.
  std::string name = "Unknown", irq = "10", ioBase = "140";
  // Failed detection asks the unknown-hardware question, and the parallel kind asks the
  // unsupported one. Both are preset by --unknown-hardware.
  if (hw.failed || hw.kind == HardwareKind::parallel) {
    const bool go = hw.failed ? ui.ask(Question::unknownHardware, kUnknownHardwareText)
                              : ui.ask(Question::unsupportedHardware, kUnsupportedText);
    if (!go) return std::nullopt;
    ui.inform(kDefaultsText);
  } else {
    // hw.record indexes kModelTable on this branch, and the model name becomes the shown printer
    // name.
    name = std::string(kModelTable[size_t(hw.record)].name);
    irq = std::to_string(hw.irq);
    ioBase = hexField(hw.ioBase);
  }
  // Command-line answers replace the detected values but still pass through the same checks as
  // typed input.
  if (o.productName) name = *o.productName;
  if (o.irq) irq = *o.irq;
  if (o.ioBase) ioBase = *o.ioBase;
  HardwareChoice choice;
  for (;;) {
    ui.setSymbol("Dravik_ProductName", name);
    ui.setSymbol("Dravik_Irq", irq);
    ui.setSymbol("Dravik_IOBase", ioBase);
    const Event e = ui.doDialog(kHardwareDialog);
    if (e == Event::exit) return std::nullopt;
    // Any event other than exit or continue shows the dialog again with the same symbols.
    if (e != Event::continue_) continue;
    // Per the message below, the limits allow 47 characters for the name and 15 for IRQ and I/O
    // base; a longer value comes back empty.
    auto n = ui.symbol("Dravik_ProductName", 48), q = ui.symbol("Dravik_Irq", 16), b = ui.symbol("Dravik_IOBase", 16);
    if (!n || !q || !b) {
      if (ui.unattended()) {
        *result = kFailed;
        complain("a hardware setting is too long (printer name: 47 characters, IRQ and I/O base: 15)");
        return std::nullopt;
      }
      continue;
    }
    // The answers are kept, so a redisplay after a refusal shows what was typed rather than the
    // detected values.
    name = *n, irq = *q, ioBase = *b;
    std::string_view refusal;
    auto irqValue = parseIrqField(irq);
    auto baseValue = parseIoBaseField(ioBase);
    // The IRQ is checked first. When both fields are wrong, only the IRQ refusal is shown, and the
    // I/O base refusal comes on the next round.
    if (!irqValue)
      refusal = kIrqRefused;
    else if (!baseValue)
      refusal = kIoBaseRefused;
    if (refusal.empty()) {
      choice = {name, *irqValue, *baseValue};
      break;
    }
    ui.inform(refusal);
    if (ui.unattended()) {
      *result = kFailed;
      // Only the first line of the refusal text is reported, followed by the two values given.
      complain(std::string(refusal.substr(0, refusal.find('\n'))) + " (given: IRQ " + irq + ", I/O base " + ioBase +
               ")");
      return std::nullopt;
    }
  }
  ui.removeSymbol("Dravik_ProductName");
  ui.removeSymbol("Dravik_Irq");
  ui.removeSymbol("Dravik_IOBase");
  return choice;
}

// Dialog 300. nullopt: the setup ends.
std::optional<std::string> destinationStep(Frontend& ui, const SetupOptions& o, std::string current,
                                           SetupResult* result) {
  *result = kQuitByUser;
  // An --dest answer replaces the current folder. Otherwise the current folder is shown without
  // its trailing backslash.
  std::string typedIn = o.destination ? *o.destination : folderWithoutBackslash(current);
  for (;;) {
    ui.setSymbol("EditTextIn", typedIn);
    ui.setSymbol("EditFocus", "END");
    const Event e = ui.doDialog(kDestinationDialog);
    // Back or cancel returns the unchanged `current`, so runSetup goes on to install with the
    // folder it passed in.
    if (e == Event::back || e == Event::cancel) return current;
    if (e == Event::exit) {
      // Exit ends the setup only when dialog 200 confirms it; otherwise the folder dialog is shown
      // again.
      if (confirmQuit(ui)) return std::nullopt;
      continue;
    }
    auto out = ui.symbol("EditTextOut", 260);
    std::optional<std::string> folder;
    // An empty answer, or one too long for 260, never reaches validFolder and counts as invalid.
    if (out && !out->empty()) folder = validFolder(*out);
    if (folder) return *folder;
    ui.doDialog(kInvalidFolderDialog);
    if (ui.unattended()) {
      *result = kFailed;
      complain("not a valid destination folder: '" + out.value_or("") + "' (give one such as C:\\DRAVIK20)");
      return std::nullopt;
    }
    // Interactive runs show the refused text again; after an overlong answer, the previous text
    // stays.
    if (out) typedIn = *out;
  }
}

}  // namespace

// The note holds a local timestamp of the form year-month-day hours:minutes:seconds. A failure to
// create the folder or write the file prints only the fixed error line; `error` is not shown.
bool restartWindows(const platform::Root& root, Frontend& ui) {
  // The process token and the shutdown privilege have no counterpart here: the restart is
  // a note in the root that the programs are to be started afresh.
  std::string error;
  std::error_code ec;
  fs::create_directories(platform::runDir(root), ec);
  const std::time_t now = std::time(nullptr);
  char when[64];
  std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", std::localtime(&now));
  if (ec || !platform::replaceFile(platform::runDir(root) / "restart",
                                   std::string("restart requested by setup at ") + when + "\n", &error)) {
    ui.line("Error executing ExitWindowsEx");
    return false;
  }
  ui.line("Windows restarts.");
  return true;
}

SetupResult runSetup(const platform::Root& root, Frontend& ui, const SetupOptions& o, PortIo& io) {
  std::error_code ec;
  // With --if-new, an existing registry file counts as installed: the result is 0 and no dialog is
  // shown.
  if (o.ifNew && fs::exists(platform::registryFile(root), ec)) return kInstalled;
  ui.line("Dravik 2.0 Setup");
  std::string destination(kDefaultDestination);

  // Only continue leaves the welcome loop. Any other event asks dialog 200, and declining it shows
  // the welcome again.
  for (;;) {
    const Event e = ui.doDialog(kWelcomeDialog);
    if (e == Event::continue_) break;
    if (confirmQuit(ui)) return kQuitByUser;
  }
  SetupResult result = kQuitByUser;
  const auto hardware = hardwareStep(root, ui, o, io, &result);
  if (!hardware) return result;
  const auto folder = destinationStep(ui, o, destination, &result);
  if (!folder) return result;
  destination = *folder;

  // Copy and install under the setup lock: two setups (or two first starts of a program on
  // a fresh root) install one after the other.
  fs::create_directories(root.dir, ec);
  std::string error;
  // If the lock cannot be taken, ok becomes false and the setup fails with the lock's error text.
  auto lock = platform::FileLock::acquire(root.dir / ".setup", true, &error);
  InstallChoices choices;
  choices.productName = hardware->name;
  choices.irq = uint32_t(hardware->irq);
  choices.ioBase = hardware->ioBase;
  choices.destination = destination;
  choices.script = o.script;
  choices.sourceDir = o.sourceDir;
  InstallReport report;
  bool ok = lock.has_value();
  // Checked again under the lock, so a setup that waited for another one finds the root installed
  // and returns 0 without copying.
  if (ok && o.ifNew && fs::exists(platform::registryFile(root), ec)) return kInstalled;
  if (ok) {
    ui.line("Installing into " + destination);
    // Unattended runs print only the 100% steps, as in "[100%] what"; interactive runs print every
    // progress step.
    ok = install(root, choices, report, &error, [&](std::string_view what, int percent) {
      if (ui.unattended() && percent != 100) return;
      std::string line = "[";
      line += std::to_string(percent);
      line += "%] ";
      line += what;
      ui.line(line);
    });
  }
  // A failure shows dialog 400, writes the error on one stderr line and returns 1.
  if (!ok) {
    ui.doDialog(kFailedDialog);
    complain(error);
    return kFailed;
  }
  for (const auto& n : report.notes) ui.line("note: " + n);
  ui.doDialog(kFinishedDialog);
  // The restart outcome is not checked: the result is 0 even when the restart note cannot be
  // written.
  if (ui.ask(Question::restart, kRestartText)) restartWindows(root, ui);
  return kInstalled;
}

}  // namespace setup
