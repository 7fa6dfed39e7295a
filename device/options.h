// The page output's command-line options: --out DIR (where printed pages
// go), --format png|pbm, and --resolution R or XxY (forces the device
// resolution for the run, as the configuration's forcexres and forceyres).
#pragma once

#include <string>

#include "device/page_device.h"

namespace device {

// "png" or "pbm" (any case); false for another name, leaving *out alone.
bool parseImageFormat(const std::string& text, ImageFormat* out);

// "300", "600x600", "1200x600": false when it is no resolution this
// device can be given.
bool parseResolution(const std::string& text, Resolution* out);

}  // namespace device
