/*
 * Implements most qvctl commands. Each is a function that takes the chosen root and its own
 * arguments and returns 0 when done, 1 when it failed and 2 for wrong arguments. Argument checks
 * come first, so a wrong call returns 2 before the root is touched. Most commands that look at the
 * root then call root_there, so a missing folder gives a message instead of empty output. Numbers
 * on the command line go through parseNumber, and the interpreter's window is always addressed by
 * one fixed class and title.
 */
#include "control/qvctl_commands.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <thread>

#include "host/host_state.h"
#include "machine/machine.h"
#include "platform/icon.h"
#include "platform/ini.h"
#include "platform/msgbox.h"
#include "platform/paths.h"
#include "platform/progman.h"
#include "platform/provision.h"
#include "platform/registry.h"
#include "platform/window.h"

namespace qvctl {

namespace {

// The interpreter's window (class and title of its string resources).
constexpr std::string_view interpreter_class = "QVOX32";
constexpr std::string_view interpreter_title = "QVOX32 Application";

struct NamedNumber {
  std::string_view name;
  uint32_t value;
};
// Message names that post accepts in place of a number. They are matched exactly, so case must
// agree.
constexpr NamedNumber message_names[] = {
    {"WM_DESTROY", platform::WM_DESTROY}, {"WM_CLOSE", 0x0010},           {"WM_QUIT", platform::WM_QUIT},
    {"WM_COMMAND", platform::WM_COMMAND}, {"WM_USER", platform::WM_USER},
};

// Names are tried first; anything else, such as 0x10, goes through parseNumber.
bool parse_message(const std::string& text, uint32_t& out) {
  for (const auto& n : message_names)
    if (text == n.name) {
      out = n.value;
      return true;
    }
  return parseNumber(text, out);
}

void print_value(const platform::RegValue& v) {
  // A value with an empty name, the key's default, is shown as @; any other name is quoted.
  std::string name = v.name.empty() ? "@" : "\"" + v.name + "\"";
  std::printf("%s=%s\n", name.c_str(), platform::formatValueData(v).c_str());
}

// The commands that look at a root need one that is there: say so instead
// of showing an empty one.
bool root_there(const platform::Root& root, const char* command) {
  std::error_code ec;
  // An empty root dir, or one that is not a directory, fails. A filesystem error goes to ec and
  // also counts as missing instead of throwing.
  if (!root.dir.empty() && std::filesystem::is_directory(root.dir, ec)) return true;
  std::fprintf(stderr, "qvctl %s: no system root at %s (qvctl provision, qvctl feed and qvox32 make one)\n", command,
               root.dir.empty() ? "(none: give --root DIR or set QV_ROOT)" : root.dir.c_str());
  return false;
}

}  // namespace

// Reads an optional minus, then decimal digits, or hexadecimal digits after 0x or 0X; any
// character outside the base fails. The magnitude must fit 32 bits, and a minus wraps it modulo
// 2^32: "-1" gives 0xFFFFFFFF and "0x1F" gives 31. "0x" alone fails, because it is read as decimal
// and 'x' is no digit.
bool parseNumber(const std::string& text, uint32_t& out) {
  if (text.empty()) return false;
  bool negative = text[0] == '-';
  std::string digits = negative ? text.substr(1) : text;
  if (digits.empty()) return false;
  int base = 10;
  // The size test needs at least one digit after the prefix.
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    base = 16;
    digits = digits.substr(2);
  }
  uint64_t value = 0;
  for (char c : digits) {
    int d = (c >= '0' && c <= '9')   ? c - '0'
            : (c >= 'a' && c <= 'f') ? c - 'a' + 10
            : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                     : 99;
    if (d >= base) return false;
    value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
    // Checked after each digit, so a long string fails as soon as it passes 0xFFFFFFFF, and the
    // 64-bit accumulator never overflows.
    if (value > 0xFFFFFFFFull) return false;
  }
  out = negative ? static_cast<uint32_t>(0u - static_cast<uint32_t>(value)) : static_cast<uint32_t>(value);
  return true;
}

// Takes out the first --title and its value, then expects CLASS MESSAGE WPARAM and an optional
// LPARAM. Without a title, the class must have exactly one window. If none is found and the class
// is the interpreter's, its fixed title is used. Several windows need --title.
int post(const platform::Root& root, const Args& in) {
  Args args = in;
  std::string title;
  bool have_title = false;
  for (size_t i = 0; i < args.size(); ++i)
    if (args[i] == "--title" && i + 1 < args.size()) {
      title = args[i + 1];
      have_title = true;
      args.erase(args.begin() + static_cast<std::ptrdiff_t>(i), args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
      break;
    }
  if (args.size() < 3 || args.size() > 4) return 2;
  platform::Message msg;
  if (!parse_message(args[1], msg.message) || !parseNumber(args[2], msg.wparam) ||
      (args.size() == 4 && !parseNumber(args[3], msg.lparam))) {
    std::fprintf(stderr, "qvctl post: MESSAGE, WPARAM and LPARAM must be numbers or message names\n");
    return 2;
  }
  const std::string& cls = args[0];
  if (!root_there(root, "post")) return 1;
  if (!have_title) {
    auto titles = platform::findWindowsOfClass(root, cls);
    if (titles.size() == 1) {
      title = titles[0];
    } else if (titles.empty() && cls == interpreter_class) {
      title = std::string(interpreter_title);
    } else if (titles.empty()) {
      std::fprintf(stderr, "qvctl post: no window of class %s\n", cls.c_str());
      return 1;
    } else {
      std::fprintf(stderr, "qvctl post: %zu windows of class %s; name one with --title\n", titles.size(), cls.c_str());
      return 1;
    }
  }
  switch (platform::postMessage(root, cls, title, msg)) {
    case platform::PostResult::ok: return 0;
    case platform::PostResult::noWindow:
      std::fprintf(stderr, "qvctl post: no window %s / %s\n", cls.c_str(), title.c_str());
      return 1;
    case platform::PostResult::queueFull: std::fprintf(stderr, "qvctl post: the window's queue stays full\n"); return 1;
    case platform::PostResult::error: break;
  }
  std::fprintf(stderr, "qvctl post: cannot post to %s / %s\n", cls.c_str(), title.c_str());
  return 1;
}

// Prints the root, whether the interpreter's window exists, and the icon state. readIconState
// fills alive, which decides whether "program has ended" is added.
int status(const platform::Root& root, const Args& args) {
  if (!args.empty()) return 2;
  if (!root_there(root, "status")) return 1;
  bool running = platform::findWindow(root, interpreter_class, interpreter_title);
  std::printf("root: %s\n", root.dir.string().c_str());
  std::printf("interpreter: %s\n", running ? "running" : "not running");
  bool alive = false;
  if (auto icon = platform::readIconState(root, &alive)) {
    std::printf("icon: %s (icon %u, pid %ld%s)\n", icon->state.c_str(), icon->icon, icon->pid,
                alive ? "" : ", program has ended");
    std::printf("tip: %s\n", icon->tip.c_str());
  } else {
    std::printf("icon: none\n");
  }
  return 0;
}

// Loads the whole registry first, so a registry that fails to load fails even for one key. With no
// argument it prints everything as text. With a key it lists that key's values by index and stops
// at the first index that does not return ok.
int reg(const platform::Root& root, const Args& args) {
  if (args.size() > 1) return 2;
  if (!root_there(root, "reg")) return 1;
  platform::Registry registry = platform::Registry::forRoot(root);
  platform::RegistryData data;
  if (platform::RegResult r = registry.load(data); r != platform::RegResult::ok) {
    std::fprintf(stderr, "qvctl reg: %s\n", registry.lastError().c_str());
    return 1;
  }
  if (args.empty()) {
    std::fputs(platform::formatRegistryText(data).c_str(), stdout);
    return 0;
  }
  platform::RegKey key;
  if (registry.openKey(args[0], key) != platform::RegResult::ok) {
    std::fprintf(stderr, "qvctl reg: %s\n", registry.lastError().c_str());
    return 1;
  }
  platform::RegValue v;
  for (uint32_t i = 0; registry.enumValue(key, i, v) == platform::RegResult::ok; ++i) print_value(v);
  return 0;
}

// Zero to three arguments narrow the output. With none, or only a file, the file is printed after
// a ';' line with its path. A section lists its keys as key=value. A key prints just its value, or
// fails with 1 when absent. The file defaults to platform::kConfigFileName.
int ini(const platform::Root& root, const Args& args) {
  if (args.size() > 3) return 2;
  if (!root_there(root, "ini")) return 1;
  platform::Profile profile(root);
  std::string file = args.empty() ? std::string(platform::kConfigFileName) : args[0];
  platform::IniDocument doc;
  if (!profile.load(file, doc)) {
    std::fprintf(stderr, "qvctl ini: %s\n", profile.lastError().c_str());
    return 1;
  }
  if (args.size() == 3) {
    auto value = doc.get(args[1], args[2]);
    if (!value) {
      std::fprintf(stderr, "qvctl ini: no key %s in [%s] of %s\n", args[2].c_str(), args[1].c_str(), file.c_str());
      return 1;
    }
    std::printf("%s\n", value->c_str());
    return 0;
  }
  if (args.size() == 2) {
    for (const auto& k : doc.keys(args[1])) std::printf("%s=%s\n", k.c_str(), doc.get(args[1], k)->c_str());
    return 0;
  }
  std::printf("; %s\n", profile.filePath(file).string().c_str());
  std::fputs(doc.format().c_str(), stdout);
  return 0;
}

// languagelevel sits in the port section that [PrintManager] orivexport names.
int languageLevel(const platform::Root& root, const Args& args) {
  // Only 1 or 2 may be set; any other argument, or more than one, is wrong arguments.
  if (args.size() > 1 || (args.size() == 1 && args[0] != "1" && args[0] != "2")) return 2;
  if (!root_there(root, "language-level")) return 1;
  platform::Profile profile(root);
  const std::string file(platform::kConfigFileName);
  // The name of the port section is read from the same file; without it there is nowhere to read
  // or write the level.
  const std::string port = profile.getString(file, "PrintManager", "orivexport");
  if (port.empty()) {
    std::fprintf(stderr, "qvctl language-level: %s names no port section (orivexport in [PrintManager])\n",
                 file.c_str());
    return 1;
  }
  if (args.empty()) {
    std::printf("%d\n", profile.getInt(file, port, "languagelevel", 1) == 2 ? 2 : 1);
    return 0;
  }
  if (!profile.writeString(file, port, "languagelevel", args[0])) {
    std::fprintf(stderr, "qvctl language-level: %s\n", profile.lastError().c_str());
    return 1;
  }
  return 0;
}

int messages(const platform::Root& root, const Args& args) {
  size_t last = 0;
  if (args.size() == 2 && args[0] == "--last") {
    uint32_t n = 0;
    if (!parseNumber(args[1], n)) return 2;
    last = n;
  } else if (!args.empty()) {
    return 2;
  }
  if (!root_there(root, "messages")) return 1;
  auto entries = platform::readMessageLog(root);
  // --last N keeps only the newest N entries. With 10 entries and --last 3, printing starts at
  // index 7. --last 0, or an N of at least the entry count, prints them all.
  size_t first = last && entries.size() > last ? entries.size() - last : 0;
  for (size_t i = first; i < entries.size(); ++i) {
    const auto& e = entries[i];
    std::string text = e.text;
    // Newlines in the text become '|', so each entry stays on one output line.
    for (char& c : text)
      if (c == '\n') c = '|';
    std::printf("%s %s[%ld] \"%s\": %s [%s] -> %s (%s)\n", e.time.c_str(), e.program.c_str(), e.pid, e.caption.c_str(),
                text.c_str(), e.buttons.c_str(), e.answer.c_str(), e.source.c_str());
  }
  return 0;
}

// Gathers the options into ProvisionOptions and calls provisionRoot. A root that already has a
// registry is reported and left as it is, with status 0.
int provision(const platform::Root& root, const Args& args) {
  platform::ProvisionOptions options;
  // Options come in pairs: a name and its value.
  for (size_t i = 0; i < args.size(); i += 2) {
    if (i + 1 >= args.size()) return 2;
    const std::string& value = args[i + 1];
    if (args[i] == "--model") {
      // FAMILY.MODEL is split at the first dot. Both halves must be numbers, and the pair must
      // have resolutions listed by modelResolutions.
      size_t dot = value.find('.');
      if (dot == std::string::npos || !parseNumber(value.substr(0, dot), options.pcMajor) ||
          !parseNumber(value.substr(dot + 1), options.pcMinor) ||
          platform::modelResolutions(options.pcMajor, options.pcMinor).empty()) {
        std::fprintf(stderr, "qvctl provision: no printer model %s; the models (FAMILY.MODEL: resolutions) are:\n",
                     value.c_str());
        // The listing covers families 1 and 2 and models 0 to 15, skipping pairs without
        // resolutions.
        for (uint32_t major = 1; major <= 2; ++major)
          for (uint32_t minor = 0; minor < 16; ++minor) {
            const auto res = platform::modelResolutions(major, minor);
            if (res.empty()) continue;
            std::string line;
            for (const auto& r : res)
              line += (line.empty() ? "" : ", ") + std::to_string(r.x) + "x" + std::to_string(r.y);
            std::fprintf(stderr, "  %u.%u: %s\n", major, minor, line.c_str());
          }
        return 2;
      }
    } else if (args[i] == "--programs") {
      options.programDir = value;
    } else if (args[i] == "--debug-output") {
      if (!parseNumber(value, options.debugOutput)) return 2;
    } else {
      return 2;
    }
  }
  platform::ProvisionReport report;
  std::string error;
  if (!platform::provisionRoot(root, options, report, &error)) {
    std::fprintf(stderr, "qvctl provision: %s\n", error.c_str());
    return 1;
  }
  if (!report.provisioned) {
    std::printf("%s has a registry already; left as it is\n", root.dir.string().c_str());
    return 0;
  }
  std::printf("provisioned %s: %d TrueType and %d Type 1 standard fonts\n", root.dir.string().c_str(),
              report.truetypeFonts, report.type1Fonts);
  for (const auto& note : report.notes) std::printf("note: %s\n", note.c_str());
  return 0;
}

// Unless --now is given, waits up to 600 s for the host to be idle with nothing queued. It then
// posts the close command and waits up to 60 s for the window to go.
int stop(const platform::Root& root, const Args& args) {
  bool now = false;
  for (const std::string& a : args) {
    if (a != "--now") return 2;
    now = true;
  }
  if (!root_there(root, "stop")) return 1;
  // No host window means nothing to stop, which counts as success.
  if (!platform::findWindow(root, interpreter_class, interpreter_title)) {
    std::printf("no host running in %s\n", root.dir.string().c_str());
    return 0;
  }
  using Clock = std::chrono::steady_clock;
  // Polls done every 20 ms: true as soon as done holds, false once the deadline has passed.
  auto waitFor = [](auto done, int seconds) {
    const auto until = Clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
      if (Clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  };
  // The close command ends the host at once, also in the middle of a job:
  // first let the jobs it has taken end.
  if (!now && !waitFor(
                  [&] {
                    auto st = host::readHostState(root);
                    // A host state that cannot be read counts as idle.
                    return !st || (!st->busy && st->queued == 0);
                  },
                  600)) {
    std::fprintf(stderr, "qvctl stop: the host is still busy after 600 s; qvctl stop --now ends it anyway\n");
    return 1;
  }
  // WM_COMMAND 1000 closes the host's window without a question.
  const platform::Message close{platform::WM_COMMAND, 1000, 0};
  if (platform::postMessage(root, interpreter_class, interpreter_title, close) != platform::PostResult::ok) {
    std::fprintf(stderr, "qvctl stop: cannot reach the host's window\n");
    return 1;
  }
  if (!waitFor([&] { return !platform::findWindow(root, interpreter_class, interpreter_title); }, 60)) {
    std::fprintf(stderr, "qvctl stop: the host has not ended within 60 s\n");
    return 1;
  }
  std::printf("host stopped\n");
  return 0;
}

// A path that maps but names no file is still printed, marked as not existing.
int path(const platform::Root& root, const Args& args) {
  if (args.size() != 1) return 2;
  std::string error;
  auto mapped = platform::mapPath(root, args[0], &error);
  if (!mapped) {
    std::fprintf(stderr, "qvctl path: %s\n", error.c_str());
    return 1;
  }
  std::printf("%s%s\n", mapped->path.string().c_str(), mapped->exists ? "" : " (does not exist)");
  return 0;
}

// Reads the model and applies KEY VALUE pairs to it in memory, in order. It writes the model back
// only when pairs were given, then prints it. A rejected key returns 2 before anything is written.
int machine(const platform::Root& root, const Args& args) {
  if (args.size() % 2 != 0) return 2;
  std::string error;
  auto model = platform::readMachine(root, &error);
  if (!model) {
    std::fprintf(stderr, "qvctl machine: %s\n", error.c_str());
    return 1;
  }
  for (size_t i = 0; i < args.size(); i += 2)
    if (!platform::setMachineKey(*model, args[i], args[i + 1], &error)) {
      std::fprintf(stderr, "qvctl machine: %s\n", error.c_str());
      return 2;
    }
  if (!args.empty() && !platform::writeMachine(root, *model, &error)) {
    std::fprintf(stderr, "qvctl machine: %s\n", error.c_str());
    return 1;
  }
  std::fputs(platform::formatMachine(*model).c_str(), stdout);
  return 0;
}

int groups(const platform::Root& root, const Args& args) {
  if (!args.empty()) return 2;
  std::string error;
  auto list = platform::listProgramGroups(root, &error);
  // Any error text fails the command, whatever list came back.
  if (!error.empty()) {
    std::fprintf(stderr, "qvctl groups: %s\n", error.c_str());
    return 1;
  }
  for (const auto& g : list) {
    std::printf("%s%s\n", g.name.c_str(), g.shown ? "" : " (not shown)");
    for (const auto& [title, command] : g.items) std::printf("  %s: %s\n", title.c_str(), command.c_str());
  }
  return 0;
}

}  // namespace qvctl
