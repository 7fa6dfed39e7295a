// The device the graphics state describes until a page device installs a
// frame device: a letter page at 300 × 300 dpi, laid out as the page device
// lays out its pages.
#pragma once

#include "graphics/gstate.h"

namespace graphics {

void setDefaultDevice(GState& gs);

}  // namespace graphics
