// qvctl: looks at and pokes a system root. See usage() for the commands.
#include <getopt.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "control/qvctl_commands.h"
#include "platform/root.h"

#ifndef QV_VERSION
#define QV_VERSION "0"
#endif

namespace {

// One row of the command table: the word that picks the command, the function that runs it with
// the chosen root and the arguments after that word, and its usage text.
struct Command {
  const char* name;
  // Returns the exit status: 0 done, 1 failed, 2 wrong arguments. On 2, main prints the command's
  // usage line.
  int (*run)(const platform::Root&, const qvctl::Args&);
  const char* usage;
};

// main searches this table by exact name. The order of rows sets the order of the help text and of
// the list printed for an unknown command. Each usage string starts with the command's own
// synopsis, so main can put "usage: qvctl [--root DIR]" in front of it.
constexpr Command commands[] = {
    {"post", qvctl::post,
     "post [--title TITLE] CLASS MESSAGE WPARAM [LPARAM]\n"
     "      post a window message. MESSAGE and the parameters are numbers (decimal or 0x..)\n"
     "      or WM_COMMAND, WM_DESTROY, WM_CLOSE, WM_USER. Without --title the one window of\n"
     "      the class is taken (QVOX32: \"QVOX32 Application\").\n"
     "      Example: qvctl post QVOX32 WM_COMMAND 40011 (the icon menu's \"What is this?\")"},
    {"status", qvctl::status, "status\n      whether the interpreter runs, and its icon state"},
    {"reg", qvctl::reg, "reg [KEY]\n      the registry (system.reg), or the values of one key"},
    {"ini", qvctl::ini, "ini [FILE [SECTION [KEY]]]\n      an INI file (default QVDrv.ini in the Windows folder)"},
    {"language-level", qvctl::languageLevel,
     "language-level [1|2]\n"
     "      the PostScript language level of the root (languagelevel in the port section of\n"
     "      QVDrv.ini), or set it; the interpreter reads it when it starts"},
    {"messages", qvctl::messages, "messages [--last N]\n      the message boxes shown, with their answers"},
    {"provision", qvctl::provision,
     "provision [--model FAMILY.MODEL] [--programs DIR] [--debug-output N]\n"
     "      provision the root now (a root with a registry is left alone); a wrong\n"
     "      --model lists the printer models there are (default 1.3)"},
    {"feed", qvctl::feed,
     "feed [--wait MS] [--timeout S] [--out DIR] [--format png|pbm] [--stop] [JOB-OPTIONS] FILE...\n"
     "      send each file as one job through the job channel, starting the host when it does\n"
     "      not run, wait until the host has served them and tell where the pages went.\n"
     "      --wait MS is the pause before each job's closing line feed (default 0).\n"
     "      Job options apply to the files after them: --pcl or --type N|auto (the job type;\n"
     "      auto: 2 for PCL, 3 for PostScript by the content), --length N|auto (announce N),\n"
     "      --cut N (send N bytes, then close the channel). --stop ends the host afterwards."},
    {"spool", qvctl::spool,
     "spool\n      the spooler: the monitor's ports, the interpreter it feeds, the document being\n"
     "      fed (bytes written and delivered) and the jobs waiting"},
    {"stop", qvctl::stop,
     "stop [--now]\n"
     "      end the running host cleanly: after the jobs it has taken (--now: at once)"},
    {"cancel", qvctl::cancel,
     "cancel [--wait S]\n"
     "      stop the job the interpreter is running (it ends as by an interrupt); the\n"
     "      interpreter stays and takes the next job. Waits up to S seconds (default 10)."},
    {"password", qvctl::password,
     "password [PASSWORD | --default]\n"
     "      show the exitserver password of the root (the random one a shared root was given),\n"
     "      set it (an integer; kept as a salted digest), or go back to the built-in 0.\n"
     "      The interpreter reads it when it starts."},
    {"path", qvctl::path, "path WINDOWS-PATH\n      the host file a Windows path names"},
    {"machine", qvctl::machine,
     "machine [KEY VALUE]...\n"
     "      the machine model (machine.ini: the hardware the setup program detects), or set keys:\n"
     "      card BASE|none, irq N, product CODE, ports ADDR,ADDR|none, printer ADDR|none,\n"
     "      printer-code CODE, printer-irq N. Example: qvctl machine card none printer 0x378"},
    {"groups", qvctl::groups, "groups\n      the program groups and their items"},
};

void usage(std::FILE* out) {
  std::fputs(
      "usage: qvctl [--root DIR] COMMAND [ARGUMENTS]\n"
      "Looks at and pokes a system root of qvox and its background host.\n\n"
      "It shows the registry, the INI files and the message boxes shown, sends jobs\n"
      "to the background host (starting it when it does not run) and stops it.\n\n"
      "The root is --root DIR, else $QV_ROOT, else $XDG_DATA_HOME/qvox (~/.local/share/qvox).\n"
      "Options take their value as --opt VALUE or --opt=VALUE.\n\n"
      "Commands:\n",
      out);
  // Only the first line of each usage gets the two-space indent here; its later lines carry their
  // own six spaces.
  for (const auto& c : commands) std::fprintf(out, "  %s\n", c.usage);
  std::fputs(
      "\n  -h, --help     show this text and exit\n"
      "  --version      show the version and exit\n\n"
      "Exit status: 0 done, 1 failed, 2 wrong arguments.\n",
      out);
}

// --opt=value becomes --opt value (for the options of the commands).
qvctl::Args splitInlineValues(const qvctl::Args& in) {
  qvctl::Args out;
  for (const std::string& a : in) {
    const size_t eq = a.find('=');
    // Only arguments that start with two dashes and have a name before the first '=' are split,
    // and only at that first '=': --last=5 gives --last and 5, --a=b=c gives --a and b=c, while
    // --=x, -x=1 and KEY=VALUE stay whole.
    if (a.rfind("--", 0) == 0 && eq != std::string::npos && eq > 2) {
      out.push_back(a.substr(0, eq));
      out.push_back(a.substr(eq + 1));
    } else {
      out.push_back(a);
    }
  }
  return out;
}

}  // namespace

// Parses the global options up to the command word and chooses the root. It then hands the
// remaining arguments, with inline values split, to the command whose name matches.
int main(int argc, char** argv) {
  std::optional<std::string> rootOption;
  // Long-only options get codes from 256 up, beyond any character getopt_long can return for a
  // short option.
  enum : int { kRoot = 256, kVersion };
  static const option options[] = {
      {"root", required_argument, nullptr, kRoot},
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, kVersion},
      {nullptr, 0, nullptr, 0},
  };
  auto hint = [] { std::fputs("Try 'qvctl --help' for more information.\n", stderr); };
  // getopt_long prints nothing itself; the ':' and default cases below write their own messages.
  opterr = 0;
  // "+": the options before the command; the command's own come after it.
  for (int c; (c = getopt_long(argc, argv, "+:h", options, nullptr)) != -1;) {
    switch (c) {
      case 'h': usage(stdout); return 0;
      case kVersion: std::printf("qvctl (qvox) %s\n", QV_VERSION); return 0;
      case kRoot:
        // An empty value, as from --root=, is refused. Each comma expression prints its message
        // and the hint, then returns 2.
        if (!*optarg) return std::fputs("qvctl: --root needs a folder\n", stderr), hint(), 2;
        rootOption = optarg;
        break;
      case ':': return std::fprintf(stderr, "qvctl: %s needs a value\n", argv[optind - 1]), hint(), 2;
      default: return std::fprintf(stderr, "qvctl: unknown option %s\n", argv[optind - 1]), hint(), 2;
    }
  }
  // Because parsing stopped at the first non-option, args[0] is the command and everything after
  // it, options included, belongs to that command.
  std::vector<std::string> args(argv + optind, argv + argc);
  if (args.empty()) {
    std::fputs("qvctl: no command given\n", stderr);
    hint();
    return 2;
  }
  if (args[0] == "help") {
    usage(stdout);
    return 0;
  }
  // rootOption is empty unless --root was given; the root is chosen only once the global arguments
  // have passed the checks above.
  platform::Root root = platform::chooseRoot(rootOption);
  for (const auto& c : commands) {
    if (args[0] != c.name) continue;
    // Per-command help is recognised only as the first argument after the command word.
    qvctl::Args rest = splitInlineValues(qvctl::Args(args.begin() + 1, args.end()));
    if (!rest.empty() && (rest[0] == "-h" || rest[0] == "--help")) {
      std::printf("usage: qvctl [--root DIR] %s\n", c.usage);
      return 0;
    }
    int rc = c.run(root, rest);
    // Any status other than 2 passes through to the shell unchanged.
    if (rc == 2) std::fprintf(stderr, "usage: qvctl [--root DIR] %s\n", c.usage);
    return rc;
  }
  // No command matched: the word is named and every command is listed before exiting with 2.
  std::fprintf(stderr, "qvctl: unknown command '%s'; the commands are:", args[0].c_str());
  for (const auto& c : commands) std::fprintf(stderr, " %s", c.name);
  std::fputs("\n", stderr);
  hint();
  return 2;
}
