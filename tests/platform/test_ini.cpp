/*
 * Exercises Profile, which reads and rewrites INI files in the Windows folder of a temporary root,
 * and IniDocument, which lists what a file holds. Names match without regard to case, writes touch
 * only their own lines and keep the file's line endings, and damaged files are left untouched and
 * reported with path and line.
 */
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/ini.h"
#include "test_root.h"

namespace fs = std::filesystem;
using namespace platform;
using platform_test::readText;
using platform_test::TempRoot;
using platform_test::writeText;

namespace {

// The folder where a bare file name such as QVDrv.ini is looked for.
fs::path windowsDir(const TempRoot& t) { return t.dir() / "drive_c" / "WINDOWS"; }

}  // namespace

TEST(Ini, ReadsSectionsAndKeysWithoutRegardToCase) {
  TempRoot t;
  writeText(windowsDir(t) / "QVDrv.ini",
            "; setup wrote this\r\n[PrintManager]\r\nDravikDir = C:\\DRAVIK20\r\norivexport=DravikPort\r\n"
            "DravikDir=second is ignored\r\nname=\"quoted value\"\r\n\r\n[printmanager]\r\nlate=1\r\n"
            "[DravikPort]\r\nleftmargin=-12abc\r\nReadyString=Ready to print\r\nlonely line\r\n");
  Profile p(t.root());
  // A bare name is the file of the Windows folder, found whatever its case.
  EXPECT_EQ(p.getString("QVDRV.INI", "PRINTMANAGER", "dravikdir"), "C:\\DRAVIK20");
  EXPECT_EQ(p.getString("qvdrv.ini", "printmanager", "orivexport"), "DravikPort");
  // Quotes around a value are removed; the later DravikDir line is ignored because the first match
  // wins.
  EXPECT_EQ(p.getString("QVDrv.ini", "printmanager", "name"), "quoted value");
  EXPECT_EQ(p.getString("QVDrv.ini", "printmanager", "late", "none"), "1");  // the second [printmanager]
  EXPECT_EQ(p.getString("QVDrv.ini", "DravikPort", "readystring"), "Ready to print");
  EXPECT_EQ(p.getString("QVDrv.ini", "DravikPort", "missing", "dflt"), "dflt");
  EXPECT_EQ(p.getString("Other.ini", "x", "y", "dflt"), "dflt");
  // getInt takes the leading integer, so -12abc gives -12, and it falls back to the default when
  // the value starts with no number.
  EXPECT_EQ(p.getInt("QVDrv.ini", "DravikPort", "leftmargin", 7), -12);
  EXPECT_EQ(p.getInt("QVDrv.ini", "DravikPort", "ReadyString", 7), 7);
  // A Windows path with another spelling of the folder names the same file.
  EXPECT_EQ(p.getString("c:\\windows\\qvdrv.ini", "PrintManager", "orivexport"), "DravikPort");

  IniDocument doc;
  ASSERT_TRUE(p.load("QVDrv.ini", doc));
  // Sections are listed once each, in their first spelling, and the keys of both [PrintManager]
  // sections are merged in file order; the line without '=' adds no key.
  EXPECT_EQ(doc.sections(), (std::vector<std::string>{"PrintManager", "DravikPort"}));
  EXPECT_EQ(doc.keys("printmanager"), (std::vector<std::string>{"DravikDir", "orivexport", "name", "late"}));
}

TEST(Ini, WritesKeepEveryOtherLine) {
  TempRoot t;
  const std::string before = "; comment\n[Direct]\nStdPort=LPT1\n\n[Other]\nkeep = this\n";
  writeText(windowsDir(t) / "QVDrv.ini", before);
  Profile p(t.root());
  // A key is replaced in place, keeping the spelling already in the file; a new key goes after the
  // section's last key, before its blank line, and a new section is appended after a blank line;
  // removing an absent key still succeeds.
  ASSERT_TRUE(p.writeString("QVDRV.INI", "direct", "stdport", std::string("LPT2")));
  ASSERT_TRUE(p.writeString("QVDRV.INI", "Direct", "Extra", std::string("1")));
  ASSERT_TRUE(p.writeString("QVDRV.INI", "New", "a", std::string("b")));
  ASSERT_TRUE(p.writeString("QVDRV.INI", "Other", "nothing", std::nullopt));
  EXPECT_EQ(readText(windowsDir(t) / "QVDrv.ini"),
            "; comment\n[Direct]\nStdPort=LPT2\nExtra=1\n\n[Other]\nkeep = this\n\n[New]\na=b\n");
  ASSERT_TRUE(p.writeString("QVDrv.ini", "Direct", "Extra", std::nullopt));
  // After the section is deleted, the blank line that preceded it remains.
  ASSERT_TRUE(p.deleteSection("QVDrv.ini", "new"));
  EXPECT_EQ(readText(windowsDir(t) / "QVDrv.ini"), "; comment\n[Direct]\nStdPort=LPT2\n\n[Other]\nkeep = this\n\n");
  // No second file with another case appeared.
  int files = 0;
  for (const auto& e : fs::directory_iterator(windowsDir(t)))
    if (e.path().extension() != ".lock") ++files;
  EXPECT_EQ(files, 1);
}

TEST(Ini, CreatesMissingFilesAndKeepsCrLf) {
  TempRoot t;
  Profile p(t.root());
  ASSERT_TRUE(p.writeString("Fresh.ini", "S", "k", std::string("v"))) << p.lastError();
  // A new file uses LF line breaks; an existing CRLF file gets CRLF on its added line.
  EXPECT_EQ(readText(windowsDir(t) / "Fresh.ini"), "[S]\nk=v\n");
  writeText(windowsDir(t) / "Crlf.ini", "[S]\r\nk=v\r\n");
  ASSERT_TRUE(p.writeString("Crlf.ini", "S", "j", std::string("w")));
  EXPECT_EQ(readText(windowsDir(t) / "Crlf.ini"), "[S]\r\nk=v\r\nj=w\r\n");
}

TEST(Ini, LineBreaksInNamesOrValuesAreRefused) {
  TempRoot t;
  Profile p(t.root());
  EXPECT_FALSE(p.writeString("X.ini", "S", "k", std::string("v\n[Injected]")));
  EXPECT_FALSE(p.writeString("X.ini", "S]x", "k", std::string("v")));
  EXPECT_FALSE(p.writeString("X.ini", "S", "k=j", std::string("v")));
  EXPECT_FALSE(p.writeString("X.ini", "S", "", std::string("v")));
  EXPECT_FALSE(fs::exists(windowsDir(t) / "X.ini"));
}

TEST(Ini, DamagedFilesNameFileAndLine) {
  using namespace std::string_literals;
  struct Case {
    std::string text;
    int line;
  };
  const Case cases[] = {
      {"[ok]\na=1\n[broken\nb=2\n"s, 3},
      {"[ok]\na=1\0\n"s, 2},
      {"[ok]\n"s + std::string(5000, 'x') + "\n"s, 2},
  };
  for (const auto& k : cases) {
    TempRoot t;
    const fs::path file = windowsDir(t) / "QVDrv.ini";
    writeText(file, k.text);
    Profile p(t.root());
    EXPECT_EQ(p.getString("QVDrv.ini", "ok", "a", "fallback"), "fallback");
    // The error starts with the path and the broken line's number: an unclosed section header, a
    // NUL byte, and a 5000-character line.
    EXPECT_EQ(p.lastError().rfind(file.string() + " line " + std::to_string(k.line) + ":", 0), 0u) << p.lastError();
    // A damaged file is neither read nor rewritten.
    EXPECT_FALSE(p.writeString("QVDrv.ini", "ok", "a", std::string("2")));
    EXPECT_EQ(readText(file), k.text);
  }
}
