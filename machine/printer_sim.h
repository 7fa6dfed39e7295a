// The printer controller and engine behind the driver "\\.\qvh.vxd", simulated.
//
// The interpreter drives the printer only through sixteen device-I/O-control requests
// (register reads and writes, the command channel, the display, the page transfer, the
// parallel channel). This stand-in answers them from a small engine model: registers 0-2,
// command responses per printer type, trays and paper, the engine's resolution mode and a
// parallel port. A page transfer runs on a background thread: it reads the lent page bitmap
// in the bit order of the transfer mode, writes the printed page as an image into the output
// folder and posts window message 40009 with the new frame-buffer state word.
//
// Faults (paper out, cover open, paper jam, toner out, command time-outs, failed transfers,
// refused parallel packets) come from the simulation settings, ROOT/simulation.ini:
//
//   [Engine]                       [Faults]
//   Output=DIR   (default ROOT/output)   PaperOut=N       N status checks that report it
//   Format=png|pbm                      CoverOpen=N      (idem; on family 2 every read of
//                                                        the parallel status is a check)
//   TimeScale=percent of real time      PaperJam=N       (idem)
//     for the waits of the page output  TonerOut=N       (idem)
//     (default 0: a simulated clock,
//     waits take no real time)
//   Tray0=letter ... Tray4=a4           CommandTimeout=N the next N commands time out
//     (paper loaded, page type names)   FailedTransfer=N the next N pages fail
//                                       ChannelRefusal=N the next N packets are refused
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/channel_numbers.h"
#include "platform/root.h"

namespace platform {

inline constexpr std::string_view qvh_device_name = "\\\\.\\qvh.vxd";
inline constexpr std::string_view simulation_file_name = "simulation.ini";

// Frame-buffer state word bits.
inline constexpr uint32_t fb_printed = 1, fb_failed = 2, fb_running = 4, fb_idle = 8;

// The driver's request codes.
enum QvhRequest : uint32_t {
  qvh_read_port = 1,
  qvh_write_port = 2,
  qvh_register_window = 3,
  qvh_start_transfer = 4,
  qvh_send_command = 5,
  qvh_command_state = 6,
  qvh_select_display = 7,
  qvh_display_text = 8,
  qvh_end_transfer = 9,
  qvh_prepare_page = 10,
  qvh_hardware_settings = 11,
  qvh_set_printer = 12,
  qvh_parallel_status = 13,
  qvh_parallel_code = 14,
  qvh_parallel_data = 15,
  qvh_raw_transfer = 16,
};

// Transfer modes of the page block.
inline constexpr uint8_t transfer_lsb_first = 128, transfer_msb_first = 144;
inline constexpr size_t page_block_size = 60;
inline constexpr size_t parallel_packet_size = 134;  // u16 length, u16 channel word, 130 data bytes

struct SimFaults {
  int paper_out = 0, cover_open = 0, paper_jam = 0, toner_out = 0;  // status checks
  int command_timeouts = 0;                                         // commands
  int failed_transfers = 0;                                         // pages
  int channel_refusals = 0;                                         // parallel packets
};

struct SimSettings {
  std::filesystem::path output_folder;           // where printed pages go; empty: counted only
  bool pbm = false;                              // PBM images instead of PNG
  int time_scale = 0;                            // percent of real time the page output's waits take (0: simulated)
  std::array<int, 5> tray_paper{0, 2, 0, 0, 0};  // page type loaded in trays 0..4 (-1: empty)
  // Where the machine model (machine.ini) fits the controller card; the card's registers
  // answer only at that base, other reads float (0xFF).
  bool card_fitted = true;
  uint16_t card_io_base = 0x140;
  SimFaults faults;
};

// Reads ROOT/simulation.ini; missing keys keep their defaults (output folder ROOT/output).
// The card's place comes from the machine model (platform/machine.h).
SimSettings read_sim_settings(const Root& root);

// Posts (window handle, message, long parameter) to a window; called from the transfer
// thread as well as the caller's.
using WindowPoster = std::function<void(uint32_t window, uint32_t message, uint32_t lparam)>;
// Writes one printed page (rows top first, 1 = black) as an image file; the image writer of
// the page output, handed in so that this layer needs no image library.
using PageWriter = std::function<bool(const std::filesystem::path& path, const uint8_t* bits, uint32_t stride,
                                      uint32_t rows, bool msb_first, bool pbm, std::string* error)>;

// The file a printed page goes to, by its number in print order (from 1): an empty path
// prints the page without writing it. Called on the transfer thread. Without a namer the
// page is "page-NNNN.png" (or .pbm) in the output folder.
using PageNamer = std::function<std::filesystem::path(int number, bool pbm)>;

class PrinterSim {
 public:
  PrinterSim(SimSettings settings, uint16_t io_base, uint16_t irq, WindowPoster poster, PageWriter writer);
  ~PrinterSim();  // ends a running transfer
  PrinterSim(const PrinterSim&) = delete;
  PrinterSim& operator=(const PrinterSim&) = delete;

  // DeviceIoControl. False for an unknown request or buffers too small for it.
  bool io_control(uint32_t code, const void* in, uint32_t in_size, void* out, uint32_t out_size,
                  uint32_t* returned = nullptr);

  // The memory control of the bitmap: the page block's addresses are offsets into the
  // region locked last (a 32-bit field holds no pointer of this machine). Unlocking ends a
  // running transfer first, so the engine never reads memory it was not lent.
  void lock_memory(const uint8_t* base, size_t size);
  void unlock_memory();

  // What the engine did, one line per event ("cmd 0x01 -> 0x00", "page 1 800x300", ...);
  // the last 4096 lines are kept.
  std::vector<std::string> events() const;
  int pages_printed() const;
  std::string display_text(int selector) const;  // printer type 5 display, by selector slot
  std::filesystem::path output_folder() const { return settings_.output_folder; }
  void set_output_folder(std::filesystem::path folder, bool pbm);
  void set_page_namer(PageNamer namer);
  const SimSettings& settings() const { return settings_; }
  bool high_mode() const;  // the engine's resolution mode (printer type 1)
  // True from the start of a page transfer until its state word has been posted.
  bool transfer_active() const;
  // Waits until no transfer is active, at most max; true when none is.
  bool wait_transfer_done(std::chrono::milliseconds max) const;

 private:
  struct PageBlock {
    uint32_t address = 0, bytes = 0, rows = 0, words_per_row = 0;
    uint8_t mode = transfer_lsb_first;
    uint16_t xres = 0, yres = 0;
  };

  void log(std::string line);  // mutex held
  uint8_t read_register(uint16_t port);
  void write_register(uint16_t port, uint8_t value);
  uint8_t command(uint8_t c);
  uint8_t status_bits_types14(uint8_t c);
  uint8_t status_bits_type5(uint8_t c);
  bool take_check(int& fault);
  uint8_t tray_code(int tray) const;
  uint8_t parallel_status();
  void start_transfer();
  void join_transfer();  // mutex not held
  void transfer(PageBlock block, bool fail);
  void post_state(uint32_t state);
  void parallel_data(const uint8_t* in, uint32_t in_size, uint16_t* channel_word);
  void raw_transfer_edge();

  SimSettings settings_;
  uint16_t io_base_, irq_;
  WindowPoster poster_;
  PageWriter writer_;
  PageNamer namer_;

  mutable std::mutex mutex_;
  std::deque<std::string> events_;
  uint32_t major_ = 1, minor_ = 3;  // request 12
  int printer_type_ = 1;
  uint8_t reg_[3]{0, 0, 0x80};  // last values written
  bool high_mode_ = true;       // printer type 1: 800 x 300 class mode
  bool restart_seen_ = false;   // register 0 was read while register 2 bit 0x80 was off
  uint8_t command_state_ = 1, response_ = 0;
  int parameter_for_ = 0;  // 157 or 167: the next command byte is its value
  uint8_t size_code_ = 8;  // model 9: the size set by 157, echoed by 11
  std::array<std::string, 256> display_{};
  int display_selector_ = 0;
  uint32_t window_ = 0, message_ = 0;  // request 3
  bool window_registered_ = false;
  const uint8_t* lent_ = nullptr;
  size_t lent_size_ = 0;
  bool page_ready_ = false;
  PageBlock page_{};
  int pages_ = 0;
  std::thread transfer_thread_;
  bool transfer_running_ = false;  // the engine reports a page in progress
  bool transfer_active_ = false;   // until the state word has been posted
  mutable std::condition_variable transfer_done_;
  bool stop_transfer_ = false;
  bool raw_open_ = false;
  int raw_jobs_ = 0;
  std::filesystem::path raw_file_;
};

}  // namespace platform
