// The control command as a user meets it: stopping the host, a root that
// is not there, a wrong printer model, options a running host cannot take.
#include <algorithm>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/exitserver_password.h"
#include "tests/host/host_run.h"

namespace {

using hosttest::HostRoot;

const std::string kJob = "%!\n(done) print\n";

TEST(Qvctl, StopEndsTheHostCleanly) {
  HostRoot r;
  ASSERT_EQ(r.qvctl({"provision"}).status, 0);
  const hosttest::Run idle = r.qvctl({"stop"});
  EXPECT_EQ(idle.status, 0);
  EXPECT_NE(idle.out.find("no host running"), std::string::npos) << idle.out;

  ASSERT_EQ(r.qvctl({"feed", r.file("a.ps", kJob)}).status, 0);
  ASSERT_TRUE(r.hostRunning());
  const hosttest::Run stop = r.qvctl({"stop"});
  EXPECT_EQ(stop.status, 0) << stop.err;
  EXPECT_EQ(stop.out, "host stopped\n");
  EXPECT_FALSE(r.hostRunning());
  // No question was asked on the way.
  EXPECT_EQ(hosttest::slurp((r.root().dir / "run" / "messages.log").string()), "");
}

TEST(Qvctl, WrongRootsModelsAndOptionsAreNamed) {
  HostRoot r;
  const std::string missing = r.dir() + "/no-such-root";
  for (const char* command : {"status", "reg", "messages", "stop"}) {
    const hosttest::Run run = r.qvctl({"--root", missing, command});
    EXPECT_EQ(run.status, 1) << command;
    EXPECT_NE(run.err.find(std::string("qvctl ") + command + ": no system root at " + missing), std::string::npos)
        << command << ": " << run.err;
  }
  EXPECT_FALSE(std::filesystem::exists(missing));

  const hosttest::Run model = r.qvctl({"provision", "--model", "1.7"});
  EXPECT_EQ(model.status, 2);
  for (const char* line :
       {"no printer model 1.7", "  1.3: 300x300\n", "  1.5: 1200x600, 600x600, 300x300\n", "  2.7: 800x300, 300x300\n"})
    EXPECT_NE(model.err.find(line), std::string::npos) << line << "\n" << model.err;
  EXPECT_EQ(r.qvctl({"provision", "--model=1.4"}).status, 0);

  const hosttest::Run help = r.qvctl({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("stop [--now]"), std::string::npos);
  EXPECT_EQ(r.qvctl({"--version"}).out.rfind("qvctl (qvox) ", 0), 0u);
}

// Like qvox32 with the same files: the readable ones are sent and printed,
// the others are named, and the feed fails.
TEST(Qvctl, FeedSendsTheReadableFilesAndNamesTheOthers) {
  HostRoot r;
  const std::string good = r.file("a.ps", kJob), missing = r.dir() + "/missing.ps";
  const hosttest::Run fed = r.qvctl({"feed", good, missing});
  EXPECT_EQ(fed.status, 1);
  EXPECT_NE(fed.err.find("cannot read " + missing + ": No such file or directory"), std::string::npos) << fed.err;
  EXPECT_NE(fed.out.find("a.ps: job 1, PostScript"), std::string::npos) << fed.out;
  EXPECT_NE(fed.out.find("done"), std::string::npos) << fed.out;
  // Nothing readable: nothing started.
  ASSERT_EQ(r.qvctl({"stop"}).status, 0);
  EXPECT_EQ(r.qvctl({"feed", missing}).status, 1);
  EXPECT_FALSE(r.hostRunning());
}

TEST(Qvctl, WrongCommandLinesGetAShortErrorAndAHint) {
  HostRoot r;
  struct Case {
    std::vector<std::string> words;
    std::string said;
  };
  const Case cases[] = {
      {{"bogus"}, "qvctl: unknown command 'bogus'; the commands are: post status"},
      {{}, "qvctl: no command given"},
      {{"--bogus", "status"}, "qvctl: unknown option --bogus"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    const hosttest::Run run = r.qvctl(c.words);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err.rfind(c.said, 0), 0u) << run.err;
    EXPECT_NE(run.err.find("Try 'qvctl --help' for more information."), std::string::npos) << run.err;
    EXPECT_LE(std::count(run.err.begin(), run.err.end(), '\n'), 2) << run.err;
  }
}

TEST(Qvctl, FeedRefusesAnOutputFolderTheRunningHostDoesNotUse) {
  HostRoot r;
  const std::string job = r.file("a.ps", kJob);
  ASSERT_EQ(r.qvctl({"feed", job}).status, 0);
  const hosttest::Run other = r.qvctl({"feed", "--out", r.dir() + "/elsewhere", job});
  EXPECT_EQ(other.status, 1);
  EXPECT_NE(other.err.find("--out " + r.dir() + "/elsewhere is for a host that feed starts"), std::string::npos)
      << other.err;
  // The folder it does use is fine.
  EXPECT_EQ(r.qvctl({"feed", "--out", (r.root().dir / "output").string(), job}).status, 0);
}

// A root made to serve others has a random exitserver password: its owner sees it with
// `qvctl password`, jobs with it leave the encapsulation, jobs with 0 do not; a password set
// by hand replaces it and is no longer shown.
TEST(Qvctl, PasswordShowsTheRandomOneOfASharedRoot) {
  HostRoot r;
  ASSERT_EQ(r.qvctl({"provision"}).status, 0);
  EXPECT_EQ(r.qvctl({"password"}).out, "exitserver password: the built-in 0\n");
  std::string error;
  ASSERT_TRUE(platform::makeRandomExitserverPassword(r.root(), &error)) << error;
  EXPECT_EQ(std::filesystem::status(r.root().dir / "exitserver-password").permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  const hosttest::Run shown = r.qvctl({"password"});
  ASSERT_EQ(shown.status, 0) << shown.err;
  const std::string prefix = "exitserver password: ";
  ASSERT_EQ(shown.out.rfind(prefix, 0), 0u) << shown.out;
  const long made = std::stol(shown.out.substr(prefix.size()));
  EXPECT_GT(made, 0);
  const std::string check = " statusdict begin checkpassword end =\n";
  const hosttest::Run fed = r.qvctl({"feed", r.file("p.ps", "%!\n" + std::to_string(made) + check + "0" + check)});
  EXPECT_NE(fed.out.find("true\nfalse\n"), std::string::npos) << fed.out << fed.err;
  ASSERT_EQ(r.qvctl({"stop"}).status, 0);

  ASSERT_EQ(r.qvctl({"password", "5"}).status, 0);
  EXPECT_EQ(r.qvctl({"password"}).out, "exitserver password: set with qvctl password (kept only as a digest)\n");
  EXPECT_FALSE(std::filesystem::exists(r.root().dir / "exitserver-password"));
}

}  // namespace
