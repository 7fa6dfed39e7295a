/*
 * Tests for Registry, which keeps keys and values in a text file in the registry export format
 * under the root. Keys are opened or created by path, values keep their types, and queries follow
 * the Windows size rules. A damaged file is reported by file and line and is never overwritten.
 * The tests also cover the accepted syntax variants, sharing the file with other processes and two
 * writers at once, and the refusal of names that would break the file.
 */
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/file_store.h"
#include "platform/registry.h"
#include "test_root.h"

namespace fs = std::filesystem;
using namespace platform;
using platform_test::readText;
using platform_test::TempRoot;
using platform_test::writeText;

namespace {

// The full hive name; other tests use the HKLM short form.
constexpr const char* kQvoxKey = "HKEY_LOCAL_MACHINE\\Software\\Veltrane\\Dravik 2.0\\QVOX";

}  // namespace

TEST(Registry, ValuesKeepTheirTypesAcrossTheFile) {
  TempRoot t;
  fs::create_directories(t.dir());
  Registry reg = Registry::forRoot(t.root());
  RegKey key;
  ASSERT_EQ(reg.createKey("HKLM\\Software\\Veltrane\\Dravik 2.0\\QVOX", key), RegResult::ok);
  ASSERT_EQ(reg.setDword(key, "VM", 0x1800000), RegResult::ok);
  ASSERT_EQ(reg.setString(key, "Debug Text", "C:\\DRAVIK20\\ \"quoted\""), RegResult::ok);
  const uint8_t bin[] = {1, 2, 0xFF};
  ASSERT_EQ(reg.setValue(key, "Blob", RegType::binary, bin), RegResult::ok);
  ASSERT_EQ(reg.setString(key, "Two Lines", "a\nb"), RegResult::ok);  // kept as hex(1)
  ASSERT_EQ(reg.setDword(key, "vm", 300), RegResult::ok);             // names ignore case

  // A second object reads the file afresh, as another program would.
  Registry other(registryFile(t.root()));
  RegKey k2;
  // openKey also takes a hive handle and a subpath that starts with a backslash. Key names ignore
  // case.
  ASSERT_EQ(other.openKey(hklm, "\\software\\VELTRANE\\Dravik 2.0\\qvox", k2), RegResult::ok);
  // The later "vm" write replaced the VM value rather than adding a second one.
  EXPECT_EQ(other.readDword(k2, "VM"), 300u);
  EXPECT_EQ(other.readString(k2, "debug text"), "C:\\DRAVIK20\\ \"quoted\"");
  EXPECT_EQ(other.readString(k2, "Two Lines"), "a\nb");
  uint32_t count = 0;
  ASSERT_EQ(other.countValues(k2, count), RegResult::ok);
  // Four values, not five: the name used twice is counted once.
  EXPECT_EQ(count, 4u);
  std::vector<std::string> names;
  RegValue v;
  for (uint32_t i = 0; other.enumValue(k2, i, v) == RegResult::ok; ++i) names.push_back(v.name);
  // Enumeration keeps the order in which values were first set, and the first spelling, VM.
  EXPECT_EQ(names, (std::vector<std::string>{"VM", "Debug Text", "Blob", "Two Lines"}));
  // An index past the last value gives noMoreItems.
  EXPECT_EQ(other.enumValue(k2, 4, v), RegResult::noMoreItems);

  // Query with type and size, as the Windows call answers it.
  RegType type{};
  uint32_t size = 0;
  // A null data pointer asks only for the type and the size.
  EXPECT_EQ(other.queryValue(k2, "Blob", &type, nullptr, &size), RegResult::ok);
  EXPECT_EQ(type, RegType::binary);
  EXPECT_EQ(size, 3u);
  uint8_t small[2];
  size = sizeof small;
  // When the buffer is too small, the result is moreData and size is set to the needed size.
  EXPECT_EQ(other.queryValue(k2, "Blob", &type, small, &size), RegResult::moreData);
  EXPECT_EQ(size, 3u);
  uint8_t buf[8];
  size = sizeof buf;
  EXPECT_EQ(other.queryValue(k2, "Debug Text", &type, buf, &size), RegResult::moreData);  // 22 bytes with NUL
  // The string has 21 characters, so the needed size with its terminating NUL is 22.
  EXPECT_EQ(size, 22u);
  EXPECT_EQ(other.queryValue(k2, "Nothing", &type, nullptr, &size), RegResult::notFound);
  EXPECT_EQ(other.flush(k2), RegResult::ok);

  const std::string text = readText(registryFile(t.root()));
  EXPECT_NE(text.find("[HKEY_LOCAL_MACHINE\\Software\\Veltrane\\Dravik 2.0\\QVOX]\n"), std::string::npos);
  // 300 is written as 0000012c. Strings escape backslashes and quotes with a backslash.
  EXPECT_NE(text.find("\"VM\"=dword:0000012c\n"), std::string::npos);
  EXPECT_NE(text.find("\"Blob\"=hex:01,02,ff\n"), std::string::npos);
  EXPECT_NE(text.find("\"Debug Text\"=\"C:\\\\DRAVIK20\\\\ \\\"quoted\\\"\"\n"), std::string::npos);
}

TEST(Registry, TypedReadsTreatOtherTypesAndSizesAsMissing) {
  TempRoot t;
  writeText(registryFile(t.root()),
            "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Veltrane\\Dravik 2.0\\QVOX]\n"
            "\"VM\"=hex:00,00,80\n"         // 3 bytes
            "\"FBSize\"=hex:00,00,10,00\n"  // 4 bytes, but binary
            "\"PCMajor\"=\"1\"\n"           // a string
            "\"PCMinor\"=dword:3\n"
            "\"QVOX Command Line\"=dword:1\n");
  Registry reg = Registry::forRoot(t.root());
  RegKey key;
  ASSERT_EQ(reg.openKey(kQvoxKey, key), RegResult::ok);
  // readDword needs dword type and exactly 4 bytes. The 3-byte binary, the 4-byte binary and the
  // string all count as missing.
  EXPECT_EQ(reg.readDword(key, "VM"), std::nullopt);
  EXPECT_EQ(reg.readDword(key, "FBSize"), std::nullopt);
  EXPECT_EQ(reg.readDword(key, "PCMajor"), std::nullopt);
  EXPECT_EQ(reg.readDword(key, "PCMinor"), 3u);
  // readString also treats a dword as missing.
  EXPECT_EQ(reg.readString(key, "QVOX Command Line"), std::nullopt);
  EXPECT_EQ(reg.readString(key, "PCMajor", 1), std::nullopt);  // "1" and its NUL need 2 bytes
  EXPECT_EQ(reg.readString(key, "PCMajor", 2), "1");
}

TEST(Registry, ParentKeysExistAndMissingKeysDoNot) {
  TempRoot t;
  // CRLF line endings are accepted.
  writeText(registryFile(t.root()), "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\A\\B]\r\n\"x\"=dword:1\r\n");
  Registry reg = Registry::forRoot(t.root());
  RegKey key;
  // Key A exists only because its subkey B is listed, and it has no values.
  EXPECT_EQ(reg.openKey("HKEY_LOCAL_MACHINE\\Software\\A", key), RegResult::ok);
  // n starts at 9 so that the test sees countValues set it to zero.
  uint32_t n = 9;
  EXPECT_EQ(reg.countValues(key, n), RegResult::ok);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(reg.openKey("HKEY_LOCAL_MACHINE\\Software\\A\\C", key), RegResult::notFound);
  // An unknown hive gives invalid, not notFound.
  EXPECT_EQ(reg.openKey("NOT_A_HIVE\\x", key), RegResult::invalid);
  // A missing file is an empty registry.
  Registry none(t.base() / "none.reg");
  // A registry file that does not exist opens as an empty registry.
  EXPECT_EQ(none.openKey(kQvoxKey, key), RegResult::notFound);
}

TEST(Registry, DamagedFilesNameFileAndLineAndAreNotOverwritten) {
  using namespace std::string_literals;
  struct Case {
    std::string text;
    int line;
  };
  const Case cases[] = {
      {""s, 1},
      {"garbage\n"s, 1},
      {"REGEDIT4\n\"x\"=dword:1\n"s, 2},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A\n"s, 2},
      {"REGEDIT4\n\n[HKEY_NOWHERE\\A]\n"s, 3},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"x\"=dword:123456789\n"s, 3},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"x\"=dword:12g\n"s, 3},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"x\"=hex:01,0\n"s, 3},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"x\"=hex:01,\\\n  02,zz\n"s, 4},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"x\"=hex:01,\\\n"s, 3},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"x=\"1\"\n"s, 3},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"x\"=\"open\n"s, 3},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"x\"=\"a\" tail\n"s, 3},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"x\"=other:1\n"s, 3},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\nplain line\n"s, 3},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"x\"=hex(zz):01\n"s, 3},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"a\0b\"=dword:1\n"s, 3},
  };
  for (const auto& k : cases) {
    TempRoot t;
    const std::string& text = k.text;
    SCOPED_TRACE(text);
    writeText(registryFile(t.root()), text);
    Registry reg = Registry::forRoot(t.root());
    RegKey key;
    RegResult r = reg.openKey("HKEY_LOCAL_MACHINE\\A", key);
    EXPECT_EQ(r, RegResult::damaged);
    const std::string expected = registryFile(t.root()).string() + " line " + std::to_string(k.line) + ":";
    EXPECT_EQ(reg.lastError().rfind(expected, 0), 0u) << reg.lastError();
    // A write refuses to replace what it cannot read.
    RegKey created;
    // createKey also returns damaged, and the file keeps its exact text.
    EXPECT_EQ(reg.createKey("HKEY_LOCAL_MACHINE\\B", created), RegResult::damaged);
    EXPECT_EQ(readText(registryFile(t.root())), text);
  }
}

TEST(Registry, AcceptedFormsOfTheExportFormat) {
  TempRoot t;
  // Accepted forms: blank lines and spaces before the header, lines starting with ";", the HKLM
  // short form in brackets, and @ for the value with an empty name. Also accepted: a hex list
  // continued with a backslash, hex(2) for an expandable string, "=-" to delete an earlier value
  // and [-key] to delete a key.
  writeText(registryFile(t.root()),
            "\n  REGEDIT4\n; a comment\n[HKLM\\Software\\X]\n@=\"default\"\n"
            "\"List\"=hex:01,02,\\\n   03\n\"Other\"=hex(2):41,00\n\"Gone\"=dword:1\n\"Gone\"=-\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Y]\n\"y\"=dword:1\n[-HKEY_LOCAL_MACHINE\\Software\\Y]\n");
  Registry reg = Registry::forRoot(t.root());
  RegKey key;
  ASSERT_EQ(reg.openKey("HKEY_LOCAL_MACHINE\\Software\\X", key), RegResult::ok) << reg.lastError();
  EXPECT_EQ(reg.readString(key, ""), "default");
  RegValue v;
  ASSERT_EQ(reg.readValue(key, "List", v), RegResult::ok);
  EXPECT_EQ(v.data, (std::vector<uint8_t>{1, 2, 3}));
  ASSERT_EQ(reg.readValue(key, "Other", v), RegResult::ok);
  EXPECT_EQ(v.type, RegType::expandString);
  EXPECT_EQ(reg.readValue(key, "Gone", v), RegResult::notFound);
  EXPECT_EQ(reg.openKey("HKEY_LOCAL_MACHINE\\Software\\Y", key), RegResult::notFound);
}

TEST(Registry, WrittenByOneProcessReadByAnother) {
  TempRoot t;
  fs::create_directories(t.dir());
  const std::string peer = platform_test::quoted(platform_test::binProgram("qv_platform_peer"));
  int rc = -1;
  // The other process writes VM0, VM1 and VM2, each holding its index, which is why VM2 reads 2.
  platform_test::runCapture(peer + " regwrite " + platform_test::quoted(t.dir()) + " '" + kQvoxKey + "' VM 3", &rc);
  ASSERT_EQ(rc, 0);
  Registry reg = Registry::forRoot(t.root());
  RegKey key;
  ASSERT_EQ(reg.openKey(kQvoxKey, key), RegResult::ok);
  EXPECT_EQ(reg.readDword(key, "VM2"), 2u);
  // And the other way round.
  ASSERT_EQ(reg.setDword(key, "FBSize", 1234567), RegResult::ok);
  // The other process finds FBSize under the lowercase name and prints the value written here.
  EXPECT_EQ(
      platform_test::runCapture(peer + " regread " + platform_test::quoted(t.dir()) + " '" + kQvoxKey + "' fbsize"),
      "1234567\n");
}

TEST(Registry, TwoWritersAtOnceLoseNothing) {
  TempRoot t;
  fs::create_directories(t.dir());
  const std::string peer = platform_test::quoted(platform_test::binProgram("qv_platform_peer"));
  const std::string args = " regwrite " + platform_test::quoted(t.dir()) + " '" + std::string(kQvoxKey) + "' ";
  int rc = -1;
  // Two processes each write 40 values at the same time.
  platform_test::runCapture("(" + peer + args + "A 40 & " + peer + args + "B 40 & wait)", &rc);
  ASSERT_EQ(rc, 0);
  Registry reg = Registry::forRoot(t.root());
  RegKey key;
  ASSERT_EQ(reg.openKey(kQvoxKey, key), RegResult::ok);
  uint32_t count = 0;
  ASSERT_EQ(reg.countValues(key, count), RegResult::ok);
  // A total of 80 shows that neither writer's values were lost.
  EXPECT_EQ(count, 80u);
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(reg.readDword(key, "A" + std::to_string(i)), static_cast<uint32_t>(i));
    EXPECT_EQ(reg.readDword(key, "B" + std::to_string(i)), static_cast<uint32_t>(i));
  }
  // No temporary files are left beside the registry.
  for (const auto& e : fs::directory_iterator(t.dir()))
    EXPECT_NE(e.path().filename().string().rfind(".system.reg.", 0), 0u) << e.path();
}

TEST(Registry, NamesThatWouldBreakTheFileAreRefused) {
  TempRoot t;
  fs::create_directories(t.dir());
  Registry reg = Registry::forRoot(t.root());
  RegKey key;
  ASSERT_EQ(reg.createKey("HKLM\\Software\\X", key), RegResult::ok);
  // A newline in a value name or a key name is refused with invalid.
  EXPECT_EQ(reg.setDword(key, "bad\nname", 1), RegResult::invalid);
  EXPECT_EQ(reg.createKey("HKLM\\Software\\bad\nkey", key), RegResult::invalid);
  RegKey closed;
  // A default-constructed RegKey has not been opened, so writing through it gives invalid.
  EXPECT_EQ(reg.setDword(closed, "x", 1), RegResult::invalid);
}
