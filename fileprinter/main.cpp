// qvsend: the file printer. Files named on the command line are printed in order; without
// files it shows its menu. Ctrl-C while a file is sent is the status dialog's Cancel.
#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "fileprinter/app.h"

namespace {

fileprinter::App* gApp = nullptr;  // the one application, for the Ctrl-C handler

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
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string error;
  auto rootOption = platform::takeRootOption(args, &error);
  if (!error.empty()) {
    std::fprintf(stderr, "qvsend: %s\n", error.c_str());
    return 2;
  }
  fileprinter::AppOptions options;
  std::vector<std::string> files;
  bool list = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      usage(stdout);
      return 0;
    } else if (a == "--version") {
      std::puts("QV Send Version 1.0");
      return 0;
    } else if (a == "--printers") {
      list = true;
    } else if (a == "--printer" && i + 1 < args.size()) {
      options.printer = args[++i];
    } else if (a == "--copies" && i + 1 < args.size()) {
      const std::string& v = args[++i];
      int n = 0;
      for (char c : v) n = (c >= '0' && c <= '9' && n < 1000) ? n * 10 + (c - '0') : 10000;
      if (v.empty() || n < 1 || n > 999) {
        std::fprintf(stderr, "qvsend: --copies takes a number from 1 to 999\n");
        return 2;
      }
      options.copies = n;
    } else if (a == "--") {
      files.insert(files.end(), args.begin() + long(i) + 1, args.end());
      break;
    } else if (a.size() > 1 && a[0] == '-') {
      std::fprintf(stderr, "qvsend: unknown option or missing value: %s\n", a.c_str());
      usage(stderr);
      return 2;
    } else {
      files.push_back(a);
    }
  }
  const platform::Root root = platform::chooseRoot(rootOption);
  const auto& calls = fileprinter::spoolerCalls();
  if (list) {
    for (const auto& p : calls.list(root)) std::printf("%s\t%s\n", p.name.c_str(), p.port.c_str());
    return 0;
  }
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
    if (r == fileprinter::PrintResult::cancelled && app.userAbort()) return 130;
    if (r == fileprinter::PrintResult::failed) status = 1;
  }
  return status;
}
