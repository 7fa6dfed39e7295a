// qvsend: the file printer. Files named on the command line are printed in order; without
// files it shows its menu. Ctrl-C while a file is sent is the status dialog's Cancel.
#include <getopt.h>
#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "fileprinter/app.h"

namespace {

fileprinter::App* gApp = nullptr;  // the one application, for the Ctrl-C handler

// Runs on SIGINT. printing_ is cleared during a print run, so a Ctrl-C then only sets the Cancel
// flag that the send loop and the job wait poll. At any other time, such as at a menu prompt or
// before the App exists, the default action is restored and the signal raised again, which ends
// the program as an untrapped Ctrl-C would.
void onInterrupt(int) {
  if (gApp && !gApp->printing())
    gApp->userAbort() = true;  // a lock-free atomic store
  else {
    std::signal(SIGINT, SIG_DFL);
    std::raise(SIGINT);
  }
}

void usage(std::FILE* out) {
  std::fputs(
      "usage: qvsend [--root DIR] [--printer NAME] [--copies N] [--printers] [FILE...]\n"
      "Sends PostScript or PCL files unchanged to a printer through the spooler, each as a RAW\n"
      "document, in the order given; without files, shows the QV Send menu.\n"
      "  --printer NAME  the printer (default: the one on DKCL: for PCL files, on DKS: for others;\n"
      "                  asked on a terminal)\n"
      "  --copies N      copies of each file, 1 to 999 (default 1; asked on a terminal)\n"
      "  --printers      list the printers and their ports\n"
      "Ctrl-C while sending cancels the document: nothing of it prints.\n"
      "Exit status: 0 printed, 1 a file could not be printed, 2 usage, 130 cancelled.\n",
      out);
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::string> rootOption;
  fileprinter::AppOptions options;
  bool list = false;
  // Reports a usage error on standard error and yields exit status 2, the status the usage text
  // gives for usage errors.
  auto bad = [](const std::string& what) {
    std::fprintf(stderr, "qvsend: %s\n", what.c_str());
    std::fputs("Try 'qvsend --help' for more information.\n", stderr);
    return 2;
  };
  // Long-only options take codes from 256 up, so they cannot clash with a short option character
  // such as 'h'.
  enum : int { kRoot = 256, kPrinter, kCopies, kPrinters, kVersion };
  static const option longOptions[] = {
      {"root", required_argument, nullptr, kRoot},
      {"printer", required_argument, nullptr, kPrinter},
      {"copies", required_argument, nullptr, kCopies},
      {"printers", no_argument, nullptr, kPrinters},
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, kVersion},
      {nullptr, 0, nullptr, 0},
  };
  // With opterr at 0 and the leading ':' in the option string, getopt_long prints nothing itself
  // and returns ':' for a missing value and '?' for an unknown option; bad() answers both.
  opterr = 0;
  // Files and options may come in any order; "--" ends the options.
  for (int c; (c = getopt_long(argc, argv, ":h", longOptions, nullptr)) != -1;) {
    const std::string v = optarg ? optarg : "";
    switch (c) {
      case 'h': usage(stdout); return 0;
      case kVersion: std::puts("QV Send Version 1.0"); return 0;
      case kRoot:
        if (v.empty()) return bad("--root needs a folder");
        rootOption = v;
        break;
      case kPrinters: list = true; break;
      case kPrinter: options.printer = v; break;
      case kCopies: {
        int n = 0;
        // Digits build n while it is below 1000. Any other character, or a digit once n reaches
        // 1000, pins n at 10000, so n cannot overflow and fails the range test: "12" gives 12,
        // "1000" gives 1000 and "12345" gives 10000, the last two rejected, as is "0".
        for (char ch : v) n = (ch >= '0' && ch <= '9' && n < 1000) ? n * 10 + (ch - '0') : 10000;
        if (v.empty() || n < 1 || n > 999) return bad("--copies takes a number from 1 to 999");
        options.copies = n;
        break;
      }
      case ':': return bad(std::string(argv[optind - 1]) + " needs a value");
      default: return bad(std::string("unknown option ") + argv[optind - 1]);
    }
  }
  const std::vector<std::string> files(argv + optind, argv + argc);
  const platform::Root root = platform::chooseRoot(rootOption);
  const auto& calls = fileprinter::spoolerCalls();
  if (list) {
    for (const auto& p : calls.list(root)) std::printf("%s\t%s\n", p.name.c_str(), p.port.c_str());
    return 0;
  }
  // Prompts only when standard input is a terminal and no printer was named; a given --copies
  // alone still leaves the printer to be asked.
  options.prompts = ::isatty(0) && !options.printer;
  options.progressBar = ::isatty(2);
  fileprinter::App app(root, calls, options, stdin, stdout, stderr);
  gApp = &app;
  struct sigaction sa {};
  sa.sa_handler = onInterrupt;  // no SA_RESTART: a read in progress returns at once
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  if (files.empty()) return app.runMenu();
  int status = 0;
  for (const std::string& f : files) {
    const auto r = app.openDocument(f);
    // A Ctrl-C cancel ends the whole run with status 130 and skips the files after it; a failed
    // file only sets status 1, and the next file is still printed.
    if (r == fileprinter::PrintResult::cancelled && app.userAbort()) return 130;
    if (r == fileprinter::PrintResult::failed) status = 1;
  }
  return status;
}
