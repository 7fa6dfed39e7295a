/*
 * Tests for provisionRoot, which fills an empty root with registry keys, QVDrv.ini settings, a
 * message file, links to the built programs and, optionally, fonts, and describes the result in a
 * ProvisionReport. A root that is already provisioned is left unchanged, existing files are kept,
 * and the call fails rather than write through a link that leads outside the root or store invalid
 * options. The sizing helpers used to choose registry values are also checked: pageBitmapBytes,
 * frameBufferSizeFor, modelResolutions and pathNodeCount.
 */
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/font_data.h"
#include "platform/ini.h"
#include "platform/message_catalogue.h"
#include "platform/paths.h"
#include "platform/provision.h"
#include "platform/registry.h"
#include "test_root.h"

namespace fs = std::filesystem;
using namespace platform;
using platform_test::readText;
using platform_test::TempRoot;
using platform_test::writeText;

namespace {

// Clearing fontDirs keeps provisioning from depending on the fonts installed on the machine, so
// the result is the same everywhere.
ProvisionOptions noFonts() {
  ProvisionOptions o;
  o.fontDirs.clear();
  return o;
}

}  // namespace

TEST(Provision, FreshRootGetsRegistryConfigurationAndMessageFile) {
  TempRoot t;
  ProvisionReport report;
  std::string error;
  ASSERT_TRUE(provisionRoot(t.root(), noFonts(), report, &error)) << error;
  // provisioned is true only when this call filled the root.
  EXPECT_TRUE(report.provisioned);

  Registry reg = Registry::forRoot(t.root());
  RegKey qvox;
  ASSERT_EQ(reg.openKey(kInterpreterKey, qvox), RegResult::ok);
  const auto vm = reg.readDword(qvox, "VM");
  const auto fb = reg.readDword(qvox, "FBSize");
  const auto major = reg.readDword(qvox, "PCMajor");
  const auto minor = reg.readDword(qvox, "PCMinor");
  ASSERT_TRUE(vm && fb && major && minor);
  EXPECT_EQ(reg.readDword(qvox, "Debug Output"), 0u);
  // The model is one the interpreter accepts, and a letter page fits at every resolution of it.
  const auto resolutions = modelResolutions(*major, *minor);
  // modelResolutions is non-empty only for an accepted model, so an empty list would mean the
  // stored PCMajor and PCMinor are not accepted.
  ASSERT_FALSE(resolutions.empty());
  for (Resolution r : resolutions) EXPECT_GE(*fb, pageBitmapBytes(0, r)) << r.x << "x" << r.y;
  EXPECT_GE(*fb, 1'224'000u);  // a whole PCL page
  // Room for a few TrueType fonts, while path node indices stay 16-bit.
  EXPECT_GE(*vm, 16u << 20);
  // pathNodeCount derives the node count from VM, and the count must not exceed 65534.
  EXPECT_LE(pathNodeCount(*vm), 65534u);

  RegKey qvh, monitor, device;
  ASSERT_EQ(reg.openKey(kDriverKey, qvh), RegResult::ok);
  EXPECT_EQ(reg.readDword(qvh, "IRQ"), 10u);
  EXPECT_EQ(reg.readDword(qvh, "IOBaseAddr"), 0x140u);
  ASSERT_EQ(reg.openKey(kMonitorKey, monitor), RegResult::ok);
  const auto command = reg.readString(monitor, "QVOX Command Line", 260);
  // The third argument to readString is the buffer size in bytes, including the terminating NUL.
  EXPECT_EQ(command, "C:\\DRAVIK20\\QVOX32.EXE --host");
  ASSERT_EQ(reg.openKey(kDeviceEnumKey, device), RegResult::ok);
  RegValue boot;
  ASSERT_EQ(reg.readValue(device, "BootConfig", boot), RegResult::ok);
  // The binary BootConfig must equal what bootConfig builds from the same port and IRQ as the
  // driver key holds.
  EXPECT_EQ(boot.data, bootConfig(0x140, 10));

  Profile ini(t.root());
  // Profile lookups ignore the case of file, section and key names, as the later "QVDRV.INI",
  // "Direct" and "StdPort" lookups show.
  EXPECT_EQ(ini.getString("QVDrv.ini", "printmanager", "DravikDir"), "C:\\DRAVIK20");
  const std::string port = ini.getString("QVDrv.ini", "printmanager", "orivexport");
  EXPECT_FALSE(port.empty());
  // The value of orivexport names another section of the same file, and that section gives the
  // port.
  EXPECT_EQ(ini.getString("QVDrv.ini", port, "stdport"), "LPT1");
  EXPECT_EQ(ini.getString("QVDrv.ini", "printmanager", "defaultpapersize"), "letter");
  EXPECT_EQ(ini.getString("QVDRV.INI", "Direct", "StdPort"), "LPT1");

  // The message file, where the configuration says, holds every catalogue message.
  auto msg = mapPath(t.root(), windowsJoin(ini.getString("QVDrv.ini", "printmanager", "DravikDir"), "error.msg"));
  ASSERT_TRUE(msg && msg->exists);
  // The file on disk must match formatMessageFile byte for byte.
  EXPECT_EQ(readText(msg->path), formatMessageFile());
  EXPECT_TRUE(report.notes.size() >= 1);  // no fonts: said so
  EXPECT_NE(report.notes.back().find("font table is empty"), std::string::npos);
  // The installed programs link to the built ones.
  EXPECT_TRUE(fs::is_symlink(t.dir() / "drive_c" / "DRAVIK20" / "QVOX32.EXE"));
  EXPECT_TRUE(fs::is_directory(t.dir() / "drive_c" / "WINDOWS" / "SYSTEM"));
}

TEST(Provision, MessageFileFollowsItsFormat) {
  const std::string text = formatMessageFile();
  // Every message the programs issue has a text (the numbers of the catalogue and of the
  // printer status).
  const int used[] = {1,  2,  3,  4,  5,  6,  7,  9,  10, 11, 12, 14, 15, 16, 17, 19, 20, 21, 22, 23, 24, 25,
                      26, 27, 28, 29, 30, 31, 39, 40, 41, 42, 43, 46, 47, 49, 50, 51, 52, 53, 54, 55, 56, 57,
                      58, 59, 60, 61, 62, 63, 64, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77, 79, 83, 84};
  std::istringstream in(text);
  std::string line;
  std::map<int, std::string> texts;
  // Each message takes two lines: "#" and its number in hex, then its text. For example, "#1c" is
  // message 28.
  while (std::getline(in, line)) {
    ASSERT_FALSE(line.empty());
    ASSERT_EQ(line[0], '#') << line;
    // A hex number after "#" gives the message's key in the map.
    int number = std::stoi(line.substr(1), nullptr, 16);
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_LT(line.size(), 256u);
    texts[number] = line;
  }
  for (int n : used) EXPECT_TRUE(texts.count(n)) << n;
  // Equal counts mean the file holds no message beyond the used list.
  EXPECT_EQ(texts.size(), std::size(used));
  for (int n : {58, 59, 60, 61, 62, 63, 66, 84}) EXPECT_LE(texts[n].size(), 16u) << n;  // display texts
  EXPECT_EQ(texts[56], "Font %s not found; Courier is used instead.");
}

TEST(Provision, ExistingRootIsLeftAlone) {
  TempRoot t;
  ProvisionReport report;
  std::string error;
  ASSERT_TRUE(provisionRoot(t.root(), noFonts(), report, &error)) << error;
  Registry reg = Registry::forRoot(t.root());
  RegKey qvox;
  ASSERT_EQ(reg.openKey(kInterpreterKey, qvox), RegResult::ok);
  // The stored VM value and the ini paper size are changed, so that any overwrite by the second
  // call would show.
  ASSERT_EQ(reg.setDword(qvox, "VM", 1u << 20), RegResult::ok);
  Profile ini(t.root());
  ASSERT_TRUE(ini.writeString("QVDrv.ini", "PrintManager", "defaultpapersize", std::string("a4")));
  const std::string regBefore = readText(registryFile(t.root()));

  ProvisionOptions other = noFonts();
  // pcMinor would change the registry if the second call applied it.
  other.pcMinor = 4;
  ASSERT_TRUE(provisionRoot(t.root(), other, report, &error)) << error;
  EXPECT_FALSE(report.provisioned);
  // ensureProvisioned also succeeds on the provisioned root.
  EXPECT_TRUE(ensureProvisioned(t.root(), &error));
  // The registry file must be unchanged byte for byte.
  EXPECT_EQ(readText(registryFile(t.root())), regBefore);
  EXPECT_EQ(ini.getString("QVDrv.ini", "PrintManager", "defaultpapersize"), "a4");
}

TEST(Provision, PartialRootKeepsItsFiles) {
  TempRoot t;
  const fs::path iniFile = t.dir() / "drive_c" / "WINDOWS" / "QVDrv.ini";
  fs::create_directories(iniFile.parent_path());
  // This ini already exists with a different DravikDir. The root still counts as freshly
  // provisioned, but the file is kept as it was.
  std::ofstream(iniFile) << "[PrintManager]\nDravikDir=C:\\ELSEWHERE\n";
  ProvisionReport report;
  std::string error;
  ASSERT_TRUE(provisionRoot(t.root(), noFonts(), report, &error)) << error;
  EXPECT_TRUE(report.provisioned);
  EXPECT_EQ(readText(iniFile), "[PrintManager]\nDravikDir=C:\\ELSEWHERE\n");
}

TEST(Provision, NeverWritesOutsideTheRoot) {
  TempRoot t;
  fs::create_directories(t.dir());
  fs::create_directories(t.base() / "outside");
  fs::create_directory_symlink(t.base() / "outside", t.dir() / "drive_c");  // a planted link
  ProvisionReport report;
  std::string error;
  // The planted link sends drive_c outside the root, so provisioning fails.
  EXPECT_FALSE(provisionRoot(t.root(), noFonts(), report, &error));
  EXPECT_NE(error.find("outside the root"), std::string::npos) << error;
  // Nothing lands outside the root and no registry file is created, so the check runs before any
  // write.
  EXPECT_TRUE(fs::is_empty(t.base() / "outside"));
  EXPECT_FALSE(fs::exists(registryFile(t.root())));

  ProvisionOptions bad = noFonts();
  TempRoot t2;
  // pcMajor 3 is not an accepted model, so provisioning fails.
  bad.pcMajor = 3;
  EXPECT_FALSE(provisionRoot(t2.root(), bad, report, &error));
  bad = noFonts();
  bad.vm = 64u << 20;  // too many path nodes for 16-bit indices
  EXPECT_FALSE(provisionRoot(t2.root(), bad, report, &error));
  // Rejected options leave no registry file behind.
  EXPECT_FALSE(fs::exists(registryFile(t2.root())));
}

TEST(Provision, FontsFromTheMachine) {
  const bool liberation = fs::exists("/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf");
  const bool urw = fs::exists("/usr/share/fonts/type1/urw-base35/P052-Roman.t1");
  // The test runs only when sample files from both font packages are present.
  if (!liberation || !urw) GTEST_SKIP() << "fonts-liberation and fonts-urw-base35 are not installed";
  TempRoot t;
  ProvisionReport report;
  std::string error;
  ASSERT_TRUE(provisionRoot(t.root(), ProvisionOptions{}, report, &error)) << error;
  // TrueType and Type 1 files together serve the 35 standard names.
  EXPECT_EQ(report.truetypeFonts + report.type1Fonts, 35);

  Profile ini(t.root());
  IniDocument doc;
  ASSERT_TRUE(ini.load("QVDrv.ini", doc));
  // Every standard name is served: by a TrueType file that exists, or by a Type 1 file whose
  // own name the alias leads to.
  std::map<std::string, std::string> type1;  // own name -> file
  // Each Type1Fonts key starts with "font", and its value has three comma-separated fields: the
  // second is the font's own name and the third is its file. For example, "x,Name,C:\f" maps Name
  // to C:\f.
  for (const auto& key : doc.keys("Type1Fonts")) {
    const std::string line = *doc.get("Type1Fonts", key);
    ASSERT_EQ(key.substr(0, 4), "font");
    const size_t c1 = line.find(','), c2 = line.find(',', c1 + 1);
    type1[line.substr(c1 + 1, c2 - c1 - 1)] = line.substr(c2 + 1);
  }
  for (const auto& row : standardFontTable()) {
    SCOPED_TRACE(std::string(row.psName));
    // A name with a TrueType entry is served by that file. Otherwise its PSAlias must lead to a
    // Type 1 own name.
    if (auto ttf = doc.get("TrueTypeFonts", row.psName)) {
      auto mapped = mapPath(t.root(), *ttf);
      ASSERT_TRUE(mapped && mapped->exists);
      EXPECT_TRUE(readFontName(mapped->path, 6).has_value());
      continue;
    }
    auto alias = doc.get("PSAlias", row.psName);
    ASSERT_TRUE(alias);
    ASSERT_TRUE(type1.count(*alias));
    auto mapped = mapPath(t.root(), type1[*alias]);
    ASSERT_TRUE(mapped && mapped->exists);
    const std::string pfb = readText(mapped->path);
    ASSERT_GT(pfb.size(), 6u);
    // A PFB file starts with the segment marker 0x80 and segment type 1, and ends with 0x80 0x03.
    EXPECT_EQ(static_cast<uint8_t>(pfb[0]), 0x80);
    EXPECT_EQ(pfb[1], 1);
    EXPECT_EQ(pfb.substr(pfb.size() - 2), "\x80\x03");
  }
  // Two fixed expectations: Helvetica is served by ARIAL.TTF, and Palatino-Roman is aliased to
  // P052-Roman.
  EXPECT_EQ(doc.get("TrueTypeFonts", "Helvetica"), "C:\\WINDOWS\\FONTS\\ARIAL.TTF");
  EXPECT_EQ(doc.get("PSAlias", "Palatino-Roman"), "P052-Roman");

  // The installed-fonts key lists the TrueType files; a face name finds its file.
  Registry reg = Registry::forRoot(t.root());
  // installedFaceFile looks up a face name in the installed-fonts key and returns the host file.
  // An unknown face gives no value.
  auto file = installedFaceFile(t.root(), reg, "Liberation Sans");
  ASSERT_TRUE(file);
  EXPECT_EQ(readFontName(*file, 6), "LiberationSans");
  EXPECT_FALSE(installedFaceFile(t.root(), reg, "No Such Face"));
}

TEST(Provision, FrameBufferSizesPerModel) {
  // The page bitmap sizes follow the page array rule: letter at 300 x 300 is 304 x 3236.
  EXPECT_EQ(pageBitmapBytes(0, {300, 300}), 304u * 3236u);
  // Doubling the resolution doubles both factors: 300 dpi gives 304 x 3236 and 600 dpi gives 608 x
  // 6472. At 1200 x 600 only the width doubles again, to 1216.
  EXPECT_EQ(pageBitmapBytes(0, {600, 600}), 608u * 6472u);
  EXPECT_EQ(pageBitmapBytes(0, {1200, 600}), 1216u * 6472u);
  // Page type 24 is out of range and gives 0.
  EXPECT_EQ(pageBitmapBytes(24, {300, 300}), 0u);
  // For each listed model, the frame buffer is a multiple of 65536 and holds every page type from
  // 0 to 23 at each resolution of that model.
  for (auto [major, minor] : {std::pair{1u, 1u}, {1u, 2u}, {1u, 3u}, {1u, 4u}, {1u, 5u}, {1u, 9u}, {2u, 3u}}) {
    const uint32_t fb = frameBufferSizeFor(major, minor);
    EXPECT_EQ(fb % 65536, 0u);
    for (Resolution r : modelResolutions(major, minor))
      for (int type = 0; type < 24; ++type) EXPECT_GE(fb, pageBitmapBytes(type, r));
  }
  // Minor 6 under major 1, and 2.4, are not models, so they have no resolutions.
  EXPECT_TRUE(modelResolutions(1, 6).empty());
  EXPECT_TRUE(modelResolutions(2, 4).empty());
  EXPECT_EQ(pathNodeCount(24u << 20), 60000u);
}
