/*
 * Exercises the window messaging layer, where each window is a datagram socket endpoint under the
 * root, addressed by class and title. A peer program started with popen echoes posted messages
 * back to a reply window in this process, so order and values can be checked across processes. The
 * other tests cover one live window per name, taking over a leftover socket file, pumping through
 * message and command tables, dropping malformed datagrams, and long paths or odd names. Each test
 * makes its own TempRoot, so the endpoints of different tests never meet.
 */
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <cstdio>

#include "platform/window.h"
#include "test_root.h"

namespace fs = std::filesystem;
using namespace platform;
using platform_test::TempRoot;

namespace {

// Takes messages until `count` have come or the (generous) bound of waits is used up.
std::vector<Message> collect(Window& w, size_t count) {
  std::vector<Message> got;
  // The loop ends as soon as count messages are in hand or after 300 waits. After each wait every
  // queued message is drained, so more than count can be returned.
  for (int waits = 0; waits < 300 && got.size() < count; ++waits) {
    w.wait(100);
    Message m;
    while (w.peek(m)) got.push_back(m);
  }
  return got;
}

// The handlers append a line naming the table row, or the default, that caught a message, so
// dispatch order can be compared as a list of strings.
struct Recorder {
  std::vector<std::string> calls;
};

int32_t onJobLength(void* ctx, const Message& m) {
  static_cast<Recorder*>(ctx)->calls.push_back("length " + std::to_string(m.lparam));
  return 0;
}
int32_t onJobStart(void* ctx, const Message& m) {
  static_cast<Recorder*>(ctx)->calls.push_back("start " + std::to_string(m.lparam));
  return 0;
}
int32_t onDefault(void* ctx, const Message& m) {
  static_cast<Recorder*>(ctx)->calls.push_back("default " + std::to_string(m.message) + "/" + std::to_string(m.wparam));
  return 0;
}

}  // namespace

TEST(Window, TwoProcessesExchangePostedMessages) {
  TempRoot t;
  std::string error;
  // The peer's answers arrive at this window, so it must exist before the peer starts.
  auto reply = Window::create(t.root(), "Test", "Reply", &error);
  ASSERT_TRUE(reply) << error;

  const std::string peer = platform_test::quoted(platform_test::binProgram("qv_platform_peer"));
  FILE* child =
      ::popen((peer + " echo " + platform_test::quoted(t.dir()) + " QVOX32 'QVOX32 Application'").c_str(), "r");
  ASSERT_NE(child, nullptr);
  char line[16] = "";
  // Blocking on the peer's first line keeps the test from posting before the peer's window is
  // listening. Sixteen bytes are enough for "ready\n".
  ASSERT_NE(std::fgets(line, sizeof line, child), nullptr);  // the peer's window exists now
  EXPECT_STREQ(line, "ready\n");
  EXPECT_TRUE(findWindow(t.root(), "QVOX32", "QVOX32 Application"));
  EXPECT_EQ(findWindowsOfClass(t.root(), "QVOX32"), (std::vector<std::string>{"QVOX32 Application"}));

  // These cover WM_COMMAND, plain numbered messages, an lparam of 0xFFFFFFFF to show all 32 bits
  // survive, and WM_USER.
  const Message sent[] = {{WM_COMMAND, 40010, 3}, {40008, 0, 12346}, {40009, 0, 0xFFFFFFFFu}, {WM_USER, 7, 8}};
  for (const auto& m : sent) EXPECT_EQ(postMessage(t.root(), "QVOX32", "QVOX32 Application", m), PostResult::ok);
  auto got = collect(*reply, 4);
  ASSERT_EQ(got.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {  // in order, each answered with message + 1
    EXPECT_EQ(got[i].message, sent[i].message + 1);
    EXPECT_EQ(got[i].wparam, sent[i].wparam);
    EXPECT_EQ(got[i].lparam, sent[i].lparam);
  }
  // After this post the test waits for the peer with pclose and expects exit status 0.
  EXPECT_EQ(postMessage(t.root(), "QVOX32", "QVOX32 Application", Message{WM_COMMAND, 1000, 0}), PostResult::ok);
  EXPECT_EQ(::pclose(child), 0);
  // The window went with its process.
  EXPECT_FALSE(findWindow(t.root(), "QVOX32", "QVOX32 Application"));
  EXPECT_EQ(postMessage(t.root(), "QVOX32", "QVOX32 Application", Message{WM_COMMAND, 40010, 3}), PostResult::noWindow);
}

TEST(Window, OneLiveWindowPerNameAndStaleEndpointsAreReplaced) {
  TempRoot t;
  std::string error;
  {
    auto first = Window::create(t.root(), "QVOX32", "QVOX32 Application", &error);
    ASSERT_TRUE(first) << error;
    // A second create for the same class and title fails while the first window lives, and the
    // error text says so.
    EXPECT_FALSE(Window::create(t.root(), "QVOX32", "QVOX32 Application", &error));
    EXPECT_NE(error.find("exists already"), std::string::npos);
  }
  // Leaving the block destroyed the first window, so it is no longer found.
  EXPECT_FALSE(findWindow(t.root(), "QVOX32", "QVOX32 Application"));

  // A dead process leaves its socket file behind: bound, then closed without removal.
  const fs::path endpoint = windowEndpoint(t.root(), "QVOX32", "QVOX32 Application");
  // Binding a datagram socket at the endpoint path and closing it without unlink leaves the file a
  // dead process would leave. Nothing receives on it, yet create must replace it.
  int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", endpoint.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);
  ASSERT_TRUE(fs::exists(endpoint));
  EXPECT_FALSE(findWindow(t.root(), "QVOX32", "QVOX32 Application"));
  EXPECT_EQ(postMessage(t.root(), "QVOX32", "QVOX32 Application", Message{1, 2, 3}), PostResult::noWindow);
  auto again = Window::create(t.root(), "QVOX32", "QVOX32 Application", &error);
  ASSERT_TRUE(again) << error;
  EXPECT_TRUE(findWindow(t.root(), "QVOX32", "QVOX32 Application"));

  // Something that is no socket is not taken over.
  fs::create_directories(endpoint.parent_path());
  // A regular file at an endpoint path makes create fail rather than be removed.
  std::FILE* f = std::fopen(windowEndpoint(t.root(), "Plain", "File").c_str(), "w");
  std::fclose(f);
  EXPECT_FALSE(Window::create(t.root(), "Plain", "File", &error));
}

TEST(Window, PumpDispatchesThroughTheTablesInArrivalOrder) {
  TempRoot t;
  std::string error;
  auto w = Window::create(t.root(), "QVOX32", "QVOX32 Application", &error);
  ASSERT_TRUE(w) << error;
  Recorder rec;
  const MessageRow messages[] = {{40008, onJobLength}};
  const CommandRow commands[] = {{40010, onJobStart}};
  // The proc ties together the message table, the command table, the fallback handler and the
  // context that every handler receives.
  WindowProc proc{messages, commands, onDefault, &rec};

  ASSERT_EQ(postMessage(t.root(), "QVOX32", "QVOX32 Application", Message{WM_COMMAND, 40010, 3}), PostResult::ok);
  ASSERT_EQ(postMessage(t.root(), "QVOX32", "QVOX32 Application", Message{40008, 0, 99}), PostResult::ok);
  // No command row matches this wparam, so the message reaches onDefault, which records 273 with
  // the full wparam.
  w->post(Message{WM_COMMAND, 0x10000 | 40011, 0});  // own posts queue behind what arrived
  ASSERT_EQ(postMessage(t.root(), "QVOX32", "QVOX32 Application", Message{WM_COMMAND, 40010, 2}), PostResult::ok);
  w->postQuit(5);
  w->post(Message{WM_COMMAND, 40010, 9});

  // The message posted from outside before the quit arrived before it, so it comes first.
  PumpResult r = pumpMessages(*w, proc);
  // The pump stops at WM_QUIT and reports its code 5. The four messages ahead of it are
  // dispatched, and the one posted after it stays queued.
  EXPECT_EQ(r.dispatched, 4u);
  ASSERT_TRUE(r.quit);
  EXPECT_EQ(*r.quit, 5u);
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"start 3", "length 99",
                                                 "default 273/" + std::to_string(0x10000 | 40011), "start 2"}));
  r = pumpMessages(*w, proc);  // what was posted after WM_QUIT
  EXPECT_EQ(r.dispatched, 1u);
  EXPECT_FALSE(r.quit);
  EXPECT_EQ(rec.calls.back(), "start 9");
  EXPECT_EQ(pumpMessages(*w, proc).dispatched, 0u);  // empty queue: returns at once
}

TEST(Window, MalformedDatagramsAreDropped) {
  TempRoot t;
  std::string error;
  auto w = Window::create(t.root(), "QVOX32", "QVOX32 Application", &error);
  ASSERT_TRUE(w) << error;
  int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s",
                windowEndpoint(t.root(), "QVOX32", "QVOX32 Application").c_str());
  // sizeof junk includes the terminating zero, which makes a datagram of 21 bytes.
  const char junk[] = "not a message at all";
  ::sendto(fd, junk, sizeof junk, 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::sendto(fd, junk, 16, 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr);  // right size, wrong mark
  ::close(fd);
  // Only this valid message, sent after the junk, comes through. The false peek afterwards shows
  // that the two junk datagrams became no messages.
  ASSERT_EQ(postMessage(t.root(), "QVOX32", "QVOX32 Application", Message{40009, 0, 2}), PostResult::ok);
  auto got = collect(*w, 1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].message, 40009u);
  Message m;
  EXPECT_FALSE(w->peek(m));
}

TEST(Window, DeepRootsAndOddNamesStillWork) {
  // The 120-character suffix alone makes the endpoint path longer than the 108 bytes a sockaddr_un
  // path holds, and the window must still work.
  TempRoot t(std::string(120, 'd'));  // the endpoint path is far beyond 108 bytes
  std::string error;
  const std::string longTitle(200, 't');
  for (auto [cls, title] : {std::pair<std::string, std::string>{"QVOX32", "QVOX32 Application"},
                            {"Slash/Class", "a/b%c"},
                            {"Long", longTitle}}) {
    SCOPED_TRACE(cls);
    auto w = Window::create(t.root(), cls, title, &error);
    ASSERT_TRUE(w) << error;
    // A slash or percent sign in a name, and a 200-character title, still give a file directly
    // inside run/win, not a subfolder.
    EXPECT_EQ(windowEndpoint(t.root(), cls, title).parent_path(), t.dir() / "run" / "win");
    EXPECT_TRUE(findWindow(t.root(), cls, title));
    EXPECT_EQ(postMessage(t.root(), cls, title, Message{WM_COMMAND, 40012, 0}), PostResult::ok);
    auto got = collect(*w, 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].wparam, 40012u);
  }
  // Each window is destroyed at the end of its loop pass, so none of the slashed class is listed
  // afterwards.
  EXPECT_EQ(findWindowsOfClass(t.root(), "Slash/Class").size(), 0u);  // closed again
}
