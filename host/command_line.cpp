/*
 * Turns the program's arguments into a CommandLine. getopt_long walks them with the long option
 * table below, and each option either fills a field of the program options or stops with an error
 * message. Whatever is left after the options becomes the list of jobs. A page pattern given
 * without --format then picks the image format from its extension. The version and usage texts are
 * kept here for the caller; parseCommandLine only sets the help and version flags.
 */
#include "host/command_line.h"

#include <getopt.h>

#include <charconv>
#include <climits>
#include <filesystem>

#include "device/options.h"

#ifndef QV_VERSION
// A build that does not define a version gets 0 in the version line.
#define QV_VERSION "0"
#endif

namespace host {

const char* const kVersion = "qvox32 (qvox) " QV_VERSION;

// The help text, printed when the help flag set by parseCommandLine is on.
const char* const kQvoxUsage =
    "usage: qvox32 [OPTION]... [FILE]...\n"
    "Runs PostScript jobs and prints their pages as image files.\n"
    "\n"
    "Each FILE is run as one job, in order, in one process; - is standard input,\n"
    "and without FILE arguments standard input is the one job. What the jobs print\n"
    "goes to standard output, each printed page becomes an image file, and after\n"
    "the run one line per job on standard error tells the pages written and where,\n"
    "or the error that ended the job.\n"
    "\n"
    "With --host qvox32 is the background host: it waits for jobs on the job\n"
    "channel (its standard input, a pipe from the port monitor or from\n"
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
    "  --host              be the background host (the port monitor starts it so)\n"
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

// Accepts N, N-M, N- and -M with page numbers from 1: 2-5 gives 2 and 5, 3- gives 3 and INT_MAX,
// -4 gives 1 and 4, and 4 gives 4 and 4. A lone dash, 0, 5-2 or trailing text fail.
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
  enum : int {
    // Long-only options get codes from 256 up, past every char value, so they never meet a short
    // option letter; the error path below tells them apart by this.
    kRoot = 256,
    kOut,
    kOutput,
    kFormat,
    kResolution,
    kPages,
    kOverwrite,
    kPcl,
    kPs,
    kVersionOption,
    kHost,
    kLanguageLevel
  };
  // The last, all-zero entry ends the table for getopt_long.
  static const option kOptions[] = {
      {"root", required_argument, nullptr, kRoot},
      {"out", required_argument, nullptr, kOut},
      {"output", required_argument, nullptr, kOutput},
      {"format", required_argument, nullptr, kFormat},
      {"resolution", required_argument, nullptr, kResolution},
      {"pages", required_argument, nullptr, kPages},
      {"overwrite", no_argument, nullptr, kOverwrite},
      {"pcl", no_argument, nullptr, kPcl},
      {"ps", no_argument, nullptr, kPs},
      {"host", no_argument, nullptr, kHost},
      {"language-level", required_argument, nullptr, kLanguageLevel},
      {"quiet", no_argument, nullptr, 'q'},
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, kVersionOption},
      {nullptr, 0, nullptr, 0},
  };
  // getopt_long takes the first word as the program's name, so one is put in front. argv points
  // into these strings, so words must stay unchanged while argv is in use.
  std::vector<std::string> words{"qvox32"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  bool formatGiven = false;
  optind = 0;  // a fresh scan
  opterr = 0;  // the messages below say it in this program's words
  // The leading colon makes a missing value come back as ':' rather than '?', so the two errors
  // get different messages below.
  for (int c; (c = getopt_long(int(words.size()), argv.data(), ":qh", kOptions, nullptr)) != -1;) {
    // optarg is null for options that take no value.
    const std::string value = optarg ? optarg : "";
    switch (c) {
      case 'h': out->help = true; break;
      case 'q': p.quiet = true; break;
      case kVersionOption: out->version = true; break;
      case kHost: out->host = true; break;
      case kOverwrite: p.pages.overwrite = true; break;
      case kPcl: p.language = host::Language::pcl; break;
      case kPs: p.language = host::Language::postscript; break;
      case kRoot:
        // Catches an empty value such as --root=.
        if (value.empty()) return *error = "--root needs a folder", false;
        p.root = value;
        break;
      case kOut:
        if (value.empty()) return *error = "--out needs a folder", false;
        p.device.outputFolder = value;
        out->outGiven = true;
        break;
      case kOutput:
        // checkPagePattern writes its own message into error when it refuses a pattern.
        if (!device::checkPagePattern(value, error)) return false;
        p.pages.pattern = value;
        out->outGiven = true;
        break;
      case kFormat:
        if (!device::parseImageFormat(value, &p.device.format))
          return *error = "--format takes png or pbm, not " + value, false;
        // Remembered so that the page pattern's extension cannot override an explicit format after
        // the loop.
        formatGiven = true;
        break;
      case kResolution:
        if (!device::parseResolution(value, &p.device.forced))
          return *error = "--resolution takes 300, 600x600, 800x300, 1200x600 and the like, not " + value, false;
        break;
      case kLanguageLevel:
        if (value != "1" && value != "2") return *error = "--language-level takes 1 or 2, not " + value, false;
        p.languageLevel = value == "2" ? 2 : 1;
        break;
      case kPages:
        if (!parsePages(value, &p.pages.first, &p.pages.last))
          return *error = "--pages takes FIRST-LAST, FIRST- or one page number (from 1), not " + value, false;
        break;
      case ':': {
        // The option as given, without an inline value.
        std::string name = argv[size_t(optind - 1)];
        return *error = name.substr(0, name.find('=')) + " needs a value", false;
      }
      default: {
        std::string name = argv[size_t(optind - 1)];
        name = name.substr(0, name.find('='));
        // A long option given a value it does not take sets optopt to that option's code, which is
        // 256 or more. An unknown long option leaves optopt at 0 and is named by its word; an
        // unknown short option is named by its letter.
        if (optopt >= 256) return *error = name + " takes no value", false;  // --overwrite=yes
        if (optopt) name = std::string("-") + char(optopt);
        return *error = "unknown option " + name, false;
      }
    }
  }
  // getopt_long moved the operands behind the options in argv.
  for (int i = optind; i < int(words.size()); ++i) p.jobs.push_back(argv[size_t(i)]);
  // Without --format the page names say the format: pages/x-%03d.pbm is PBM.
  if (!formatGiven && !p.pages.pattern.empty() && p.pages.pattern != "-") {
    // The extension without its dot names the format, so .pbm gives pbm. The result of
    // parseImageFormat is not checked, so an unknown extension does not fail the command line.
    const std::string ext = std::filesystem::path(p.pages.pattern).extension().string();
    device::parseImageFormat(ext.empty() ? std::string() : ext.substr(1), &p.device.format);
  }
  return true;
}

}  // namespace host
