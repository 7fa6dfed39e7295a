/*
 * Drives the printer engine through the page output's driver. A command goes out as one byte, and
 * its one-byte answer lands in the output's lastResponse, which the status, tray and feed code
 * then test bit by bit. sendCommand wraps each exchange in timeouts, resync attempts and
 * Retry/Cancel prompts. printerStatus turns the answers into a message number, 0 when ready, and
 * waitUntilReady shows and asks that message until the printer is ready. startPaperFeed reads the
 * tray equipment, settles the tray state through paperCheck and sends the feed commands for the
 * printer type.
 */
#include "device/printer_status.h"

#include <array>
#include <cstdio>
#include <string>

#include "device/output_state.h"
#include "env/config.h"
#include "env/messages.h"
#include "platform/engine_commands.h"

namespace device {

using core::Interp;
namespace type14 = platform::engine::type14;
namespace type5 = platform::engine::type5;

namespace {

// Prompts repeat while the user answers Retry; a bound keeps a scripted
// or broken answer source from looping for ever.
constexpr int kMaxPrompts = 10000;
constexpr uint32_t kCommandAnswerLimit = 500;  // hundredths a command may take to answer

constexpr std::array<std::string_view, 24> kPaperNames{
    "Letter",    "Letter",    "A4",         "A4",         "B5",      "Note",   "Legal",       "Tabloid",
    "A3",        "B4",        "Letter LEF", "Letter LEF", "A4 LEF",  "A4 LEF", "B5 LEF",      "Envelope",
    "Executive", "Statement", "A5",         "C-Size",     "Fanfold", "Com-10", "DL Envelope", ""};

struct PaperCodes {
  uint8_t manual, multiPurpose, model9;
  int pcl;
};
// By paper class; classes 1, 3, 5, 11 and 13 never occur and get letter's
// codes. The model-9 codes of classes 17 to 23 are this system's own: the
// engine only has to echo them.
constexpr std::array<PaperCodes, 24> kPaperCodes{{
    {0x5B, 0xDA, 8, 2},   {0x5B, 0xDA, 8, 2},  {0x43, 0xC2, 2, 26},  {0x5B, 0xDA, 8, 2},   {0x5B, 0xDA, 19, 2},
    {0x5B, 0xDA, 8, 2},   {0x58, 0xD9, 25, 3}, {0x57, 0xD6, 67, 2},  {0x40, 0xC1, 67, 2},  {0x5B, 0xDA, 67, 2},
    {0x5E, 0xDF, 67, 2},  {0x5B, 0xDA, 8, 2},  {0x49, 0xC8, 67, 26}, {0x5B, 0xDA, 8, 2},   {0x00, 0x00, 67, 2},
    {0x54, 0xD5, 67, 80}, {0x5B, 0xDA, 27, 1}, {0x5B, 0xDA, 28, 2},  {0x45, 0xC4, 3, 2},   {0x5B, 0xDA, 68, 2},
    {0x5B, 0xDA, 69, 2},  {0x54, 0xD5, 70, 2}, {0x54, 0xD5, 29, 81}, {0x00, 0x00, 30, 90},
}};

const PaperCodes& codes(int paperClass) {
  return kPaperCodes[size_t(paperClass >= 0 && paperClass < 24 ? paperClass : 0)];
}

Output& out(Interp& ip) { return *outputOf(ip); }

int askQuestion(Interp& ip, int message, std::string_view subst = {}) {
  return messages(ip).ask(env::kQuestion, message, env::kRetryCancel, subst);
}

// Sends the byte and polls for the answer: 1 answered, 2 timed out.
int exchange(Interp& ip, uint8_t c) {
  Output& o = out(ip);
  sendDriver(o, platform::kQvhSendCommand, &c, 1);
  uint8_t state[8] = {};
  const bool answered = waitWhile(ip, kCommandAnswerLimit, [&] {
    sendDriver(o, platform::kQvhCommandState, nullptr, 0, state, 8);
    return state[0] == 0;
  });
  if (!answered) return 2;
  if (state[0] == 1) o.lastResponse = state[4];
  return state[0] == 1 ? 1 : 2;
}

// Printer type 5: the command channel is reset and polled until it answers.
void resetChannel(Interp& ip) {
  Output& o = out(ip);
  const uint8_t selector = 255;
  uint8_t ignored[4];
  sendDriver(o, platform::kQvhSelectDisplay, &selector, 1, ignored, 4);
  uint8_t state[8] = {};
  waitWhile(ip, kCommandAnswerLimit, [&] {
    sendDriver(o, platform::kQvhCommandState, nullptr, 0, state, 8);
    return state[0] == 0;
  });
}

// Clears bit 0x80 of register 2 and waits for bit 0 of register 0 to drop, then sets bit 0x80
// again and waits for bit 0 to return. The rest of kResetTime (32 s) is then slept: if the waits
// took 1000 hundredths, 2200 more follow. The elapsed checks keep the remainder from going below
// zero.
void engineReset(Interp& ip) {
  Output& o = out(ip);
  constexpr uint32_t kResetTime = 3200;
  const uint32_t start = nowHundredths(o);
  auto elapsed = [&] { return nowHundredths(o) - start; };
  setRegisterBits(o, 2, 0x80, 0);
  waitWhile(ip, kResetTime, [&] { return (readRegister(o, 0) & 0x01) != 0; });
  setRegisterBits(o, 2, 0x80, 0x80);
  if (elapsed() < kResetTime) waitWhile(ip, kResetTime - elapsed(), [&] { return (readRegister(o, 0) & 0x01) == 0; });
  if (elapsed() < kResetTime) waitHundredths(ip, kResetTime - elapsed());
}

bool isType1Model(const Output& o, int model) { return o.model.printerType == 1 && o.model.model == model; }

uint8_t parallelStatus(Interp& ip) {
  uint8_t b = 0;
  sendDriver(out(ip), platform::kQvhParallelStatus, nullptr, 0, &b, 1);
  return b;
}

// The size code of models 3 and 5 for their size command.
uint8_t engineSizeCode(int paperClass) {
  switch (paperClass) {
    case 2: return 2;
    case 4: return 19;
    case 6: return 25;
    case 16: return 26;
    default: return 8;
  }
}

// The job abort is always set, but setJobCancel is called only when two different papers were
// acceptable. startPaperFeed passes the same class twice, so it never reaches that call.
void cancelPaperPrompt(Interp& ip, int preferred, int alternative) {
  setJobAbort(ip);
  if (preferred != alternative) setJobCancel(ip, false);
}

void setTrayState(Output& o, int tray) {
  o.page.trayState = tray;
  o.trayState = tray;
}

// The model-9 size loop: set the size and check the engine's echo.
void model9SizeLoop(Interp& ip) {
  Output& o = out(ip);
  const uint8_t size = model9SizeCode(o.page.paperClass);
  for (int round = 0; round < kMaxPrompts; ++round) {
    if (debugFlag(ip, env::kDebugPaperAndStatus)) messages(ip).write("Jay paper size set to: %d\n", size);
    sendCommand(ip, type14::kPaperSize);
    sendCommand(ip, size);
    sendCommand(ip, type14::kTray0Paper);
    if (o.lastResponse == size) {
      if (debugFlag(ip, env::kDebugPaperAndStatus)) messages(ip).write("Jay paper size response matches.\n");
      return;
    }
    sendCommand(ip, type14::kModel9SizeCheck);
    if (!(o.lastResponse & 0x08)) return;
    if (debugFlag(ip, env::kDebugPaperAndStatus))
      messages(ip).write("Jay paper size response fails : %d\n", o.lastResponse);
    if (askQuestion(ip, 42) == env::kAnswerCancel) return;
    sendCommand(ip, type14::kModel9Resume);
  }
}

}  // namespace

std::string_view paperName(int pageType) { return pageType >= 0 && pageType < 24 ? kPaperNames[size_t(pageType)] : ""; }
uint8_t manualFeedCode(int paperClass) { return codes(paperClass).manual; }
uint8_t multiPurposeCode(int paperClass) { return codes(paperClass).multiPurpose; }
uint8_t model9SizeCode(int paperClass) { return codes(paperClass).model9; }
int pclPageSizeCode(int paperClass) { return codes(paperClass).pcl; }

// No answer is polled for, so lastResponse stays as it was; nothing is sent once the job is
// cancelled.
void sendCommandNoWait(Interp& ip, uint8_t command) {
  if (jobCancelled(ip)) return;
  sendDriver(out(ip), platform::kQvhSendCommand, &command, 1);
}

// Each prompt round allows 4 resync attempts on printer type 5 and 1 on other types. After a
// timeout, type 5 first resets the command channel; each attempt then waits 1 s and sends the
// model's resync byte. An answered resync sends the command again with the attempts left. Once
// they run out, question 2 is asked and Retry starts a new round. The result is false on cancel or
// after kMaxPrompts rounds.
bool sendCommand(Interp& ip, uint8_t command) {
  Output& o = out(ip);
  for (int prompt = 0; prompt < kMaxPrompts; ++prompt) {
    int retries = o.model.printerType == 5 ? 4 : 1;
    for (;;) {
      if (jobCancelled(ip)) return false;
      if (exchange(ip, command) == 1) {
        if (debugFlag(ip, env::kDebugEngineCommands))
          messages(ip).write("cmd=0x%x, res=0x%x\n", command, o.lastResponse);
        return true;
      }
      if (debugFlag(ip, env::kDebugEngineCommands)) messages(ip).write("CommandResponse timeout\n");
      if (o.model.printerType == 5) resetChannel(ip);
      bool answered = false;
      while (retries > 0 && !answered) {
        --retries;
        waitHundredths(ip, 100);
        answered = exchange(ip, o.model.resyncByte) == 1;
      }
      if (!answered) break;
    }
    if (askQuestion(ip, 2) == env::kAnswerCancel) return false;
  }
  return false;
}

// Both types use the same status byte but read different bits: type 5 is busy while 0x08 is clear,
// other types while 0x20 is set. A failed command also gives false.
bool engineBusy(Interp& ip) {
  static_assert(type14::kStatus == type5::kStatus);
  if (!sendCommand(ip, type14::kStatus)) return false;
  const uint8_t r = out(ip).lastResponse;
  return out(ip).model.printerType == 5 ? !(r & 0x08) : (r & 0x20) != 0;
}

// Returns 0 when ready, otherwise the message number waitUntilReady asks with; 41 also stands for
// a failed command. Type 3 reads only the parallel status. Other types first need bit 0 of
// register 0, otherwise 22.
int printerStatus(Interp& ip) {
  Output& o = out(ip);
  const int type = o.model.printerType;
  if (type == 3) {
    const uint8_t b = parallelStatus(ip);
    if (debugFlag(ip, env::kDebugPaperAndStatus)) messages(ip).write("LPT Status=%x\n", b);
    return (b & 0x30) ? 0 : 41;
  }
  const uint8_t r0 = readRegister(o, 0);
  if (debugFlag(ip, env::kDebugPaperAndStatus)) messages(ip).write("HR_STATUS=%x\n", r0);
  if (!(r0 & 0x01)) return 22;
  // Type 5 asks status and then condition; a set service bit (0x10) leads to the service query,
  // otherwise consumables decide. The first set bit in test order picks the number, so a condition
  // byte with 0x02 and 0x04 gives 24.
  if (type == 5) {
    if (!sendCommand(ip, type5::kStatus)) return 41;
    if (!(o.lastResponse & 0x40)) return 0;
    if (!sendCommand(ip, type5::kCondition)) return 41;
    uint8_t r = o.lastResponse;
    if (r & 0x02) return 24;
    if (r & 0x04) return 23;
    if (r & 0x08) return 25;
    if (r & 0x20) return 73;
    if (r & 0x10) {
      if (!sendCommand(ip, type5::kService)) return 41;
      r = o.lastResponse;
      if (r & 0x02) return 5;
      if (r & 0x04) return 30;
      if (r & 0x08) return 43;
      if (r & 0x20) return 83;
      return 64;
    }
    if (!sendCommand(ip, type5::kConsumables)) return 41;
    r = o.lastResponse;
    if (r & 0x02) return 27;
    if (r & 0x04) return 28;
    if (r & 0x08) return 29;
    if (r & 0x10) return 70;
    if (r & 0x20) return 71;
    if (r & 0x40) return 72;
    return 41;
  }
  // For the remaining types, bit 0x08 of register 0 clear means ready. A status answer without bit
  // 0x02 only tests warming up, which gives 30 when bit 0x04 is set.
  if (!(r0 & 0x08)) return 0;
  if (!sendCommand(ip, type14::kStatus)) return 41;
  if (!(o.lastResponse & 0x02)) {
    if (!sendCommand(ip, type14::kWarmingUp)) return 41;
    return (o.lastResponse & 0x04) ? 30 : 0;
  }
  if (o.model.family == 1 && o.model.model == 9) sendCommandNoWait(ip, type14::kModel9Resume);
  if (!sendCommand(ip, type14::kCondition)) return 41;
  uint8_t r = o.lastResponse;
  // A type-1 model 3 or 5 gets its own number in place of 23 or 24. 79 replaces 25 while the
  // output's tray state is 3.
  if (r & 0x04) return isType1Model(o, 3) ? 74 : isType1Model(o, 5) ? 75 : 23;
  if (r & 0x08) return isType1Model(o, 3) ? 76 : 24;
  if (r & 0x10) return o.trayState == 3 ? 79 : 25;
  if (r & 0x20) return 41;
  if (r & 0x40) return 26;
  if (!sendCommand(ip, type14::kConsumables)) return 41;
  r = o.lastResponse;
  if (r & 0x10) return 27;
  if (r & 0x20) return 28;
  if (r & 0x40) return 29;
  return 41;
}

// Only printer type 5 with a page output has a display. Message 63 shows the configured ready
// string when one is set; other message text loses one trailing newline.
void displayText(Interp& ip, int selector, int message) {
  Output* o = outputOf(ip);
  if (!o || o->model.printerType != 5) return;
  const uint8_t s = uint8_t(selector);
  uint8_t ignored[4];
  sendDriver(*o, platform::kQvhSelectDisplay, &s, 1, ignored, 4);
  std::string text;
  if (message == 63 && !config(ip).readyString.empty()) {
    text = config(ip).readyString;
  } else if (messages(ip).text(message, {}, text) && !text.empty() && text.back() == '\n') {
    text.pop_back();
  }
  sendDriver(*o, platform::kQvhDisplayText, text.data(), uint32_t(text.size()), ignored, 4);
}

bool waitUntilReady(Interp& ip) {
  Output& o = out(ip);
  const int type = o.model.printerType;
  // Loops until printerStatus gives 0. On each pass, type 5 first shows a display message for the
  // status, while types 1 and 4 restore register 0 from shadow0 and clear bit 0x10 of register 2.
  // The status number is then asked as a question, and Retry checks again, after an engine reset
  // when type 5 reported 24. The result is false on cancel, a cancelled job or kMaxPrompts
  // prompts.
  for (int prompt = 0;; ++prompt) {
    if (jobCancelled(ip) || prompt >= kMaxPrompts) return false;
    const int status = printerStatus(ip);
    if (status == 0) break;
    if (type == 5) {
      switch (status) {
        case 24: displayText(ip, 16, 62); break;
        case 25: displayText(ip, 1, 58); break;
        case 27:
        case 28:
        case 29:
        case 64: displayText(ip, 8, 61); break;
        case 30: displayText(ip, 2, 59); break;
        case 83: displayText(ip, 2, 84); break;
        default: break;
      }
    } else if (type == 1 || type == 4) {
      writeRegister(o, 0, o.shadow0);
      setRegisterBits(o, 2, 0x10, 0);
    }
    if (askQuestion(ip, status) == env::kAnswerCancel) return false;
    if (type == 5 && status == 24) engineReset(ip);
  }
  if (type == 5) displayText(ip, 4, 66);
  return true;
}

// Returns the paper that paperCheck compares with the requested one, or −1 when the command fails
// or the tray reports nothing. The code is bits 1 to 6 of the answer: 0x18 gives code 12, which is
// 6 on every type. Type 5 maps only the code's low four bits; unlisted codes give 0.
int trayPaper(Interp& ip, int tray) {
  Output& o = out(ip);
  const int type = o.model.printerType;
  if (type == 5) {
    if (!sendCommand(ip, tray != 0 ? type5::kTray1Paper : type5::kTray0Paper)) return -1;
    const int code = (o.lastResponse & 0x7E) >> 1;
    if (code == 0) return -1;
    switch (code & 0x0F) {
      case 0: return 8;
      case 1: return 2;
      case 4: return 12;
      case 11: return 7;
      case 12: return 6;
      case 15: return 10;
      default: return 0;
    }
  }
  if (type == 1 || type == 4) {
    // Tray states 0, 2 and 4, and any out of range, query tray 0.
    static constexpr uint8_t kTrayCommands[5] = {type14::kTray0Paper, type14::kTray1Paper, type14::kTray0Paper,
                                                 type14::kTray3Paper, type14::kTray0Paper};
    if (!sendCommand(ip, kTrayCommands[tray >= 0 && tray < 5 ? tray : 0])) return -1;
    const int code = (o.lastResponse & 0x7E) >> 1;
    switch (code) {
      case 0: return o.model.model == 9 ? 0 : -1;
      case 1: return 2;
      case 9: return 4;
      case 12:
      case 33: return 6;
      case 13: return 16;
      default: return 0;
    }
  }
  return -1;
}

// Only printer type 5 and type-1 model 5 check paper; other printers, and tray states 2 and 3,
// take the preferred paper unasked. Tray 0 or 1 is queried until it holds either paper, with
// prompt 68 or 67 naming the paper. Any other tray state searches: paper 15 goes to tray state 2,
// otherwise trays 0, 1 and (on type-1 model 5) 3 are tried in turn, each left as the tray state,
// with prompt 69 between rounds. On cancel the job is aborted.
int paperCheck(Interp& ip, int preferred, int alternative) {
  Output& o = out(ip);
  if (!(o.model.printerType == 5 || isType1Model(o, 5))) return preferred;
  const int tray = o.page.trayState;
  if (tray == 2 || tray == 3) return preferred;
  const std::string name(paperName(preferred));
  if (tray == 0 || tray == 1) {
    for (int prompt = 0; prompt < kMaxPrompts; ++prompt) {
      const int held = trayPaper(ip, tray);
      if (held == preferred) return preferred;
      if (held == alternative) return alternative;
      if (askQuestion(ip, tray == 0 ? 68 : 67, name) == env::kAnswerCancel) break;
    }
    cancelPaperPrompt(ip, preferred, alternative);
    return preferred;
  }
  if (preferred == 15) {
    setTrayState(o, 2);
    return preferred;
  }
  for (int prompt = 0; prompt < kMaxPrompts; ++prompt) {
    for (int t : {0, 1, 3}) {
      if (t == 3 && !isType1Model(o, 5)) break;
      setTrayState(o, t);
      const int held = trayPaper(ip, t);
      if (held == preferred || held == alternative) return held;
    }
    if (askQuestion(ip, 69, name) == env::kAnswerCancel) break;
  }
  cancelPaperPrompt(ip, preferred, alternative);
  return preferred;
}

// Type 3 only: first waits out bit 0x20 of the parallel status with question 25, then bit 0x10
// clear with question 41. These are the same bits printerStatus reads.
bool checkParallelStatus(Interp& ip) {
  if (out(ip).model.printerType != 3) return true;
  for (int prompt = 0; parallelStatus(ip) & 0x20; ++prompt)
    if (prompt >= kMaxPrompts || askQuestion(ip, 25) == env::kAnswerCancel) return false;
  for (int prompt = 0; !(parallelStatus(ip) & 0x10); ++prompt)
    if (prompt >= kMaxPrompts || askQuestion(ip, 41) == env::kAnswerCancel) return false;
  return true;
}

// Waits up to kCommandAnswerLimit for bit 0x80 of the parallel status. The result starts at 0xFF,
// so only an answer with bits 0x09 clear counts as taken.
bool sendParallelCode(Interp& ip, uint8_t code) {
  Output& o = out(ip);
  if (!waitWhile(ip, kCommandAnswerLimit, [&] { return !(parallelStatus(ip) & 0x80); })) return false;
  uint8_t result[4] = {0xFF, 0, 0, 0};
  if (!sendDriver(o, platform::kQvhParallelCode, &code, 1, result, 4)) return false;
  return (result[0] & 0x09) == 0;
}

// False comes only from the type-3 path, when a code is not taken; the other paths return true
// whatever sendCommand answered.
bool startPaperFeed(Interp& ip) {
  Output& o = out(ip);
  const int type = o.model.printerType;
  const bool dbg = debugFlag(ip, env::kDebugPaperAndStatus);
  env::Messages& msgs = messages(ip);
  // 1. What trays the engine has.
  if (o.model.family == 1 && o.model.model == 9) {
    // Model 9 is given an optional tray and neither a multi-purpose tray nor either flag, without
    // asking.
    o.optionalTray = true;
    o.multiPurposeTray = o.flagA = o.flagB = false;
  } else if (type == 5) {
    sendCommand(ip, type5::kTrayEquipment);
    o.optionalTray = (o.lastResponse & 0x02) != 0;
    o.multiPurposeTray = (o.lastResponse & 0x04) != 0;
  } else if (type != 3) {
    sendCommand(ip, type14::kTrayEquipment);
    o.optionalTray = (o.lastResponse & 0x40) != 0;
    o.flagA = (o.lastResponse & 0x20) != 0;
    o.flagB = (o.lastResponse & 0x10) != 0;
  }
  // 2. Manual feed and out-of-range values.
  if (o.page.paperSource == 3) setTrayState(o, 3);
  if (o.page.trayState < 0 || o.page.trayState > 5) setTrayState(o, 0);
  if (o.page.paperClass < 0 || o.page.paperClass > 24) o.page.paperClass = 0;
  if (dbg) {
    msgs.write("PrinterType: %d\n", type);
    msgs.write("e_PaperSource: %d\n", o.page.trayState);
    msgs.write("e_PaperSize: %d\n", o.page.paperClass);
    msgs.write("MultiPurpTrayExists: %d\n", int(o.multiPurposeTray));
    msgs.write("OptionalTrayExists: %d\n", int(o.optionalTray));
  }
  const int paper = o.page.paperClass;
  if (type == 5 || isType1Model(o, 5)) {
    // paperCheck may move the tray state and its result is not used. A cancel there ends the feed
    // before anything is sent.
    paperCheck(ip, paper, paper);
    if (dbg) msgs.write("New e_PaperSource=%d\n", o.page.trayState);
    if (jobCancelled(ip)) return true;
  }
  if (type == 5) {
    if (o.page.trayState != 3) {
      sendCommand(ip, type5::kOutputTray);
      // The answer to question 77 is ignored; the loop ends when bit 0x40 clears, the job is
      // cancelled or kMaxPrompts is reached.
      for (int prompt = 0; (o.lastResponse & 0x40) && prompt < kMaxPrompts && !jobCancelled(ip); ++prompt) {
        askQuestion(ip, 77);
        sendCommand(ip, type5::kOutputTray);
      }
    }
    uint8_t trayCommand = type5::kFeedTray0;
    // A tray the engine lacks falls back to the tray 0 feed. Manual feed and the multi-purpose
    // tray send a code chosen by paper class.
    switch (o.page.trayState) {
      case 1: trayCommand = o.optionalTray ? type5::kFeedOptionalTray : type5::kFeedTray0; break;
      case 2: trayCommand = o.multiPurposeTray ? multiPurposeCode(paper) : type5::kFeedTray0; break;
      case 3: trayCommand = manualFeedCode(paper); break;
      default: break;
    }
    sendCommand(ip, trayCommand);
    return true;
  }
  if (isType1Model(o, 5)) {
    if (o.page.trayState == 3) {
      sendCommand(ip, type14::kManualFeedMode);
      sendCommand(ip, type14::kPaperSize);
      sendCommand(ip, engineSizeCode(paper));
    } else {
      sendCommand(ip, type14::kTrayFeedMode);
      const int tray = o.page.trayState;
      uint8_t feed = type14::kFeedFirst;
      if (tray == 1 && o.flagA) feed = type14::kFeedSecond;
      if (tray == 2 && o.flagB) feed = type14::kFeedThird;
      sendCommand(ip, feed);
    }
    return true;
  }
  if (isType1Model(o, 3)) {
    sendCommand(ip, type14::kFeedSecond);
    sendCommand(ip, type14::kPaperSize);
    sendCommand(ip, engineSizeCode(paper));
    return true;
  }
  if (type == 1 || type == 4) {
    const int tray = o.page.trayState;
    // A tray feed needs a tray state other than 3 and an optional tray; tray state 4 also needs
    // model 9 or tray 0 holding the paper. Models other than 1 and 9 send nothing here.
    const bool trayFeed = tray != 3 && o.optionalTray && (tray != 4 || o.model.model == 9 || trayPaper(ip, 0) == paper);
    if (trayFeed) {
      if (dbg) msgs.write("DEBUG - ATTEMPTING A TRAY FEED PULL \n");
      if (o.model.model == 1) {
        sendCommand(ip, type14::kFeedFirst);
      } else if (o.model.model == 9) {
        sendCommand(ip, type14::kTrayFeedMode);
        model9SizeLoop(ip);
      }
    } else {
      if (dbg) msgs.write("DEBUG - ATTEMPTING A MANUAL FEED PULL \n");
      if (o.model.model == 9)
        sendCommand(ip, type14::kManualFeedMode);
      else if (o.model.model == 1)
        sendCommand(ip, type14::kFeedSecond);
    }
    return true;
  }
  // Printer type 3: PCL commands through the parallel channel.
  auto sendText = [&](const std::string& text) {
    for (char c : text)
      if (!sendParallelCode(ip, uint8_t(c))) return false;
    return true;
  };
  char buf[32];
  // Three PCL escape sequences: a fixed one, one with the class's PCL size code, and one with
  // kSource's number for the tray state, left out for tray state 4.
  if (!sendText("\x1b&l1H")) return false;
  std::snprintf(buf, sizeof buf, "\x1b&l%dA", pclPageSizeCode(paper));
  if (!sendText(buf)) return false;
  if (o.page.trayState != 4) {
    static constexpr int kSource[6] = {1, 4, 2, 2, 1, 1};
    std::snprintf(buf, sizeof buf, "\x1b&l%dH", kSource[o.page.trayState]);
    if (!sendText(buf)) return false;
  }
  return true;
}

}  // namespace device
