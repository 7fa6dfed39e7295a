// An interpreter with the page output and the simulated printer of a given
// family and model, in a fresh system root, run the way the host program
// runs it: job set-up, then the job's PostScript as standard input.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/interp.h"
#include "device/output_state.h"
#include "machine/printer_sim.h"
#include "platform/msgbox.h"

namespace devtest {

struct RigOptions {
  RigOptions(uint32_t major_ = 1, uint32_t minor_ = 3, std::string faults_ = "", std::string engine_ = "",
             std::string answers_ = "")
      : major(major_),
        minor(minor_),
        faults(std::move(faults_)),
        engine(std::move(engine_)),
        answers(std::move(answers_)) {}
  uint32_t major = 1, minor = 3;
  std::string faults;   // lines of the [Faults] section, e.g. "PaperOut=1"
  std::string engine;   // further lines of the [Engine] section
  std::string answers;  // the message boxes' scripted answers, e.g. "retry,cancel"
};

class OutputRig {
 public:
  explicit OutputRig(const RigOptions& options);
  ~OutputRig();

  // One job as the host runs it (the user-abort flag cleared first).
  void job(const std::string& postscript);

  core::Interp& ip() { return *ip_; }
  device::Output& output() { return *device::outputOf(*ip_); }
  platform::PrinterSim& engine() { return *output().driver; }
  std::vector<std::string> events() { return engine().events(); }
  // Sorted names of the files in the output folder.
  std::vector<std::string> files() const;
  std::filesystem::path outputFolder() const { return base_ / "out"; }
  std::filesystem::path base() const { return base_; }
  // The message-box log: "number-less" texts with their answers, in order.
  std::vector<platform::MessageLogEntry> boxes() const;
  std::string jobOutput;  // what the jobs wrote on standard output

 private:
  std::filesystem::path base_;
  platform::Root root_;
  std::unique_ptr<core::Interp> ip_;
};

// True when every needle appears in the events, in this order.
bool inOrder(const std::vector<std::string>& events, const std::vector<std::string>& needles, std::string* why);

}  // namespace devtest
