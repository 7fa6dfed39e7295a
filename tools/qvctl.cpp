// qvctl: looks at and pokes a system root. See usage() for the commands.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/root.h"
#include "tools/qvctl_commands.h"

namespace {

// One row of the dispatch table: main compares the first argument with name exactly, then calls
// run with the chosen root and the arguments after the name.
struct Command {
    const char* name;
    // The returned value becomes the process exit code; 2 means the arguments were wrong, and main
    // then prints this command's usage.
    int (*run)(const platform::Root&, const qvctl::Args&);
    // The first line is the synopsis; the following lines carry their own six-space indent, so the
    // text prints unchanged both in the help list and after a failed run.
    const char* usage;
};

// The help lists commands in this order, and lookup walks the table from the top, so the first
// entry with a matching name is the one run.
constexpr Command commands[] = {
    {"post", qvctl::post,
     "post [--title TITLE] CLASS MESSAGE WPARAM [LPARAM]\n"
     "      post a window message. MESSAGE and the parameters are numbers (decimal or 0x..)\n"
     "      or WM_COMMAND, WM_DESTROY, WM_CLOSE, WM_USER. Without --title the one window of\n"
     "      the class is taken (QVOX32: \"QVOX32 Application\").\n"
     "      Example: qvctl post QVOX32 WM_COMMAND 40012"},
    {"status", qvctl::status, "status\n      whether the interpreter runs, and its icon state"},
    {"reg", qvctl::reg, "reg [KEY]\n      the registry (system.reg), or the values of one key"},
    {"ini", qvctl::ini, "ini [FILE [SECTION [KEY]]]\n      an INI file (default QVDrv.ini in the Windows folder)"},
    {"messages", qvctl::messages, "messages [--last N]\n      the message boxes shown, with their answers"},
    {"provision", qvctl::provision,
     "provision [--model MAJOR.MINOR] [--programs DIR] [--debug-output N]\n"
     "      provision the root now (a root with a registry is left alone)"},
    {"feed", qvctl::feed,
     "feed [--wait MS] [--timeout S] [--out DIR] [--format png|pbm] [--stop] [JOB-OPTIONS] FILE...\n"
     "      send each file as one job through the job channel, starting the host when it does\n"
     "      not run, wait until the host has served them and tell where the pages went.\n"
     "      --wait MS is the pause before each job's closing line feed (default 5000).\n"
     "      Job options apply to the files after them: --pcl or --type N|auto (the job type;\n"
     "      auto: 2 for PCL, 3 for PostScript by the content), --length N|auto (announce N),\n"
     "      --cut N (send N bytes, then close the channel). --stop ends the host afterwards."},
    {"cancel", qvctl::cancel,
     "cancel [--wait S]\n"
     "      stop the job the interpreter is running (it ends as by an interrupt); the\n"
     "      interpreter stays and takes the next job. Waits up to S seconds (default 10)."},
    {"password", qvctl::password,
     "password PASSWORD | --default\n"
     "      set the exitserver password of the root (an integer; kept as a salted digest), or\n"
     "      go back to the built-in 0. The interpreter reads it when it starts."},
    {"path", qvctl::path, "path WINDOWS-PATH\n      the host file a Windows path names"},
};

void usage(std::FILE* out) {
    std::fputs("usage: qvctl [--root DIR] COMMAND [ARGUMENTS]\n\n"
               "The root is --root DIR, else $QV_ROOT, else $XDG_DATA_HOME/qvox (~/.local/share/qvox).\n\n"
               "Commands:\n",
               out);
    // Only the first line of each usage text gets the two-space indent added here.
    for (const auto& c : commands) std::fprintf(out, "  %s\n", c.usage);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    // Whatever is left in args after this call is read as the command, so args[0] below is the
    // command name.
    auto root_option = platform::take_root_option(args, &error);
    // A bad root option stops the run with exit code 2, before any root is chosen.
    if (!error.empty()) {
        std::fprintf(stderr, "qvctl: %s\n", error.c_str());
        return 2;
    }
    // Help that was asked for goes to stdout with exit code 0; calling qvctl with no arguments is
    // a usage error, reported on stderr with 2.
    if (args.empty() || args[0] == "-h" || args[0] == "--help" || args[0] == "help") {
        usage(args.empty() ? stderr : stdout);
        return args.empty() ? 2 : 0;
    }
    // The root is chosen only after help is handled, so help never depends on one.
    platform::Root root = platform::choose_root(root_option);
    for (const auto& c : commands) {
        if (args[0] != c.name) continue;
        qvctl::Args rest(args.begin() + 1, args.end());
        int rc = c.run(root, rest);
        // Codes other than 2 pass through with no extra output.
        if (rc == 2) std::fprintf(stderr, "usage: qvctl [--root DIR] %s\n", c.usage);
        return rc;
    }
    // An unknown name gets the same exit code 2 as any other usage error.
    std::fprintf(stderr, "qvctl: unknown command '%s'\n\n", args[0].c_str());
    usage(stderr);
    return 2;
}
