// Pass-through of PCL jobs for family 2 printers, which understand PCL
// themselves: the job's bytes go unchanged to the printer through the
// driver's parallel data channel, in packets of up to 128 bytes.
#pragma once

#include <cstdint>
#include <functional>

#include "core/interp.h"

namespace device {

// Reads up to max bytes of the job into buf; returns the count, 0 or less
// at the end of the job.
using JobReader = std::function<int(uint8_t* buf, int max)>;

inline constexpr int kPacketBytes = 128;

// Copies the whole job to the printer. A packet the printer does not take
// is offered again until it is taken or the user gives it up in a printer
// prompt; the job then goes on with the next packet. False when there is
// no page output (not started) to send through.
bool passThrough(core::Interp& ip, const JobReader& read);

}  // namespace device
