#include "host/host_program.h"
#include "job/operator_rows.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "device/output.h"
#include "env/config.h"
#include "env/environment.h"
#include "host/job_stop.h"
#include "host/startup_checks.h"
#include "job/idle_fonts.h"
#include "job/server.h"
#include "job/startup.h"
#include "platform/msgbox.h"
#include "platform/provision.h"

namespace host {

namespace {

constexpr uint32_t kStartBoxStyle =
    platform::MB_OK | platform::MB_ICONINFORMATION | platform::MB_SYSTEMMODAL | platform::MB_SETFOREGROUND;

bool writeOut(std::string_view s) { return std::fwrite(s.data(), 1, s.size(), stdout) == s.size(); }

// The files of the output folder with their times and sizes, to tell which
// pages a job wrote.
using FolderSnapshot = std::map<std::string, std::pair<std::filesystem::file_time_type, uintmax_t>>;

FolderSnapshot snapshot(const std::string& folder) {
  FolderSnapshot files;
  std::error_code ec;
  if (folder.empty()) return files;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code e2;
    if (!it->is_regular_file(e2)) continue;
    const std::string name = it->path().filename().string();
    if (name.ends_with(".tmp")) continue;
    files[name] = {it->last_write_time(e2), it->file_size(e2)};
  }
  return files;
}

std::vector<std::string> newFiles(const FolderSnapshot& before, const FolderSnapshot& after) {
  std::vector<std::string> names;
  for (const auto& [name, stamp] : after) {
    auto it = before.find(name);
    if (it == before.end() || it->second != stamp) names.push_back(name);
  }
  return names;
}

// One job of the channel, through the job entry of the server.
void runOneJob(Host& h, int type) {
  core::Interp& ip = *h.ip;
  job::Server& s = job::server(ip);
  s.jobType = type;
  // The page output's job set-up names channel jobs after the port.
  s.targetName = "LPT1";
  job::runJob(ip, true);
  ip.ostack.depth = 0;
  job::reloadTimeoutDefaults(ip);
  env::restorePersistentSettings(ip);
  ip.streams.flushStdout();
  std::fflush(stdout);
  h.env->messages.consoleMessage(16);
}

// Reads and drops the input of a job that is not run, so that its bytes do
// not become the start of the next job.
uint64_t dropJobInput(Host& h) {
  uint8_t buf[4096];
  uint64_t dropped = 0;
  while (h.channel.read(buf, int(sizeof buf)) > 0) dropped = h.channel.bytesRead();
  return dropped;
}

}  // namespace

void Host::pump() {
  if (!window) return;
  platform::PumpResult r = platform::pumpMessages(*window, proc);
  if (r.quit && !quitCode) quitCode = *r.quit;
}

void Host::consoleWrite(const char* text) {
  if (env) env->messages.write("%s", text);
}

void Host::setIcon(bool busyIcon) {
  if (!icon) return;
  const uint32_t id = busyIcon ? kBusyIcon : kIdleIcon;
  const char* tip = busyIcon ? kBusyTip : kIdleTip;
  if (!icon->modify(id, tip)) icon->add(id, tip);
}

void Host::publishState() {
  HostState st;
  st.pid = long(::getpid());
  st.ready = ready;
  st.busy = busy;
  st.queued = uint32_t(channel.waiting() + (busy ? 0 : (channel.hasJob() ? 1 : 0)));
  st.jobs = jobsServed;
  st.outputDir = deviceOptions.outputFolder;
  st.format = deviceOptions.format == device::ImageFormat::pbm ? "pbm" : "png";
  st.lengths = lengthsTaken;
  st.jobPages = busy ? jobPages : 0;
  writeHostState(root, st);
}

void serveJobs(Host& h) {
  while (h.channel.hasJob() && !h.quitCode) {
    const int type = h.channel.currentJob().type;
    h.busy = true;
    h.fromPort = true;
    h.currentJobType = type;
    h.consoleWrite("Job Received on Port input\n");
    JobRecord record;
    record.pid = long(::getpid());
    record.sequence = h.jobsServed + 1;
    record.type = type;
    const FolderSnapshot before = snapshot(h.deviceOptions.outputFolder);
    h.jobPagesBase = h.ip ? std::max(0, enginePagesPrinted(*h.ip)) : 0;
    h.jobPages = 0;
    h.publishState();
    if (type >= 1 && type <= 3) {
      h.setIcon(true);
      h.env->messages.userAbort = false;
      h.stopAsked = false;
      runOneJob(h, type);
      h.setIcon(false);
      record.ran = true;
      record.error = job::server(*h.ip).jobError;
      // A job the operator stopped did not print what it was sent to.
      if (h.stopAsked) record.error = "cancelled";
      h.stopAsked = false;
      if (!record.error.empty()) record.command = job::server(*h.ip).jobErrorCommand;
    } else {
      h.consoleWrite("Job Received, but Type is undefined. Aborting\n");
      dropJobInput(h);
    }
    record.bytes = h.channel.bytesRead();
    record.pages = newFiles(before, snapshot(h.deviceOptions.outputFolder));
    h.channel.finishJob();
    h.busy = false;
    ++h.jobsServed;
    appendJobRecord(h.root, record);
    h.publishState();
  }
}

int runHost(const platform::Root& root, const device::DeviceOptions& deviceOptions, std::optional<int> languageLevel) {
  std::string error;
  if (!platform::ensureProvisioned(root, &error)) {
    std::fprintf(stderr, "qvox32: cannot prepare the system root %s: %s\n", root.dir.c_str(), error.c_str());
    return 1;
  }
  auto h = std::make_unique<Host>();
  h->root = root;
  h->deviceOptions = deviceOptions;
  h->proc = makeWindowProc(*h);

  // "Debug Output" decides the console; the other values are checked below.
  env::HostValues values = env::readHostValues(root);
  h->consoleOn = values.debugOutput;

  // One host per root: a second start ends here.
  if (platform::findWindow(root, platform::kHostWindowClass, platform::kHostWindowTitle)) return 0;
  {
    std::optional<platform::Window> created =
        platform::Window::create(root, platform::kHostWindowClass, platform::kHostWindowTitle, &error);
    if (!created) {
      std::fprintf(stderr, "qvox32: cannot create the window: %s\n", error.c_str());
      return 1;
    }
    h->window.emplace(std::move(*created));
  }
  platform::MessageBoxes startBoxes = platform::MessageBoxes::fromEnvironment(root, "qvox32");
  startBoxes.setConsole(h->consoleOn);

  if (values.damaged) {
    // A registry that cannot be parsed is reported, and its values fall back to their
    // defaults, as on the command line: the host still takes jobs.
    env::warnRegistryFallbacks(root, values, fillRegistryDefaults(values));
  } else if (!values.vm || !values.fbSize || !values.pcMajor || !values.pcMinor) {
    // Say what was wrong with the registry before the installation box.
    std::vector<env::RegistryFallback> missing;
    if (!values.vm) missing.push_back({"VM", ""});
    if (!values.fbSize) missing.push_back({"FBSize", ""});
    if (!values.pcMajor) missing.push_back({"PCMajor", ""});
    if (!values.pcMinor) missing.push_back({"PCMinor", ""});
    env::warnRegistryFallbacks(root, values, missing);
    startBoxes.show(kStartCaption,
                    "If you have just installed a printer, ignore this message.\n\n"
                    "Otherwise, you will have to reinstall your printer.",
                    kStartBoxStyle);
    return 1;
  }
  if (!env::vmSizeAccepted(*values.vm)) {
    std::fprintf(stderr, "qvox32: the registry value VM (%u bytes) is outside %u..%u\n", *values.vm, env::kMinVM,
                 platform::kMaxVmForNodeIndices);
    return 1;
  }

  // The configuration and the message file; the console opens with them.
  std::unique_ptr<env::Environment> env = env::prepareEnvironment(root, values);
  if (!env) return 1;
  env::Messages& msgs = env->messages;
  Host* hp = h.get();
  msgs.quit = [hp](int status, std::string_view text) {
    // Ends the program: the interpreter's files closed, the farewell line.
    if (hp->ip) hp->ip->streams.closeAll();
    hp->env->messages.write("Q U I T T I N G     B Y E !\n");
    if (!hp->env->messages.console.isOpen() && !text.empty())
      std::fprintf(stderr, "qvox32: %.*s\n", int(text.size()), text.data());
    if (hp->icon) hp->icon->remove();
    removeHostState(hp->root);
    std::fflush(stdout);
    std::exit(status);
  };
  h->env = env.get();
  if (*values.fbSize < device::kMinFrameBufferSize || *values.fbSize > device::kMaxFrameBufferSize) {
    std::fprintf(stderr, "qvox32: the registry value FBSize (%u bytes) is outside %u..%u\n", *values.fbSize,
                 device::kMinFrameBufferSize, device::kMaxFrameBufferSize);
    return 1;
  }

  // The driver and the installed hardware.
  const StartCheck check = checkInstallation(root, *values.pcMajor, *values.pcMinor);
  auto failQuit = [&](const char* text) {
    startBoxes.show(kStartCaption, text, kStartBoxStyle);
    msgs.quit(1, {});
  };
  if (check == StartCheck::noDriver)
    failQuit(
        "The Dravik Interpreter has failed to open the QV Portused to access the hardware (LPT7). "
        "Please check your installation.");
  if (::fcntl(0, F_GETFD) < 0)
    failQuit(
        "The Dravik Interpreter has failed to open the QV Port used to access the hardware. "
        "Please check your installation.");
  if (check == StartCheck::incompatibleModel) {
    startBoxes.show(kStartCaption,
                    "This version of Dravik 2.0 is not compatible with\nyour current installation.  "
                    "Please run Dravik Setup.",
                    kStartBoxStyle);
    return 1;
  }
  if (check == StartCheck::badHardware)
    failQuit(
        "The Dravik Interpreter has failed to determine the IRQ and I/O Base Address of the hardware. "
        "You will have to run the Dravik 2.0 setup again.");

  // The interpreter.
  h->ip = std::make_unique<core::Interp>(job::operatorTable());
  core::Interp& ip = *h->ip;
  job::StartOptions options;
  options.device = job::deviceOptionsFor(*h->env, deviceOptions);
  options.vmSize = *values.vm;
  options.languageLevel = languageLevel.value_or(h->env->config.languageLevel);
  options.vmLimit = h->env->config.jobMemoryMB.value_or(env::kDefaultJobMemoryMB) << 20;
  options.console = [hp](std::string_view s) { hp->consoleWrite(std::string(s).c_str()); };
  options.startOutput = [hp](std::string_view s) {
    hp->consoleWrite(std::string(s).c_str());
    return true;
  };
  if (!job::startInterpreter(ip, options)) msgs.askValue(env::kFatal, 6, env::kNoButtons, long(*values.vm));
  job::attachEnvironment(ip, std::move(env));
  // The printer: the driver posts the frame buffer's state (40009) to this
  // window from its own thread; the waits of the page output take messages
  // through the host's pump.
  {
    device::OutputSetup setup;
    setup.root = root;
    setup.pcMajor = *values.pcMajor;
    setup.pcMinor = *values.pcMinor;
    setup.outputFolder = options.device.outputFolder;
    setup.pbm = options.device.format == device::ImageFormat::pbm;
    // Pages are numbered on after those already in the folder: a new host
    // does not replace the pages of an earlier one.
    setup.namePages = !setup.outputFolder.empty();
    setup.pageFiles.folder = setup.outputFolder;
    setup.post = [root](uint32_t message, uint32_t lparam) {
      platform::postMessage(root, platform::kHostWindowClass, platform::kHostWindowTitle,
                            platform::Message{message, 0, lparam});
    };
    setup.pump = [hp] { hp->pump(); };
    if (!device::startOutput(ip, setup, &error)) {
      std::fprintf(stderr, "qvox32: cannot start the printer: %s\n", error.c_str());
      msgs.quit(1, {});
    }
  }
  ip.streams.flushStdout();
  ip.streams.setRoot(root.dir);
  ip.streams.setDeviceOutput(writeOut);
  // Console output of the job: the console when open, else only the
  // flushing notice, as a box.
  ip.streams.hooks.console = [hp](std::string_view s) { hp->consoleWrite(std::string(s).c_str()); };
  h->channel.pump = [hp] { hp->pump(); };
  h->channel.messageFd = [hp] { return hp->window ? hp->window->fd() : -1; };
  h->channel.stopping = [hp] { return hp->quitCode.has_value(); };
  ip.streams.setJobInput([hp](uint8_t* buf, int n) { return hp->channel.read(buf, n); });
  ip.streams.bindStandard(core::kBindInput);

  // The icon, idle; from now on notifications are taken.
  std::error_code ec;
  std::filesystem::remove(jobRecordFile(root), ec);
  h->icon = std::make_unique<platform::NotifyIcon>(root, kIdleIcon, kBusyIcon);
  h->setIcon(false);
  h->ready = true;
  for (const platform::Message& m : h->jobMessagesBeforeReady) h->window->post(m);
  h->jobMessagesBeforeReady.clear();
  installJobPoll(*h);
  h->publishState();

  // The message loop: one message a pass; between passes, bytes that no job
  // announced are dropped, and the loop waits up to 250 ms for a message.
  while (!h->quitCode) {
    platform::Message msg;
    if (h->window->peek(msg)) {
      if (msg.message == platform::WM_QUIT) {
        h->quitCode = msg.wparam;
        break;
      }
      platform::dispatchMessage(h->proc, msg);
      continue;
    }
    bool moreIdleWork = false;
    if (!h->busy && !h->channel.hasJob()) {
      if (uint64_t n = h->channel.discardStray()) {
        char line[80];
        std::snprintf(line, sizeof line, "%llu bytes on the job channel without a job dropped\n",
                      static_cast<unsigned long long>(n));
        h->consoleWrite(line);
      }
      // Idle time fills the character cache with the glyphs of the idle font list.
      moreIdleWork = job::idleCaching(ip, std::chrono::milliseconds(20));
    }
    if (!h->window->wait(moreIdleWork ? 0 : 250) && h->window->fd() < 0) break;
  }
  ip.streams.flushStdout();
  std::fflush(stdout);
  // A quit message posted from outside ends the loop without WM_DESTROY.
  if (h->icon && h->icon->shown()) h->icon->remove();
  removeHostState(root);
  return int(h->quitCode.value_or(0));
}

}  // namespace host
