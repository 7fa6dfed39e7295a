/*
 * Builds a test interpreter that is wired to page output and a simulated printer inside a
 * throwaway temporary directory, and runs jobs through it the way the host does. The constructor
 * works in a fixed sequence: it provisions a system root, writes the simulation settings, prepares
 * the environment with the requested model numbers, starts the interpreter and then starts page
 * output. Each job call clears the abort flag and sets up the job. It then feeds the PostScript
 * through a job-input callback and restores persistent state afterwards. The destructor drops the
 * interpreter before deleting the directory tree.
 */
#include "output_rig.h"
#include "job/operator_rows.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>

#include "env/config.h"
#include "env/environment.h"
#include "job/server.h"
#include "job/startup.h"
#include "platform/provision.h"

namespace devtest {

OutputRig::OutputRig(const RigOptions& options) {
  // mkdtemp fills in the trailing XXXXXX in place, so pattern names the created directory
  // afterwards; a failure is only recorded by EXPECT and construction goes on.
  std::string pattern = (std::filesystem::temp_directory_path() / "qvout-XXXXXX").string();
  EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
  base_ = pattern;
  root_.dir = base_ / "root";
  std::string error;
  EXPECT_TRUE(platform::ensureProvisioned(root_, &error)) << error;
  {
    std::ofstream ini(root_.dir / "simulation.ini");
    // The option texts are written verbatim as the section bodies; an empty option leaves its
    // section with no entries.
    ini << "[Engine]\n" << options.engine << "\n[Faults]\n" << options.faults << "\n";
  }
  env::HostValues host = env::readHostValues(root_);
  // Values read from the root are kept except the family and model numbers, which come from the
  // options.
  host.pcMajor = options.major;
  host.pcMinor = options.minor;
  auto env = env::prepareEnvironment(root_, host);
  EXPECT_TRUE(env);
  env->messages.boxes = std::make_unique<platform::MessageBoxes>(root_, options.answers, "qvox32");
  ip_ = std::make_unique<core::Interp>(job::operatorTable());
  job::StartOptions start;
  start.vmSize = 8u << 20;
  start.device.outputFolder = outputFolder().string();
  start.startMessage = false;
  EXPECT_TRUE(job::startInterpreter(*ip_, start));
  job::attachEnvironment(*ip_, std::move(env));
  // Everything jobs write to standard output accumulates in jobOutput across jobs; returning true
  // accepts each write.
  ip_->streams.setDeviceOutput([this](std::string_view s) {
    jobOutput += s;
    return true;
  });
  device::OutputSetup setup;
  setup.root = root_;
  setup.pcMajor = options.major;
  setup.pcMinor = options.minor;
  setup.outputFolder = outputFolder().string();
  EXPECT_TRUE(device::startOutput(*ip_, setup, &error)) << error;
}

OutputRig::~OutputRig() {
  // The interpreter is reset before its root and output folder are deleted; removal errors land in
  // ec and are ignored.
  ip_.reset();
  std::error_code ec;
  std::filesystem::remove_all(base_, ec);
}

void OutputRig::job(const std::string& postscript) {
  env::environment(*ip_).messages.userAbort = false;
  device::jobSetup(*ip_, platform::kJobTypePostScript, false);
  // Text and offset are shared pointers so the copied lambda keeps them alive and every call
  // advances the same position.
  auto text = std::make_shared<std::string>(postscript);
  auto at = std::make_shared<size_t>(0);
  ip_->streams.setJobInput([text, at](uint8_t* buf, int n) {
    // Each call hands out at most n bytes and then -1 at the end; for example, 300 bytes read with
    // n = 128 give 128, 128, 44, then -1.
    if (*at >= text->size()) return -1;
    const size_t k = std::min(size_t(n), text->size() - *at);
    std::copy_n(text->data() + *at, k, buf);
    *at += k;
    return int(k);
  });
  ip_->streams.bindStandard(core::kBindInput);
  job::Server& s = job::server(*ip_);
  s.jobType = platform::kJobTypePostScript;
  s.targetName = "File.PS";
  job::runJob(*ip_, true);
  // The operand stack is emptied and persistent settings restored so nothing a job leaves behind
  // reaches the next one.
  ip_->ostack.depth = 0;
  env::restorePersistentSettings(*ip_);
  ip_->streams.flushStdout();
}

std::vector<std::string> OutputRig::files() const {
  std::vector<std::string> names;
  std::error_code ec;
  // The error_code overload makes a missing folder yield no names instead of throwing; sorting
  // puts page-0001.png before page-0002.png.
  for (const auto& e : std::filesystem::directory_iterator(outputFolder(), ec))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<platform::MessageLogEntry> OutputRig::boxes() const { return platform::readMessageLog(root_); }

bool inOrder(const std::vector<std::string>& events, const std::vector<std::string>& needles, std::string* why) {
  // This is a greedy subsequence match, and each needle is searched for as a substring only after
  // the event that matched the previous needle, so one event never satisfies two needles. For
  // example, events {"a1","b","a2"} with needles {"a","a"} match at 0 and then at 2.
  size_t at = 0;
  for (const std::string& n : needles) {
    while (at < events.size() && events[at].find(n) == std::string::npos) ++at;
    if (at == events.size()) {
      *why = "\"" + n + "\" missing (in order) from:";
      for (const std::string& e : events) *why += "\n  " + e;
      return false;
    }
    ++at;
  }
  return true;
}

}  // namespace devtest
