#include "device/passthrough.h"

#include <algorithm>
#include <cstring>

#include "device/output_state.h"
#include "device/printer_status.h"
#include "env/config.h"
#include "env/messages.h"

namespace device {

using core::Interp;

namespace {

// A packet refused this long (hundredths) makes us look at the printer.
constexpr uint32_t kRefusalLimit = 4500;

// Fills up to kPacketBytes from the reader; the count, and *ended when the
// reader reported the end.
int gather(const JobReader& read, uint8_t* buf, bool* ended) {
  int n = 0;
  while (n < kPacketBytes) {
    const int got = read(buf + n, kPacketBytes - n);
    if (got <= 0) {
      *ended = true;
      break;
    }
    n += std::min(got, kPacketBytes - n);
  }
  return n;
}

// Offers one packet until the driver takes it or the user gives it up.
void sendPacket(Interp& ip, Output& o, const uint8_t* data, int n) {
  uint8_t packet[platform::kParallelPacketSize] = {};
  packet[0] = uint8_t(n);
  packet[1] = uint8_t(n >> 8);
  std::memcpy(packet + 4, data, size_t(n));
  bool refused = false;
  uint32_t since = 0;
  for (;;) {
    packet[2] = packet[3] = 0;
    uint8_t word[2] = {0xFF, 0xFF};
    sendDriver(o, platform::kQvhParallelData, packet, sizeof packet, word, 2);
    if (word[0] == 0 && word[1] == 0) return;
    if (jobCancelled(ip)) return;
    if (!refused) {
      refused = true;
      since = nowHundredths(o);
    } else if (nowHundredths(o) - since >= kRefusalLimit) {
      if (!waitUntilReady(ip)) return;
      // Ready, and still not taking data: the user decides whether to go on
      // offering this packet.
      if (messages(ip).ask(env::kQuestion, 2, env::kRetryCancel) == env::kAnswerCancel) return;
      since = nowHundredths(o);
    }
    waitHundredths(ip, 1);
  }
}

}  // namespace

bool passThrough(Interp& ip, const JobReader& read) {
  Output* o = outputOf(ip);
  if (!o) return false;
  uint8_t port[4] = {};
  port[0] = uint8_t(std::clamp(config(ip).stdPort, 0, 2));
  sendDriver(*o, platform::kQvhRawTransfer, port, 4);
  uint8_t buf[kPacketBytes];
  bool ended = false;
  while (!ended) {
    const int n = gather(read, buf, &ended);
    if (n > 0) sendPacket(ip, *o, buf, n);
  }
  sendDriver(*o, platform::kQvhRawTransfer, port, 4);
  return true;
}

}  // namespace device
