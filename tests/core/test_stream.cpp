// The stream library on its own: what a job cannot observe through the
// program (how often the source is asked, the target file's preamble, the
// console pieces, the edit segments) and currentfile with nothing running.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/interp.h"
#include "core/ops.h"
#include "tests/core/core_table.h"

namespace {

using namespace core;

std::unique_ptr<Interp> fresh() {
  auto ip = std::make_unique<Interp>(coreOperatorTable());
  EXPECT_TRUE(ip->init(1u << 20));
  return ip;
}

TEST(Stream, EndOfJobInputAsksTheSourceAgain) {
  auto ip = fresh();
  int calls = 0;
  ip->streams.setJobInput([&calls](uint8_t*, int) { return ++calls, -1; });
  EXPECT_EQ(ip->streams.readByte(0), -1);
  EXPECT_EQ(ip->streams.readByte(0), -1);  // the end flag holds
  EXPECT_EQ(calls, 1);
  ip->push(ip->streams.fileObject(0, false, 0));
  op_read(*ip, 1);  // false at the end flag, which it clears...
  EXPECT_EQ(calls, 1);
  ip->ostack.top() = ip->streams.fileObject(0, false, 0);
  op_read(*ip, 1);  // ...so the next read asks the source again
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(ip->ostack.top().type(), kBoolType);
}

TEST(Stream, BindingMakesOldObjectsStale) {
  auto ip = fresh();
  Object before = ip->streams.fileObject(0, false, 0);
  EXPECT_TRUE(ip->streams.isOpen(before));
  ip->streams.bindStandard(kBindInput);
  EXPECT_TRUE(ip->streams.isStale(before));
  EXPECT_TRUE(ip->streams.isOpen(ip->streams.fileObject(1, false, 0)));
}

TEST(Stream, DeviceOutputReachesConsoleInPieces) {
  auto ip = fresh();
  std::string out;
  std::vector<size_t> pieces;
  ip->streams.setDeviceOutput([&out](std::string_view s) { return out.append(s), true; });
  ip->streams.hooks.console = [&pieces](std::string_view s) { pieces.push_back(s.size()); };
  ip->streams.writeStdout(std::string(200, 'x'));
  ip->streams.flushStdout();
  EXPECT_EQ(out, std::string(200, 'x'));
  size_t total = 0;
  for (size_t n : pieces) {
    EXPECT_LE(n, 80u);
    total += n;
  }
  EXPECT_EQ(total, 200u);
}

TEST(Stream, TargetFileStartsWithResolutionPreamble) {
  char dir[] = "/tmp/qvstream-XXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  const std::string path = std::string(dir) + "/job.ps";
  std::ofstream(path) << "showpage\n";
  auto ip = fresh();
  uint64_t length = 0;
  ip->streams.targetName = path;
  ip->streams.hooks.jobFileOpened = [&length](uint64_t n) { length = n; };
  ip->streams.hooks.resolution = [] { return Resolution{600, 300}; };
  int i = ip->streams.openByName(path, kModeRead, 0);
  ASSERT_GE(i, 0);
  std::string text;
  for (int c; (c = ip->streams.readByte(i)) >= 0;) text.push_back(char(c));
  EXPECT_EQ(text, "statusdict begin 0 600 300 setresolution pop end\r\nshowpage\n");
  EXPECT_EQ(length, 9u);
  ip->streams.close(i);
  std::filesystem::remove_all(dir);
}

// A record read through a function may carry the disk-file kind (a font
// section decrypted from the job file): closing it, or a copy of it, leaves
// the job file's disk slot alone.
TEST(Stream, ClosingAFunctionStreamOfDiskKindKeepsTheJobFile) {
  char dir[] = "/tmp/qvstream-XXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  const std::string path = std::string(dir) + "/job.ps";
  std::ofstream(path) << "abc";
  auto ip = fresh();
  StreamTable& t = ip->streams;
  const int job = t.openByName(path, kModeRead, 0);
  ASSERT_GE(job, 0);
  ASSERT_EQ(t.record(job).device, 0);  // slot 0, the slot a function record names too
  EXPECT_EQ(t.readByte(job), 'a');
  auto text = std::make_shared<std::string>("xy");
  StreamSource src;
  src.read = [text](uint8_t* buf, int n) {
    if (text->empty() || n <= 0) return -1;
    buf[0] = uint8_t(text->front());
    text->erase(0, 1);
    return 1;
  };
  const int own = t.openFree(kDiskFile, kReadable, std::move(src), 0);
  ASSERT_GE(own, 0);
  int copy = kStandardStreams;
  while (copy < kStreamRecords && !t.record(copy).free()) ++copy;
  ASSERT_LT(copy, kStreamRecords);
  ASSERT_TRUE(t.duplicateInto(copy, own));
  EXPECT_EQ(t.readByte(copy), 'x');  // the copy reads the same source
  t.close(own);
  EXPECT_EQ(t.readByte(copy), 'y');
  t.close(copy);
  EXPECT_GE(t.slot(0).fd, 0);
  EXPECT_EQ(t.readByte(job), 'b');
  EXPECT_EQ(t.readByte(job), 'c');
  t.close(job);
  std::filesystem::remove_all(dir);
}

TEST(Stream, WindowsNamesResolveUnderTheRoot) {
  char dir[] = "/tmp/qvstream-XXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  std::filesystem::create_directories(std::string(dir) + "/drive_c/JOBS");
  std::ofstream(std::string(dir) + "/drive_c/JOBS/A.PS") << "a";
  auto ip = fresh();
  EXPECT_LT(ip->streams.openByName("C:\\jobs\\a.ps", kModeRead, 0), 0);  // no root known
  ip->streams.setRoot(dir);
  int i = ip->streams.openByName("C:\\jobs\\a.ps", kModeRead, 0);
  ASSERT_GE(i, 0);
  EXPECT_EQ(ip->streams.readByte(i), 'a');
  ip->streams.close(i);
  std::filesystem::remove_all(dir);
}

TEST(Stream, Controls) {
  auto ip = fresh();
  StreamTable& t = ip->streams;
  EXPECT_EQ(t.control(0, 3), 0);  // device controls do nothing on devices
  EXPECT_EQ(t.control(0, kCtlGetMode), 0);
  EXPECT_EQ(t.control(0, kCtlSetMode, 7), 0);
  EXPECT_EQ(t.control(0, kCtlGetMode), 0);  // masked with the current bits
  EXPECT_EQ(t.control(0, 10), -1);
  EXPECT_EQ(t.error, kStreamUnsupported);
  EXPECT_EQ(t.control(5, kCtlAvailable), -1);  // a free record
}

TEST(Stream, CurrentFileWithNothingRunning) {
  auto ip = fresh();
  ip->estack.depth = 0;
  op_currentfile(*ip, 0);
  ASSERT_EQ(ip->ostack.depth, 1);
  EXPECT_EQ(ip->ostack.top().type(), kFileType);
  op_status(*ip, 1);
  EXPECT_EQ(ip->ostack.top(), ip->boolObj(false));
}

TEST(Stream, EditSegmentsReturnWhenRead) {
  auto ip = fresh();
  std::string typed = std::string(600, 'x') + "\n";
  size_t pos = 0;
  ip->streams.setJobInput([&](uint8_t* buf, int n) {
    if (pos >= typed.size()) return -1;
    int k = std::min(n, int(typed.size() - pos));
    std::copy_n(typed.data() + pos, k, buf);
    pos += size_t(k);
    return k;
  });
  ip->echo = false;
  Object f;
  ASSERT_EQ(makeEditFile(*ip, false, f), EditResult::made);
  EXPECT_EQ(ip->streams.segments.freeCount(), kEditSegments - 3);
  int i = ip->streams.indexOf(f);
  int n = 0;
  while (ip->streams.readByte(i) >= 0) ++n;
  EXPECT_EQ(n, 601);
  EXPECT_EQ(ip->streams.segments.freeCount(), kEditSegments);
}

}  // namespace
