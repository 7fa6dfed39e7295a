// The host window's procedure: a table of window messages and a table of
// WM_COMMAND identifiers, each with its handler; anything else is dropped
// (the default window procedure has nothing to do for a hidden window).
#include <cstdio>
#include <cstdlib>

#include "device/output.h"
#include "device/page_device.h"
#include "env/environment.h"
#include "host/host_program.h"
#include "host/job_stop.h"
#include "job/server.h"

namespace host {

namespace {

using platform::Message;

Host& hostOf(void* context) { return *static_cast<Host*>(context); }

int32_t onIcon(void* context, const Message& m) {
  // A right-button press on the icon opens its menu. Without a screen the
  // menu's commands are posted to the window by the control command; the
  // console tells what they are.
  if (m.wparam == 0 && m.lparam == kRightButtonDown)
    hostOf(context).consoleWrite("Icon menu: What is this? (40011), Exit QVOX (40012)\n");
  return 0;
}

int32_t onJobStart(void* context, const Message& m) {
  Host& h = hostOf(context);
  if (!h.ready) {
    // Not started yet: taken again once start-up is over. Posting it back here would
    // spin the start-up's own message pump, which runs until the queue is empty.
    h.jobMessagesBeforeReady.push_back(m);
    return 0;
  }
  h.channel.announceJob(int(int32_t(m.lparam)));
  if (h.busy) {
    h.consoleWrite("Job Received on PORT input channel but too busy to deal with it!!!!\n");
    h.publishState();
    return 0;
  }
  serveJobs(h);
  return 0;
}

int32_t onAbout(void* context, const Message&) {
  Host& h = hostOf(context);
  h.env->messages.boxes->show(kMenuCaption,
                              "This is the QVOX icon. It is an indication that QVOX is running in the background.\n"
                              "The icon changes its shape when QVOX is busy processing a job.\n"
                              "For more information, refer to the Veltrane documentation.",
                              platform::MB_OK | platform::MB_ICONINFORMATION | platform::MB_SETFOREGROUND);
  return 0;
}

int32_t onExit(void* context, const Message&) {
  Host& h = hostOf(context);
  const int answer = h.env->messages.boxes->show(
      kMenuCaption, "Do you want to terminate QVOX?",
      platform::MB_YESNOCANCEL | platform::MB_ICONQUESTION | platform::MB_SYSTEMMODAL | platform::MB_SETFOREGROUND);
  if (answer != platform::IDYES) return 0;
  h.env->messages.console.close();
  destroyWindow(h);
  if (h.ip) h.ip->streams.flushStdout();
  std::fflush(stdout);
  std::exit(0);
}

int32_t onClose(void* context, const Message&) {
  Host& h = hostOf(context);
  h.env->messages.console.close();
  h.consoleOn = false;
  destroyWindow(h);
  return 0;
}

int32_t onDestroy(void* context, const Message&) {
  Host& h = hostOf(context);
  if (h.icon) h.icon->remove();
  removeHostState(h.root);
  h.channel.close();
  if (h.window) {
    h.window->destroy();
    h.window->postQuit(0);
  }
  return 0;
}

int32_t onFrameBuffer(void* context, const Message& m) {
  Host& h = hostOf(context);
  h.frameBufferState = m.lparam;
  if (h.ip) device::frameBufferMessage(*h.ip, m.lparam);
  return 0;
}

int32_t onJobLength(void* context, const Message& m) {
  Host& h = hostOf(context);
  if (!h.ready) {
    // Kept in order behind the job's start, which waits for start-up too.
    h.jobMessagesBeforeReady.push_back(m);
    return 0;
  }
  h.channel.announceLength(m.lparam);
  // The sender waits for this before its closing line feed.
  ++h.lengthsTaken;
  h.publishState();
  return 0;
}

constexpr platform::MessageRow kMessages[] = {
    {kMsgIcon, onIcon},
    {platform::WM_DESTROY, onDestroy},
    {platform::kMsgFrameBufferState, onFrameBuffer},
    {platform::kMsgJobLength, onJobLength},
};

constexpr platform::CommandRow kCommands[] = {
    {platform::kCmdJobStart, onJobStart}, {kCmdAbout, onAbout},     {kCmdExit, onExit},
    {platform::kCmdClose, onClose},       {kCmdStopJob, onStopJob},
};

}  // namespace

platform::WindowProc makeWindowProc(Host& host) { return platform::WindowProc{kMessages, kCommands, nullptr, &host}; }

void destroyWindow(Host& host) {
  if (!host.window || host.window->fd() < 0) return;
  platform::dispatchMessage(host.proc, Message{platform::WM_DESTROY, 0, 0});
}

}  // namespace host
