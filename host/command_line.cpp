#include "host/command_line.h"

#include <charconv>

#include "device/options.h"

#ifndef QV_VERSION
#define QV_VERSION "0"
#endif

namespace host {

const char* const kVersion = "qvox32 (qvox) " QV_VERSION;

const char* const kQvoxUsage =
    "usage: qvox32 [OPTION]... [FILE]...\n"
    "Runs PostScript jobs and prints their pages as image files.\n"
    "\n"
    "With FILE arguments each file is run as one job, in order, in one process;\n"
    "- is standard input. What the jobs print goes to standard output, each printed\n"
    "page becomes an image file, and after the run one line per job on standard\n"
    "error tells the pages written and where, or the error that ended the job.\n"
    "\n"
    "Without FILE arguments qvox32 is the background host: it waits for jobs on the\n"
    "job channel (its standard input, a pipe from the port monitor or from\n"
    "'qvctl feed') and runs them until 'qvctl stop' ends it.\n"
    "\n"
    "Options (--opt VALUE and --opt=VALUE are the same):\n"
    "  --root DIR          the system root: registry, QVDrv.ini, fonts, message file;\n"
    "                      default $QV_ROOT, else $XDG_DATA_HOME/qvox (~/.local/share/qvox);\n"
    "                      a fresh root is set up on first use\n"
    "  --out DIR           the folder of the page images (default ./out; the host:\n"
    "                      ROOT/output); pages are page-0001.png, page-0002.png, ...\n"
    "  --output TEMPLATE   page names with a printf-style number, e.g. out/doc-%03d.png;\n"
    "                      - writes the pages to standard output, one image after\n"
    "                      another (what the jobs print then goes to standard error)\n"
    "  --format png|pbm    the image format (default png)\n"
    "  --resolution R|XxY  print every page at this resolution, e.g. 600 or 1200x600\n"
    "  --pages FIRST-LAST  write only these pages of each job: 2-5, 3- or 4\n"
    "  --overwrite         replace page images already there; by default the\n"
    "                      numbering continues after the pages in the folder\n"
    "  --pcl, --ps         run every file as PCL or as PostScript (default: PCL when\n"
    "                      a file starts with ESC, as PCL and PJL jobs do)\n"
    "  --language-level 1|2  run the PostScript language of this level instead of\n"
    "                      the root's languagelevel (QVDrv.ini), for this run only\n"
    "  -q, --quiet         no summary lines on standard error\n"
    "  -h, --help          show this text and exit\n"
    "  --version           show the version and exit\n"
    "\n"
    "Environment:\n"
    "  QV_ROOT             the system root when --root is not given\n"
    "  QV_ANSWERS          answers for the message boxes, e.g. retry,cancel\n"
    "\n"
    "Exit status: 0 when every job ran without error; 1 when a job file cannot be\n"
    "read, a job ends in a PostScript error or its pages cannot be written, or the\n"
    "program cannot start; 2 for a wrong command line.\n";

namespace {

bool parsePages(const std::string& text, int* first, int* last) {
  auto number = [](std::string_view s, int* out) {
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), *out);
    return ec == std::errc() && end == s.data() + s.size() && *out >= 1;
  };
  const size_t dash = text.find('-');
  if (dash == std::string::npos) {
    if (!number(text, first)) return false;
    *last = *first;
    return true;
  }
  const std::string_view a = std::string_view(text).substr(0, dash), b = std::string_view(text).substr(dash + 1);
  *first = 1;
  *last = INT_MAX;
  if (!a.empty() && !number(a, first)) return false;
  if (!b.empty() && !number(b, last)) return false;
  return !(a.empty() && b.empty()) && *first <= *last;
}

}  // namespace

bool parseCommandLine(const std::vector<std::string>& args, CommandLine* out, std::string* error) {
  host::ProgramOptions& p = out->program;
  bool optionsEnd = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string a = args[i];
    if (optionsEnd || a == "-" || a.empty() || a[0] != '-') {
      p.jobs.push_back(a);
      continue;
    }
    if (a == "--") {
      optionsEnd = true;
      continue;
    }
    if (a == "-h" || a == "--help") {
      out->help = true;
      continue;
    }
    if (a == "--version") {
      out->version = true;
      continue;
    }
    if (a == "-q" || a == "--quiet") {
      p.quiet = true;
      continue;
    }
    if (a == "--overwrite") {
      p.pages.overwrite = true;
      continue;
    }
    if (a == "--pcl" || a == "--ps") {
      p.language = a == "--pcl" ? host::Language::pcl : host::Language::postscript;
      continue;
    }
    // Options with a value: --opt VALUE or --opt=VALUE.
    std::string value;
    const size_t eq = a.find('=');
    const bool inlineValue = a.rfind("--", 0) == 0 && eq != std::string::npos;
    if (inlineValue) {
      value = a.substr(eq + 1);
      a = a.substr(0, eq);
    }
    static const char* const kValued[] = {"--root", "--out", "--output", "--format", "--resolution", "--pages",
                                          "--language-level"};
    bool known = false;
    for (const char* k : kValued) known = known || a == k;
    if (!known) {
      *error = "unknown option " + a;
      return false;
    }
    if (!inlineValue) {
      if (i + 1 >= args.size()) {
        *error = a + " needs a value";
        return false;
      }
      value = args[++i];
    }
    if (a == "--root") {
      if (value.empty()) return *error = "--root needs a folder", false;
      p.root = value;
    } else if (a == "--output") {
      if (!device::checkPagePattern(value, error)) return false;
      p.pages.pattern = value;
      out->outGiven = true;
    } else if (a == "--language-level") {
      if (value != "1" && value != "2") return *error = "--language-level takes 1 or 2, not " + value, false;
      p.languageLevel = value == "2" ? 2 : 1;
    } else if (a == "--pages") {
      if (!parsePages(value, &p.pages.first, &p.pages.last)) {
        *error = "--pages takes FIRST-LAST, FIRST- or one page number (from 1), not " + value;
        return false;
      }
    } else {
      if (a == "--out") {
        if (value.empty()) return *error = "--out needs a folder", false;
        out->outGiven = true;
      }
      const std::vector<std::string> pair{a, value};
      size_t at = 0;
      device::takeOutputOption(pair, at, &p.device, error);
      if (!error->empty()) return false;
    }
  }
  return true;
}

}  // namespace host
