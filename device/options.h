// The page output's command-line options: --out DIR (where printed pages
// go), --format png|pbm, and --resolution R or XxY (forces the device
// resolution for the run, as the configuration's forcexres and forceyres).
#pragma once

#include <string>
#include <vector>

#include "device/page_device.h"

namespace device {

// When args[i] is one of the options above, takes it and its value (i moves
// past the value) and returns true; a bad value leaves the reason in
// *error. Returns false for any other argument.
bool takeOutputOption(const std::vector<std::string>& args, size_t& i, DeviceOptions* options, std::string* error);

// "300", "600x600", "1200x600": false when it is no resolution this
// device can be given.
bool parseResolution(const std::string& text, Resolution* out);

}  // namespace device
