// setup: installs the system into a system root. Every dialog is a terminal prompt; with
// --unattended the answers come from the options and nothing is asked.
#include <getopt.h>
#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "machine/machine.h"
#include "platform/root.h"
#include "setup/sequence.h"

namespace {

// Printed alone by --version, which returns before the root is chosen or any dialog runs.
constexpr const char* kVersion = "setup (Dravik 2.0) 1.0";

void usage(std::FILE* out) {
  std::fputs(
      "usage: setup [--root DIR] [--unattended] [OPTIONS]\n"
      "Installs Dravik 2.0 into the system root (--root, else $QV_ROOT, else ~/.local/share/qvox).\n"
      "Without --unattended every dialog is a prompt on the terminal.\n\n"
      "Answers of the dialogs (also the values shown first in a prompt):\n"
      "  --product-name NAME   the printer name of the hardware dialog\n"
      "  --irq N               the IRQ, 10 to 15\n"
      "  --io-base HEX         the I/O base: 140, 180, 240 or 280\n"
      "  --dest FOLDER         the destination folder (default C:\\DRAVIK20)\n"
      "  --unknown-hardware continue|quit   when the hardware is not found or not supported\n"
      "                        (default continue: the default settings are used)\n"
      "  --restart yes|no      restart Windows at the end (default no)\n"
      "What the installation script provides on a fresh root:\n"
      "  --model MAJOR.MINOR   printer family and model (default 1.3)\n"
      "  --debug-output N      the interpreter's \"Debug Output\" value (default 0)\n"
      "  --source DIR          where the programs are taken from (default: this program's folder)\n"
      "Other:\n"
      "  --if-new              do nothing when the root is installed already\n"
      "  --quiet               no dialog output (with --unattended)\n"
      "  --help, --version\n\n"
      "Exit status: 0 installed, 1 failed, 2 usage, 3 quit by the user.\n",
      out);
}

// Accepts only a plain decimal string of 1 to 10 digits whose value fits in 32 bits. Signs,
// spaces, hex digits and the empty string are refused, and `out` is left untouched on refusal. For
// example, "4294967295" passes, while "4294967296" has ten digits but exceeds 0xFFFFFFFF and
// fails.
bool parseU32(const std::string& s, uint32_t& out) {
  // At most ten digits keeps the value below 10^10, so the 64-bit accumulator cannot overflow
  // before the range check at the end.
  if (s.empty() || s.size() > 10) return false;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + uint64_t(c - '0');
  }
  if (v > 0xFFFFFFFFull) return false;
  out = uint32_t(v);
  return true;
}

// Returns the folder of the running executable, read through the Linux /proc/self/exe link. It
// returns an empty path when the link cannot be read. main uses it as the default --source.
std::filesystem::path programDir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe.parent_path();
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::string> rootOption;
  bool unattended = false, quiet = false, restart = false, continueUnknown = true;
  setup::SetupOptions o;
  // Every command-line error goes through this lambda: the message and the help hint go to stderr,
  // and the exit status is 2, as the usage text promises.
  auto bad = [](const std::string& what) {
    std::fprintf(stderr, "setup: %s\n", what.c_str());
    std::fputs("Try 'setup --help' for more information.\n", stderr);
    return 2;
  };
  // Long-option codes start at 256, so none can equal a short option character such as 'h', or the
  // '?' and ':' that getopt_long returns for errors.
  enum : int {
    kRoot = 256,
    kUnattended,
    kQuiet,
    kIfNew,
    kProductName,
    kIrq,
    kIoBase,
    kDest,
    kUnknownHardware,
    kRestart,
    kModel,
    kDebugOutput,
    kSource,
    kVersionOption
  };
  static const option options[] = {
      {"root", required_argument, nullptr, kRoot},
      {"unattended", no_argument, nullptr, kUnattended},
      {"quiet", no_argument, nullptr, kQuiet},
      {"if-new", no_argument, nullptr, kIfNew},
      {"product-name", required_argument, nullptr, kProductName},
      {"irq", required_argument, nullptr, kIrq},
      {"io-base", required_argument, nullptr, kIoBase},
      {"dest", required_argument, nullptr, kDest},
      {"unknown-hardware", required_argument, nullptr, kUnknownHardware},
      {"restart", required_argument, nullptr, kRestart},
      {"model", required_argument, nullptr, kModel},
      {"debug-output", required_argument, nullptr, kDebugOutput},
      {"source", required_argument, nullptr, kSource},
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, kVersionOption},
      {nullptr, 0, nullptr, 0},
  };
  // With opterr cleared, getopt_long prints nothing itself. The leading ':' in the option string
  // makes a missing value come back as ':' instead of '?', so the two errors get separate messages
  // below.
  opterr = 0;
  for (int c; (c = getopt_long(argc, argv, ":h", options, nullptr)) != -1;) {
    // optarg is null for options that take no value, and v is then empty.
    const std::string v = optarg ? optarg : "";
    switch (c) {
      case 'h': usage(stdout); return 0;
      case kVersionOption: std::printf("%s\n", kVersion); return 0;
      case kRoot:
        if (v.empty()) return bad("--root needs a folder");
        rootOption = v;
        break;
      case kUnattended: unattended = true; break;
      case kQuiet: quiet = true; break;
      case kIfNew: o.ifNew = true; break;
      case kProductName: o.productName = v; break;
      case kIrq: o.irq = v; break;
      case kIoBase: o.ioBase = v; break;
      case kDest: o.destination = v; break;
      case kUnknownHardware:
        // Only these two words are accepted. The flag later presets both the unknown-hardware and
        // the unsupported-hardware questions.
        if (v != "continue" && v != "quit") return bad("--unknown-hardware takes continue or quit");
        continueUnknown = v == "continue";
        break;
      case kRestart:
        if (v != "yes" && v != "no") return bad("--restart takes yes or no");
        restart = v == "yes";
        break;
      case kModel: {
        // Splits at the first dot. "1.3" gives major 1 and minor 3, while "13", "1." and "1.3.4"
        // fail because one side is missing or holds a non-digit. A failed minor may leave pcMajor
        // already written, but the program exits then.
        const size_t dot = v.find('.');
        if (dot == std::string::npos || !parseU32(v.substr(0, dot), o.script.pcMajor) ||
            !parseU32(v.substr(dot + 1), o.script.pcMinor))
          return bad("--model takes MAJOR.MINOR, such as 1.3");
        break;
      }
      case kDebugOutput:
        if (!parseU32(v, o.script.debugOutput)) return bad("--debug-output takes a number");
        break;
      // Made absolute against the current directory at this point, so the stored path no longer
      // depends on it.
      case kSource: o.sourceDir = std::filesystem::absolute(v); break;
      // After getopt_long returns, argv[optind - 1] is the word it just consumed, which is the
      // option being reported.
      case ':': return bad(std::string(argv[optind - 1]) + " needs a value");
      default: return bad(std::string("unknown option ") + argv[optind - 1]);
    }
  }
  // Setup takes no operands, so the first leftover word is reported and the exit status is 2.
  if (optind < argc) return bad(std::string("unexpected argument ") + argv[optind]);
  // --quiet only silences dialog output, and it is refused unless the answers come from the
  // options.
  if (quiet && !unattended) return bad("--quiet needs --unattended");
  // programDir can also yield an empty path, in which case sourceDir stays empty.
  if (o.sourceDir.empty()) o.sourceDir = programDir();
  // The installation script takes its programs from the same folder the copy uses.
  o.script.programDir = o.sourceDir;

  const platform::Root root = platform::chooseRoot(rootOption);
  std::string error;
  // The machine model must be readable before any dialog, because hardware detection goes through
  // its ports. If it cannot be read, the exit status is 1.
  auto machine = platform::readMachine(root, &error);
  if (!machine) {
    std::fprintf(stderr, "setup: the machine model: %s\n", error.c_str());
    return 1;
  }
  platform::MachinePorts ports(*machine);
  // Port reads and writes go to the machine model through `ports`, which the lambdas capture by
  // reference and which outlives runSetup. The third callable sleeps 1 ms each time it is called.
  setup::PortIo io{[&](uint16_t p) { return ports.in(p); }, [&](uint16_t p, uint8_t v) { ports.out(p, v); },
                   [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }};
  // Reads answers from stdin and writes dialogs to stdout. The unattended and quiet flags decide
  // whether it prompts and whether it prints.
  setup::Frontend ui(stdin, stdout, unattended, quiet);
  // These presets carry the command-line answers to the three yes/no questions; without
  // --unknown-hardware or --restart they are continue and no.
  ui.preset(setup::Question::unknownHardware, continueUnknown);
  ui.preset(setup::Question::unsupportedHardware, continueUnknown);
  ui.preset(setup::Question::restart, restart);
  // SetupResult values are the exit codes themselves: 0 installed, 1 failed, 3 quit.
  const setup::SetupResult result = setup::runSetup(root, ui, o, io);
  if (result == setup::kQuitByUser) std::fprintf(stderr, "setup: quit; nothing was installed\n");
  return result;
}
