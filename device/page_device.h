// The page device: the frame buffer, the page bitmap at its start, the
// current page type and resolution, and where printed pages go. One record
// per interpreter, hung on it by startDevice, so tests get fresh ones.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/interp.h"
#include "device/image_writer.h"
#include "device/model.h"
#include "device/page_table.h"
#include "graphics/procedure.h"
#include "graphics/zeroed_words.h"

namespace device {

// Frame buffer size until the installed value is read from the registry:
// room for a letter page at 1200 × 600 dpi (1216 × 6472 bytes).
inline constexpr uint32_t kDefaultFrameBufferSize = 8u << 20;
// What the program accepts as FBSize: one row of the widest page at the
// least, and no more memory than a page at 2400 dpi needs.
inline constexpr uint32_t kMinFrameBufferSize = 4096;
inline constexpr uint32_t kMaxFrameBufferSize = 256u << 20;

struct DeviceOptions {
  uint32_t frameBufferSize = kDefaultFrameBufferSize;  // FBSize
  std::string outputFolder = "./out";                  // where printed pages go; empty: nowhere
  ImageFormat format = ImageFormat::png;
  Resolution forced{0, 0};  // both non-zero: used for every request
  int defaultPageType = 0;  // from the configuration
};

// The page bitmap as the rasteriser and the output see it.
struct BitmapDescriptor {
  uint8_t* base = nullptr;
  uint32_t rowBits = 0;  // a multiple of 32
  uint32_t rows = 0;
  uint32_t stride() const { return rowBits / 8; }
  size_t bytesInUse() const { return size_t(stride()) * rows; }
};

struct PageDevice {
  graphics::ZeroedWords frameBuffer;  // FBSize bytes in whole words; the bitmap starts at its first byte
  uint32_t frameBufferSize = 0;       // FBSize
  BitmapDescriptor bitmap;            // set by every frame selection
  Resolution resolution{300, 300};    // x_resolution, y_resolution
  int fineRes = 0;                    // FinexResOn: anisotropic and 401 dpi or more across
  int pageType = 0;                   // 0..23
  int paperClass = 0;                 // read by the page output
  int paperSource = 0;                // 3: manual feed at the last device procedure
  PrinterModel model = kDefaultModel;
  DeviceOptions options;
  bool keepBitmap = false;                            // a page-type selection installs the frame: no erase
  bool fitWarned = false;                             // the oversized-page warning was given for this page
  bool abortPages = false;                            // the user cancelled an oversized page: print no more
  int pagesPrinted = 0;                               // images written, for their names
  core::Object pagedict{};                            // the page dictionary once built
  std::array<core::Object, kPageTypes> pageArrays{};  // in pagedict under the type names
  core::Object printerArray{}, matrixArray{}, defaultMatrixArray{};
  // Language level 2: showpages since the last setpagedevice (the count
  // BeginPage and EndPage get), and NumCopies (-1: #copies decides).
  int32_t showpageCount = 0;
  int32_t numCopies = -1;
};

PageDevice* deviceOf(core::Interp& ip);

// Allocates the frame buffer and hangs the device on the interpreter; lends
// the bitmap to the rasteriser. False when the frame buffer cannot be had.
bool startDevice(core::Interp& ip, const DeviceOptions& options);

// Finds pagedict in userdict (making it there when start-up did not) and
// builds it if that has not been done.
bool ensurePageDictionary(core::Interp& ip, PageDevice& dev);

// The page device's part of start-up once the standard dictionaries exist:
// the page dictionary, dxres and dyres, and the first page-type selection
// at the model's default resolution.
bool startPages(core::Interp& ip);

// Fills pagedict with the page arrays, printerarray and the matrices at
// the current resolution (creating the arrays the first time).
bool buildPageDictionary(core::Interp& ip, PageDevice& dev, const core::Object& pagedict);

// Page-type selection: type -1 re-selects the current type. Runs
// framedevice, setscreen, settransfer (unless keepTransfer), initgraphics
// and erasepage. Not ok with the error raised (or a stop to hand on).
graphics::ProcRun selectPageType(core::Interp& ip, int type, bool keepTransfer);

// Applies a requested resolution pair through the model and configuration
// rules, rebuilds screen and page dictionary; reselect chooses whether the
// current page type is installed again.
graphics::ProcRun applyResolution(core::Interp& ip, Resolution want, bool adjust, bool reselect);

// Installs a frame device of width × rows pixels with its matrix and
// device procedure (framedevice after its operand checks).
bool installFrame(core::Interp& ip, const graphics::Matrix& m, int32_t widthPixels, int32_t rows,
                  const core::Object& proc);
void installNullDevice(core::Interp& ip);

// Clears the bytes in use of the page bitmap (or paints the halftone of
// white when the transfer function does not map white to white).
void erasePage(core::Interp& ip);

// Writes the page bitmap copies times into the output folder.
bool printPage(core::Interp& ip, int copies);

}  // namespace device
