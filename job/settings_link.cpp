#include "job/settings_link.h"

#include <algorithm>
#include <bit>

#include "device/output_state.h"
#include "device/page_device.h"
#include "env/environment.h"
#include "graphics/gstate.h"

namespace job {

namespace {

// Share of black pixels of the current device raster in percent: w pixels
// across (w/8 whole bytes of each row are counted) and h rows.
double rasterCoverage(core::Interp& ip) {
  const device::PageDevice* dev = device::deviceOf(ip);
  graphics::Graphics* g = graphics::graphicsOf(ip);
  if (!dev || !g || !dev->bitmap.base) return 0.0;
  const graphics::GState& gs = g->gs();
  const uint64_t rowBytes = std::min<uint64_t>(gs.deviceWidth / 8, dev->bitmap.stride());
  const uint64_t rows = std::min<uint64_t>(gs.deviceHeight, dev->bitmap.rows);
  if (rowBytes == 0 || rows == 0) return 0.0;
  uint64_t set = 0;
  for (uint64_t y = 0; y < rows; ++y) {
    const uint8_t* row = dev->bitmap.base + y * dev->bitmap.stride();
    for (uint64_t i = 0; i < rowBytes; ++i) set += uint64_t(std::popcount(row[i]));
  }
  return 100.0 * double(set) / double(rowBytes * 8 * rows);
}

}  // namespace

void linkSettingsToDevice(core::Interp& ip) {
  env::DeviceLink& link = env::environment(ip).settings.device;
  // The page device holds the printer model once the page output knows it.
  link.engineCode = [&ip] {
    const device::PageDevice* dev = device::deviceOf(ip);
    return dev ? dev->model.engineCode : 0;
  };
  link.modelNumber = [&ip] {
    const device::Output* o = device::outputOf(ip);
    return o ? o->model.model : 0;
  };
  link.currentResolution = [&ip] {
    const device::PageDevice* dev = device::deviceOf(ip);
    return dev ? std::pair{dev->resolution.x, dev->resolution.y} : std::pair{300, 300};
  };
  link.defaultResolution = [&ip] {
    const device::PageDevice* dev = device::deviceOf(ip);
    return dev ? std::pair{dev->model.defaultResolution.x, dev->model.defaultResolution.y} : std::pair{300, 300};
  };
  link.paperType = [&ip] {
    const device::PageDevice* dev = device::deviceOf(ip);
    return dev ? dev->pageType : -1;
  };
  link.setTrayState = [&ip](int state) {
    if (device::Output* o = device::outputOf(ip)) o->trayState = state;
  };
  link.coverage = [&ip] { return rasterCoverage(ip); };
}

}  // namespace job
