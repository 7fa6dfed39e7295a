// The job server through the real program: the error report and the
// flushing of a failed job, exitserver and its password across jobs, the
// save levels of a job, job status and timeouts, and the interactive
// executive reading typed-ahead statements.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/e2e/run_qvox.h"

namespace {

using qvtest::caught;
using qvtest::kFlushLine;
using qvtest::ps;
using qvtest::PsCase;
using qvtest::runQvoxJobs;

const std::string kFlush = kFlushLine;
const std::string kExiting = "\x1b!exitserver: permanent state may be changed ]%%\n";
const std::string kBanner = "\nOrivex(r) Version 47.0\nCopyright (c) Veltrane. All rights reserved.\n";

// Several jobs run in one process, with what standard input holds.
struct JobsCase {
  std::vector<std::string> jobs;
  std::string input;
  std::string expected;
};

void expectCases(const std::vector<PsCase>& cases) {
  for (const auto& c : cases) EXPECT_EQ(ps(c.input), c.expected) << c.input;
}

void expectJobs(const std::vector<JobsCase>& cases) {
  for (const auto& c : cases) {
    std::string label;
    for (const auto& j : c.jobs) label += "[" + j + "] ";
    EXPECT_EQ(runQvoxJobs(c.jobs, c.input).out, c.expected) << label << "stdin: " << c.input;
  }
}

TEST(JobServer, ErrorReportAndFlushing) {
  expectCases({
      {"", ""},
      {"1 (a) add (after) =", "[typecheck]add]\n" + kFlush},
      // Only the first error is reported; nothing after it runs.
      {"(first) =\n1 (a) add\n(second) =\n/x load\n(third) =\n", "first\n[typecheck]add]\n" + kFlush},
      {"{ 1 2", "[syntaxerror]--nostringval--]\n" + kFlush},
      {"(a) = stop (b) =", "a\n" + kFlush},
      {"(a) = quit (b) =", "a\n" + kFlush},
      {"(a) = systemdict /quit get exec (b) =", "a\n" + kFlush},
      {"{ 1 (a) add } stopped = (go on) =", "true\ngo on\n"},
      {"systemdict /foo 1 put (after) =", "[invalidaccess]put]\n" + kFlush},
  });
}

TEST(JobServer, FailedJobDoesNotTouchTheNext) {
  // Any file a job may read: the configuration file of its root.
  const std::string openMany = "0 1 25 { pop (C:\\\\WINDOWS\\\\QVDrv.ini) (r) file } for";
  expectJobs({
      {{"/x 1 def save pop save pop 1 (a) add", "userdict /x known = vmstatus pop pop ="},
       "",
       "[typecheck]add]\n" + kFlush + "false\n2\n"},
      {{"(%stdin) (r) file closefile (x) =", "(second) ="}, "", "x\nsecond\n"},
      {{"(%stdin) (r) file dup read = read = (x) =", "(second) ="}, "", "false\nfalse\nx\nsecond\n"},
      {{"currentfile closefile (x) =", "(second) ="}, "", "second\n"},
      {{openMany, "(second) ="}, "", "[limitcheck]file]\n" + kFlush + "second\n"},
  });
}

TEST(JobServer, ExitserverAcrossJobs) {
  const std::string report = "userdict /before known = userdict /after known = (in2) =";
  expectJobs({
      // Definitions made before exitserver are undone; those after it stay.
      {{"/before 1 def serverdict begin 0 exitserver /after 2 def (in1) =", report},
       "",
       kExiting + "in1\nfalse\ntrue\nin2\n"},
      // A wrong password is ignored silently and the job stays encapsulated.
      {{"/before 1 def serverdict begin 1 exitserver end /after 2 def (in1) =", report},
       "",
       "in1\nfalse\nfalse\nin2\n"},
      // setpassword lasts for the rest of the process.
      {{"statusdict begin 0 7 setpassword = 0 checkpassword = 7 checkpassword = 1 0 setpassword =",
        "serverdict begin 0 exitserver (wrong) = 7 exitserver /y 1 def", "userdict /y known ="},
       "",
       "true\nfalse\ntrue\nfalse\nwrong\n" + kExiting + "true\n"},
      // exitserver leaves the procedures it was called from; the rest of the
      // job runs unencapsulated.
      {{"{ { serverdict begin 0 exitserver (not here) = } exec (nor here) = } exec (here) = /q 1 def", "q ="},
       "",
       kExiting + "here\n1\n"},
      // An error after exitserver is reported and flushed; what was defined
      // before the error stays.
      {{"serverdict begin 0 exitserver /z 1 def 1 (a) add (x) =", "z = (second) ="},
       "",
       kExiting + "[typecheck]add]\n" + kFlush + "1\nsecond\n"},
      {{"serverdict begin exitserver", "(second) ="}, "", "[stackunderflow]exitserver]\n" + kFlush + "second\n"},
  });
}

TEST(JobServer, SaveLevelsAndServerdictAccess) {
  expectJobs({
      // A job runs two saves deep; after exitserver there is no save.
      {{"vmstatus pop pop = save pop vmstatus pop pop = serverdict begin 0 exitserver vmstatus pop pop =",
        "vmstatus pop pop ="},
       "",
       "2\n3\n" + kExiting + "0\n2\n"},
      // serverdict is read-only in an encapsulated job and has room for 20
      // definitions once the job has left the server.
      {{"serverdict wcheck = serverdict begin 0 exitserver serverdict wcheck = 1 1 21 { serverdict exch 0 put } for",
        "serverdict length = serverdict wcheck ="},
       "",
       "false\n" + kExiting + "true\n[dictfull]put]\n" + kFlush + "27\nfalse\n"},
  });
}

TEST(JobServer, StatusAndTimeouts) {
  expectCases({
      {"statusdict /jobstate get = statusdict /jobname get == execdict /execdepth get = $error /runbatch get = "
       "serverdict /sendCtlD get =",
       "busy\n-null-\n0\ntrue\ntrue\n"},
      {"serverdict /stdin get dup status = dup rcheck = dup wcheck = xcheck = serverdict /stdout get dup wcheck = "
       "xcheck =",
       "true\ntrue\nfalse\nfalse\ntrue\nfalse\n"},
      {"statusdict begin waittimeout = manualfeedtimeout = defaulttimeouts pstack", "30\n60\n30\n60\n0\n"},
      {"serverdict begin 0 11 22 settimeouts end statusdict begin waittimeout = manualfeedtimeout =", "22\n11\n"},
      {"statusdict begin 100000 setjobtimeout jobtimeout dup 0 gt exch 100000 le and = 0 setjobtimeout jobtimeout =",
       "true\n0\n"},
  });
  const std::vector<PsCase> errors = {
      {"statusdict begin 1 2 setdefaulttimeouts", "stackunderflow"},
      {"statusdict begin 1 2 (a) setdefaulttimeouts", "typecheck"},
      {"statusdict begin 1 -2 3 setdefaulttimeouts", "rangecheck"},
      {"statusdict begin -1 setjobtimeout", "rangecheck"},
      {"start", "invalidaccess"},
  };
  for (const auto& c : errors) EXPECT_EQ(caught(c.input), c.expected + "\n") << c.input;
  // New default timeouts last until the end of the job.
  expectJobs({{{"statusdict begin 5 6 7 setdefaulttimeouts defaulttimeouts pstack",
                "statusdict begin defaulttimeouts pstack waittimeout ="},
               "",
               "7\n6\n5\n30\n60\n0\n30\n"}});
  // They are part of the persistent block: even outside the server's save
  // the built-in values come back after the job.
  expectJobs({{{"serverdict begin 0 exitserver statusdict begin 5 6 7 setdefaulttimeouts",
                "statusdict begin defaulttimeouts pstack"},
               "",
               kExiting + "30\n60\n0\n"}});
}

TEST(JobServer, Executive) {
  const std::string exec = "executive (after) =";
  expectJobs({
      // Typed-ahead statements run one at a time, each after a prompt; an
      // error is reported and the executive goes on; the end of the input
      // ends the executive and stops the job that called it.
      {{exec, "(second) ="},
       "1 2 add =\n{ 3 4\n add = } exec\n1 (a) add\n(still) =\n",
       kBanner + "PS>1 2 add =\n3\nPS>{ 3 4\n add = } exec\n7\nPS>1 (a) add\n[typecheck]add]\nPS>(still) =\nstill\n"
                 "PS>second\n"},
      // No input at all.
      {{exec, "(second) ="}, "", kBanner + "PS>second\n"},
      // quit ends the executive without flushing: the rest of the input is
      // the next job.
      {{exec, "-"}, "(a) =\nquit\n(b) =\n", kBanner + "PS>(a) =\na\nPS>quit\nb\n"},
      // The prompt is looked up anew before every statement.
      {{exec},
       "/prompt { (>>) print flush } def\nexecdict /execdepth get =\n",
       kBanner + "PS>/prompt { (>>) print flush } def\n>>execdict /execdepth get =\n1\n>>"},
      // exitserver typed to the executive ends it; the rest of the job file
      // runs outside the server.
      {{"executive /x 5 def (after) =", "x ="},
       "serverdict begin 0 exitserver\n(unread) =\n",
       kBanner + "PS>serverdict begin 0 exitserver\n" + kExiting + "after\n5\n"},
  });
}

}  // namespace
