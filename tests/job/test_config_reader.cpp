// The QVDrv.ini reader: sections and keys without regard to case, number
// forms, the dkterntd parity rule, text values, damaged and over-long
// lines, and the messages the reader issues.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "env/config.h"
#include "platform/paths.h"
#include "tests/job/console_capture.h"

namespace {

using env::Config;

// Each "#" line gives a message number, read as hexadecimal, and the line after it gives the text;
// #31 is the message 49 named in the stdport cases. The tests look for these texts on the console
// instead of the reader's own wording.
constexpr const char* kMessageFile = "#2E\nno port section\n#31\nbad stdport\n#32\nno fonts\n#33\nno folder\n";

// What one parse leaves behind: the filled Config, everything written to the captured console, and
// how many times the quit path was taken.
struct Parsed {
  Config cfg;
  std::string console;
  int quits = 0;
};

// Each call gets a fresh capture, so the console starts empty and the quit count starts at zero.
// The message texts are loaded before parsing because the reader looks its messages up by number.
// `family` becomes ConfigOptions.printerFamily, which decides whether stdport is read.
Parsed parse(const std::string& ini, int family = 1) {
  jobtest::CapturedMessages cap;
  cap.msgs.loadText(kMessageFile);
  Parsed p;
  env::ConfigOptions options;
  options.printerFamily = family;
  env::parseConfiguration(p.cfg, ini, cap.msgs, options);
  // Copied out here because `cap` and its console end when the function returns.
  p.console = cap.console();
  p.quits = cap.quits;
  return p;
}

// A head that names "Port" as the port section and gives a folder and a font, then opens [Port].
// Any line appended to it is read as a port-section key, without the missing-section quit.
const std::string kHead =
    "[PrintManager]\nDravikDir=C:\\DRAVIK20\norivexport=Port\n[TrueTypeFonts]\nHelvetica=x.ttf\n[Port]\n";

// Section names and keys match in any case, and a port section that orivexport names and that
// exists leaves the quit count at zero.
TEST(ConfigReader, PrintManagerKeysAndSectionCase) {
  for (const char* section : {"[PrintManager]", "[printmanager]", "[PRINTMANAGER]"}) {
    Parsed p = parse(std::string(section) + "\nDRAVIKDIR=C:\\DRAVIK20\norivexport=Port\n[Port]\n");
    EXPECT_EQ(p.cfg.installFolder, "C:\\DRAVIK20") << section;
    EXPECT_EQ(p.cfg.portSection, "Port") << section;
    EXPECT_EQ(p.quits, 0) << section;
  }
}

// Paper names match in any case, and the "_lef" forms have numbers of their own. Both legal and
// letter give 0.
TEST(ConfigReader, DefaultPaperSize) {
  const std::pair<const char*, int> cases[] = {{"A4", 2},      {"a4", 2},    {"a4_lef", 12}, {"letter_lef", 10},
                                               {"tabloid", 7}, {"legal", 0}, {"letter", 0}};
  for (auto [value, type] : cases) {
    Parsed p = parse("[printmanager]\norivexport=P\ndefaultpapersize=" + std::string(value) + "\n");
    EXPECT_EQ(p.cfg.defaultPaperSize, type) << value;
  }
}

// The member pointer lets one loop check any int32 field. From the cases: ox_flag reads hex even
// without "0x" ("20" gives 32). leftmargin reads decimal and stops at the first non-digit ("0x20"
// gives 0, "12abc" gives 12). An overflowing value stops at INT32_MAX. dkterntd is mapped, not
// stored: 1 gives 2, 3 gives 7, 100 gives 127, -5 gives 1. languagelevel keeps only 2; 3 and 0
// become 1.
TEST(ConfigReader, PortSectionNumbers) {
  struct Case {
    std::string line;
    int32_t Config::*field;
    int32_t expected;
  };
  // clang-format off
  const Case cases[] = {
      {"ox_flag=20", &Config::oxFlag, 32},          {"ox_flag=0x1F", &Config::oxFlag, 31},
      {"leftmargin=0x20", &Config::leftMargin, 0},  {"leftmargin=-150", &Config::leftMargin, -150},
      {"topmargin=12abc", &Config::topMargin, 12},  {"TOPMARGIN=7", &Config::topMargin, 7},
      {"forcexres=600", &Config::forceXRes, 600},   {"forceyres=300", &Config::forceYRes, 300},
      {"debug_ox=256", &Config::debugOx, 256},      {"quiet=1", &Config::quiet, 1},
      {"laserpower=3", &Config::laserPower, 3},     {"thickpaper=1", &Config::thickPaper, 1},
      {"ox_kluge=-4", &Config::oxKluge, -4},        {"delay_pcl_init=9", &Config::delayPclInit, 9},
      {"dkterntd=100", &Config::dkterntd, 127},     {"dkterntd=1", &Config::dkterntd, 2},
      {"dkterntd=-5", &Config::dkterntd, 1},        {"dkterntd=3", &Config::dkterntd, 7},
      {"leftmargin=99999999999", &Config::leftMargin, INT32_MAX},
      {"leftmargin=x", &Config::leftMargin, 0},
      {"languagelevel=2", &Config::languageLevel, 2}, {"languagelevel=3", &Config::languageLevel, 1},
      {"languagelevel=0", &Config::languageLevel, 1},
      // strtok rules: a blank before "=" makes "=" the value, which reads as 0.
      {"leftmargin = 5", &Config::leftMargin, 0},
      // A later occurrence overwrites an earlier one.
      {"quiet=1\nquiet=2", &Config::quiet, 2},
      // A key without a value changes nothing.
      {"quiet=4\nquiet=", &Config::quiet, 4},
  };
  // clang-format on
  for (const auto& c : cases) {
    // Each case is parsed on its own after kHead, so only the case's lines change the field. The
    // final newline ends the last line.
    Parsed p = parse(kHead + c.line + "\n");
    EXPECT_EQ(p.cfg.*c.field, c.expected) << c.line;
  }
}

// ReadyString keeps its inner blanks. faxnum and faxto end at the first blank or comma: "555 1234"
// keeps "555" and "Ann,B" keeps "Ann".
TEST(ConfigReader, TextValues) {
  Parsed p = parse(kHead + "ReadyString=Ready to print\ndumpfname=C:\\dump.pcx\nfaxnum=555 1234\nfaxto=Ann,B\n");
  EXPECT_EQ(p.cfg.readyString, "Ready to print");
  EXPECT_EQ(p.cfg.dumpFileName, "C:\\dump.pcx");
  EXPECT_EQ(p.cfg.faxNumber, "555");
  EXPECT_EQ(p.cfg.faxTo, "Ann");
}

// There are two different limits here. A 40-character orivexport is refused with a message, so the
// later "Port" line is the one that counts. A 40-character faxfrom is instead cut to 31
// characters, and a 240-character ReadyString stays whole.
TEST(ConfigReader, OverlongValuesAreCutOrRefused) {
  std::string longName(40, 'p'), longText(300, 'r');
  Parsed p = parse("[printmanager]\norivexport=" + longName + "\norivexport=Port\n[Port]\nfaxfrom=" + longName +
                   "\nReadyString=" + longText.substr(0, 240) + "\n");
  EXPECT_EQ(p.cfg.portSection, "Port");  // the over-long name was refused
  EXPECT_NE(p.console.find("orivexport longer than 31"), std::string::npos);
  EXPECT_EQ(p.cfg.faxFrom, std::string(31, 'p'));  // a display text is cut
  EXPECT_EQ(p.cfg.readyString.size(), 240u);
}

TEST(ConfigReader, LinesEndAtCrOrLfAndLongLinesSplit) {
  // CR LF line ends; a CR alone takes the next byte with it.
  Parsed crlf = parse("[printmanager]\r\norivexport=Port\r\n[Port]\r\nquiet=3\r\n");
  EXPECT_EQ(crlf.cfg.portSection, "Port");
  EXPECT_EQ(crlf.cfg.quiet, 3);
  // A 300-character line is split after 255 characters; the 256th is lost,
  // and what follows is read as a line of its own.
  std::string line = "ReadyString=" + std::string(243, 'a') + "Xquiet=5";
  // 12 for "ReadyString=", plus 243, plus 1 for 'X', plus 8 for "quiet=5" and its padding gives
  // 263. The first 255 characters end exactly after the a's, so 'X' is the lost 256th character
  // and "quiet=5" starts a new line.
  ASSERT_EQ(line.size(), 263u);
  Parsed split = parse(kHead + line + "\n");
  EXPECT_EQ(split.cfg.readyString, std::string(243, 'a'));
  EXPECT_EQ(split.cfg.quiet, 5);
}

// stdport is read only when the family is 2. The index is the fourth character's digit minus one:
// LPT2 gives 1, lpt3 gives 2, LPT1 gives 0. COM2 still gives 1, and it also draws the "bad
// stdport" text.
TEST(ConfigReader, StdportOnlyForFamilyTwo) {
  // clang-format off
  const std::tuple<const char*, int, int, bool> cases[] = {
      {"LPT2", 2, 1, false}, {"lpt3", 2, 2, false}, {"LPT1", 2, 0, false},
      {"COM2", 2, 1, true},  // message 49, the index still from the fourth character
      {"LPT3", 1, 0, false},  // family 1: the line is ignored
  };
  // clang-format on
  for (auto [value, family, index, message] : cases) {
    Parsed p = parse(kHead + "stdport=" + value + "\n", family);
    EXPECT_EQ(p.cfg.stdPort, index) << value;
    EXPECT_EQ(p.console.find("bad stdport") != std::string::npos, message) << value;
  }
}

// With no orivexport, the [Port] section is never chosen even though it exists.
TEST(ConfigReader, MissingPortSectionIsFatal) {
  Parsed p = parse("[printmanager]\nDravikDir=C:\\X\n[Port]\nquiet=1\n");
  EXPECT_EQ(p.quits, 1);
  EXPECT_NE(p.console.find("no port section"), std::string::npos);
  EXPECT_EQ(p.cfg.quiet, 0);  // the port section's keys are not read
}

// Font lines are kept in order as raw key and value, with the key's case kept. Three lines are
// stored while fontCapacity is 2. [psalias] lines go to aliasLines. With fonts but no DravikDir
// only "no folder" appears; the second input has the folder but no fonts, so only "no fonts"
// appears.
TEST(ConfigReader, FontLinesAndFinalMessages) {
  Parsed p = parse(
      "[printmanager]\norivexport=Port\n[Type1Fonts]\nfont1=1,A,C:\\a.pfb\nFONT2=1,B,C:\\b.pfb\nfontx=1\n"
      "[psalias]\nSymbol=StandardSymbolsPS\n");
  EXPECT_EQ(p.cfg.fontCapacity, 2);
  ASSERT_EQ(p.cfg.fontLines.size(), 3u);
  EXPECT_EQ(p.cfg.fontLines[1].key, "FONT2");
  EXPECT_EQ(p.cfg.fontLines[1].value, "1,B,C:\\b.pfb");
  ASSERT_EQ(p.cfg.aliasLines.size(), 1u);
  EXPECT_EQ(p.cfg.aliasLines[0].value, "StandardSymbolsPS");
  EXPECT_NE(p.console.find("no folder"), std::string::npos);
  EXPECT_EQ(p.console.find("no fonts"), std::string::npos);

  Parsed empty = parse("[printmanager]\norivexport=Port\nDravikDir=C:\\X\n");
  EXPECT_NE(empty.console.find("no fonts"), std::string::npos);
  EXPECT_EQ(empty.console.find("no folder"), std::string::npos);
}

// The inputs are: empty text, an unclosed bracket, an empty section name, bare "=" signs, a NUL
// inside a value, a key with no "=" at the end of the text, and 70000-byte runs far past the
// 255-character line limit. The string with the NUL is built with an explicit length of 30 so that
// the NUL and the bytes after it reach the reader.
TEST(ConfigReader, DamagedInputNeverCrashes) {
  // clang-format off
  const std::string cases[] = {
      "", "[", "[]\nx", "=\n==\n", std::string("[printmanager]\norivexport=P\0x\n", 30),
      "[printmanager]\norivexport", std::string(70000, '['), std::string(70000, '\r'),
  };
  // clang-format on
  for (const auto& c : cases) {
    Parsed p = parse(c);
    EXPECT_LE(p.cfg.portSection.size(), 31u);
  }
}

TEST(ConfigReader, FileOfTheRoot) {
  // The directory name carries the process id, so concurrent runs do not share files. remove_all
  // clears anything left from an earlier run.
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("qvcfg-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  platform::Root root{dir};
  jobtest::CapturedMessages cap;
  int waits = 0;
  env::ConfigOptions options;
  // The wait is replaced by a counter, so the missing-file path is seen to wait exactly once
  // without pausing the test.
  options.retryWait = [&] { ++waits; };
  Config missing;
  env::readConfiguration(missing, root, cap.msgs, options);
  EXPECT_EQ(waits, 1);
  EXPECT_NE(cap.console().find("QVDrv.ini file C:\\WINDOWS\\QVDrv.ini, NOT FOUND"), std::string::npos);

  std::filesystem::create_directories(dir / "drive_c" / "windows");
  // The temporary stream closes at the end of the statement, so the empty file exists before the
  // next read. Its lower-case name is still found for QVDrv.ini.
  std::ofstream(dir / "drive_c" / "windows" / "qvdrv.ini") << "";
  jobtest::CapturedMessages cap2;
  env::readConfiguration(missing, root, cap2.msgs, options);
  EXPECT_NE(cap2.console().find("Cannot read QVDrv.ini"), std::string::npos);

  std::ofstream(dir / "drive_c" / "windows" / "qvdrv.ini") << "[printmanager]\norivexport=Port\n";
  jobtest::CapturedMessages cap3;
  Config cfg;
  env::readConfiguration(cfg, root, cap3.msgs, options);
  EXPECT_EQ(cfg.portSection, "Port");
  EXPECT_EQ(cap3.console().substr(0, 3), "31\n");  // the running total after the piece
  std::filesystem::remove_all(dir);
}

}  // namespace

namespace {

// FileAccess values lose their surrounding blanks but keep inner ones, unlike the port section's
// rule. A relative folder is refused with a message. joblimits keys match in any case, and pages=0
// is stored as 0. Without the section, jobSeconds stays unset, and a negative value becomes 0.
TEST(ConfigReader, ContainmentSections) {
  Parsed p = parse(kHead +
                   "[FileAccess]\nfolder1=/srv/print/forms\nfolder2 = /usr/share/my fonts  \nfolder3=relative/x\n"
                   "[joblimits]\nSeconds=30\npages=0\nOutputBytes=1048576\n");
  EXPECT_EQ(p.cfg.fileFolders, (std::vector<std::string>{"/srv/print/forms", "/usr/share/my fonts"}));
  EXPECT_NE(p.console.find("relative/x is no absolute folder"), std::string::npos) << p.console;
  EXPECT_EQ(p.cfg.jobSeconds, 30u);
  EXPECT_EQ(p.cfg.jobPages, 0u);  // 0: no limit
  EXPECT_EQ(p.cfg.jobOutputBytes, 1048576u);
  Parsed none = parse(kHead);
  EXPECT_TRUE(none.cfg.fileFolders.empty());
  EXPECT_FALSE(none.cfg.jobSeconds.has_value());
  EXPECT_EQ(parse(kHead + "[joblimits]\nseconds=-5\n").cfg.jobSeconds, 0u);
}

}  // namespace
