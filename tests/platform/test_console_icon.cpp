/*
 * Checks the debug console and the notification icon by what they leave behind: the console's
 * writes are read back through a pipe, and the icon's state is read from the file it keeps under a
 * temporary root.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/console.h"
#include "platform/icon.h"
#include "test_root.h"

using namespace platform;
using platform_test::TempRoot;

namespace {

// Reads until end of file, so it returns only after every write end of the pipe is closed; called
// while the write end is still open, it would block.
std::string drain(int fd) {
  std::string out;
  char buf[512];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  return out;
}

}  // namespace

TEST(DebugConsole, WritesOnlyWhenOpenAndCutsAtEightyCharacters) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  DebugConsole console(fds[1]);
  EXPECT_EQ(console.write("dropped\n"), 0u);
  console.open();
  // The return value counts the bytes written: 27 here and 80 for each 100-character line, so the
  // bar after the long line in the next call never reaches the pipe.
  EXPECT_EQ(console.printf("Job Received on Port input\n"), 27u);
  const std::string longLine(100, 'x');
  EXPECT_EQ(console.printf("%s|", longLine.c_str()), 80u);
  EXPECT_EQ(console.write(longLine), 80u);
  EXPECT_EQ(console.printf("%lu\n", 61439ul), 6u);
  console.close();
  EXPECT_EQ(console.printf("after close\n"), 0u);
  ::close(fds[1]);
  EXPECT_EQ(drain(fds[0]), "Job Received on Port input\n" + std::string(160, 'x') + "61439\n");
  ::close(fds[0]);
}

TEST(NotifyIcon, StateFileFollowsTheIcon) {
  TempRoot t;
  NotifyIcon icon(t.root());
  EXPECT_FALSE(readIconState(t.root()));
  EXPECT_FALSE(icon.modify(104, "QVOX is busy processing a job."));  // not added yet
  ASSERT_TRUE(icon.add(103, "QVOX is idle."));
  bool alive = false;
  auto s = readIconState(t.root(), &alive);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->state, "idle");
  EXPECT_EQ(s->icon, 103u);
  EXPECT_EQ(s->tip, "QVOX is idle.");
  EXPECT_EQ(s->pid, static_cast<long>(::getpid()));
  EXPECT_TRUE(alive);
  ASSERT_TRUE(icon.modify(104, "QVOX is busy processing a job.\nsecond line" + std::string(100, '!')));
  s = readIconState(t.root());
  ASSERT_TRUE(s);
  EXPECT_EQ(s->state, "busy");
  EXPECT_EQ(s->tip.size(), 63u);  // tips hold 63 characters, on one line
  EXPECT_EQ(s->tip.find('\n'), std::string::npos);
  EXPECT_TRUE(icon.remove());
  EXPECT_FALSE(readIconState(t.root()));
}
