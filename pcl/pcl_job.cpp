#include "pcl/pcl_job.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <vector>

#include "core/limits.h"
#include "device/output.h"
#include "device/page_device.h"
#include "device/printer_status.h"
#include "env/environment.h"
#include "env/messages.h"
#include "pcl/emulation.h"
#include "pcl/internal.h"
#include "platform/paths.h"

namespace pcl {

namespace {

// The PCL paper of a page type of the page output, or −1.
int paperForPageType(int type) {
  switch (type) {
    case 0:
    case 1: return 0;  // letter, lettersmall
    case 2:
    case 3: return 3;   // a4, a4small
    case 6: return 1;   // legal
    case 5: return 2;   // note: executive
    case 22: return 4;  // com10envelope
    case 23: return 7;  // dlenvelope
    default: return -1;
  }
}

// Prints a finished page through the page output: the page bitmap is lent
// to it for the page's paper.
void printThroughOutput(core::Interp& ip, const PageOut& page) {
  device::PageDevice* dev = device::deviceOf(ip);
  if (!dev) return;
  const device::BitmapDescriptor saved = dev->bitmap;
  const int savedSource = dev->paperSource, savedClass = dev->paperClass;
  dev->bitmap.base = const_cast<uint8_t*>(page.bitmap);
  dev->bitmap.rowBits = page.stride * 8;
  dev->bitmap.rows = page.rows;
  dev->paperSource = page.paperSource;
  dev->paperClass = page.paperClass;
  device::printPage(ip, page.copies);
  ip.error = core::Error::none;
  dev->bitmap = saved;
  dev->paperSource = savedSource;
  dev->paperClass = savedClass;
}

// Feeds a file through the emulation; false when it cannot be read.
bool runFile(Emulation& e, const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  std::vector<uint8_t> buf(65535);
  while (f) {
    f.read(reinterpret_cast<char*>(buf.data()), std::streamsize(buf.size()));
    parseBytes(e, buf.data(), size_t(f.gcount()));
  }
  endJob(e);
  return true;
}

std::string hostPath(core::Interp& ip, const std::string& windowsPath) {
  if (!ip.environment) return windowsPath;
  auto mapped = platform::mapPath(env::environment(ip).root, windowsPath);
  return mapped ? mapped->path.string() : std::string();
}

// The first PCL job: checks and the internal fonts. False ends the job.
bool startUp(core::Interp& ip) {
  env::Messages* msgs = ip.environment ? &env::environment(ip).messages : nullptr;
  device::PageDevice* dev = device::deviceOf(ip);
  if (!dev || dev->frameBuffer.empty()) {
    if (msgs) msgs->askValue(env::kFatal, 31, env::kNoButtons, long(kMinFrameBuffer));
    return false;
  }
  if (dev->frameBufferSize < kMinFrameBuffer) {
    if (msgs) msgs->askValue(env::kFatal, 10, env::kNoButtons, long(kMinFrameBuffer - dev->frameBufferSize));
    return false;
  }
  if (dev->frameBufferSize < kWantedFrameBuffer && msgs)
    msgs->askValue(env::kInformation, 11, env::kNoButtons, long(kWantedFrameBuffer - dev->frameBufferSize));

  auto e = std::unique_ptr<Emulation, void (*)(Emulation*)>(new Emulation, [](Emulation* p) { delete p; });
  lendBitmap(*e, reinterpret_cast<uint8_t*>(dev->frameBuffer.data()), dev->frameBufferSize);
  Emulation& em = *e;
  ip.pcl = std::move(e);

  // The internal fonts: a font-download file in the installation folder.
  std::string folder = ip.environment ? env::environment(ip).config.installFolder : std::string();
  if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += '\\';
  const std::string fontFile = folder + kFontFileName;
  initialDefaults(em.builtIn);
  em.defaults = em.builtIn;
  em.current = em.defaults;
  em.downloadFile = true;
  const bool loaded = runFile(em, hostPath(ip, fontFile));
  em.downloadFile = false;
  em.internalMark = false;
  if (!loaded && msgs && msgs->ask(env::kQuestion, 9, env::kOkCancel, fontFile) == env::kAnswerCancel)
    msgs->quit(1, "The PCL font file cannot be read.");
  startEmulation(em);
  return true;
}

void wireHooks(core::Interp& ip, Emulation& e) {
  e.hooks.printPage = [&ip, &e](const PageOut& page) {
    printThroughOutput(ip, page);
    // The page limit stops the job with its last page.
    if (ip.engine.limits.cause != core::StopCause::none) e.stopped = true;
  };
  e.hooks.trayPaper = [&ip]() { return device::outputOf(ip) ? paperForPageType(device::trayPaper(ip, 0)) : -1; };
  e.hooks.defaultPaper = ip.environment ? paperForPageType(env::environment(ip).config.defaultPaperSize) : -1;
  e.hooks.aborted = [&ip]() {
    device::PageDevice* dev = device::deviceOf(ip);
    return dev && dev->abortPages;
  };
}

}  // namespace

Emulation* emulationOf(core::Interp& ip) { return ip.pcl.get(); }

bool looksLikePcl(std::string_view head) {
  // ESC and a command character (the PJL universal exit is ESC %); an ESC
  // followed by blank or control text is PostScript, where ESC is a no-op.
  if (head.empty() || head[0] != 27) return false;
  return head.size() < 2 || (head[1] >= 0x21 && head[1] <= 0x7E);
}

bool isDownloadFileName(std::string_view name) {
  const size_t slash = name.find_last_of("/\\");
  const size_t dot = name.find_last_of('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return false;
  const std::string_view ext = name.substr(dot + 1);
  return ext.size() >= 2 && std::toupper(static_cast<unsigned char>(ext[0])) == 'D' &&
         std::toupper(static_cast<unsigned char>(ext[1])) == 'L';
}

bool runPclJob(core::Interp& ip, const JobReader& read, std::string_view fileName) {
  if (!ip.pcl) {
    // The page bitmap's first use needs the hooks only after start-up.
    if (!startUp(ip)) return false;
  }
  Emulation& e = *ip.pcl;
  wireHooks(ip, e);
  device::PageDevice* dev = device::deviceOf(ip);
  env::Messages* msgs = ip.environment ? &env::environment(ip).messages : nullptr;
  if (msgs) msgs->consoleMessage(19, fileName.empty() ? std::string_view("LPT1") : fileName);

  device::setPclMode(ip, true);
  const int savedX = dev ? dev->resolution.x : 0;
  if (dev) dev->resolution.x = 300;
  e.downloadFile = !fileName.empty() && isDownloadFileName(fileName);
  e.macroBytesLeft = kMacroBytesPerJob;
  // The frame buffer may hold what a PostScript job left.
  e.clearBytes = 0;
  if (!e.downloadFile) clearBitmap(e);

  std::vector<uint8_t> buf(65535);
  bool aborted = false;
  e.stopped = false;
  for (;;) {
    if (e.hooks.aborted && e.hooks.aborted()) {
      aborted = true;
      break;
    }
    // The job's time and page limits and the operator's stop.
    if (core::checkLimits(ip)) e.stopped = true;
    if (e.stopped) break;
    const int n = read(buf.data(), int(buf.size()));
    if (n <= 0) break;
    parseBytes(e, buf.data(), size_t(n));
  }
  if (e.stopped) {
    // What the job had started is dropped: no further page is printed.
    e.parser = Parser{};
    if (e.recording) macroControl(e, 1);
    e.pageMarked = false;
    e.stopped = false;
  } else if (aborted) {
    if (msgs) msgs->write("Print job aborted by user.\n");
    if (dev) dev->abortPages = false;
    e.parser = Parser{};
  } else {
    endJob(e);
  }
  e.downloadFile = false;
  if (dev) dev->resolution.x = savedX;
  device::setPclMode(ip, false);
  // The PostScript side finds a clear page bitmap.
  clearBitmap(e);
  return true;
}

std::string pclJobError(core::Interp& ip) {
  return std::string(core::errorName(core::stopError(ip.engine.limits.cause)));
}

void runPclFromStream(core::Interp& ip, int record) {
  runPclJob(ip,
            [&ip, record](uint8_t* buf, int max) {
              int n = 0;
              for (int c; n < max && record >= 0 && (c = ip.streams.readByte(record)) >= 0;) buf[n++] = uint8_t(c);
              return n;
            },
            {});
}

bool runPclFile(core::Interp& ip, const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  return runPclJob(
      ip,
      [&f](uint8_t* buf, int max) {
        f.read(reinterpret_cast<char*>(buf), max);
        return int(f.gcount());
      },
      path);
}

}  // namespace pcl
