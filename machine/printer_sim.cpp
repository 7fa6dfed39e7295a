#include "machine/printer_sim.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "machine/machine.h"
#include "platform/ini.h"

namespace platform {

namespace {

constexpr size_t kEventsKept = 4096;

uint16_t get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t get32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void put16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

std::string hex(unsigned v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%02x", v);
  return b;
}

// Page types the tray settings may name; a number 0..23 is taken as it is, -1 or "none" is
// an empty tray.
int tray_page_type(const std::string& text, int fallback) {
  static const std::pair<std::string_view, int> names[] = {
      {"letter", 0}, {"a4", 2}, {"b5", 4},         {"legal", 6},          {"tabloid", 7}, {"11x17", 7},
      {"a3", 8},     {"b4", 9}, {"executive", 16}, {"executivesize", 16}, {"a5", 18},     {"none", -1}};
  std::string lower;
  for (char c : text) lower += char(std::tolower(static_cast<unsigned char>(c)));
  for (const auto& [name, type] : names)
    if (lower == name) return type;
  char* end = nullptr;
  long v = std::strtol(lower.c_str(), &end, 10);
  if (!lower.empty() && end && *end == 0 && v >= -1 && v <= 23) return int(v);
  return fallback;
}

int count_value(const IniDocument& doc, std::string_view section, std::string_view key, int fallback, int low,
                int high) {
  auto v = doc.get(section, key);
  if (!v) return fallback;
  char* end = nullptr;
  long n = std::strtol(v->c_str(), &end, 10);
  if (end == v->c_str()) return fallback;
  return int(std::clamp<long>(n, low, high));
}

}  // namespace

SimSettings read_sim_settings(const Root& root) {
  SimSettings s;
  s.output_folder = root.dir / "output";
  std::string why;
  if (auto machine = read_machine(root, &why)) {
    s.card_fitted = machine->card;
    s.card_io_base = machine->card_io_base;
  } else {
    std::fprintf(stderr, "qvh: %s; the default machine is used\n", why.c_str());
  }
  std::ifstream in(root.dir / std::string(simulation_file_name), std::ios::binary);
  if (!in) return s;
  std::stringstream text;
  text << in.rdbuf();
  IniDocument doc;
  std::string error;
  if (!IniDocument::parse(text.str(), simulation_file_name, doc, &error)) {
    std::fprintf(stderr, "qvh: %s; the simulation settings are not used\n", error.c_str());
    return s;
  }
  if (auto v = doc.get("Engine", "Output"); v && !v->empty()) {
    std::filesystem::path p(*v);
    s.output_folder = p.is_absolute() ? p : root.dir / p;
  }
  if (auto v = doc.get("Engine", "Format")) s.pbm = *v == "pbm" || *v == "PBM";
  s.time_scale = count_value(doc, "Engine", "TimeScale", 0, 0, 1000);
  for (size_t t = 0; t < s.tray_paper.size(); ++t)
    if (auto v = doc.get("Engine", "Tray" + std::to_string(t))) s.tray_paper[t] = tray_page_type(*v, s.tray_paper[t]);
  constexpr int kMax = 1000000;
  s.faults.paper_out = count_value(doc, "Faults", "PaperOut", 0, 0, kMax);
  s.faults.cover_open = count_value(doc, "Faults", "CoverOpen", 0, 0, kMax);
  s.faults.paper_jam = count_value(doc, "Faults", "PaperJam", 0, 0, kMax);
  s.faults.toner_out = count_value(doc, "Faults", "TonerOut", 0, 0, kMax);
  s.faults.command_timeouts = count_value(doc, "Faults", "CommandTimeout", 0, 0, kMax);
  s.faults.failed_transfers = count_value(doc, "Faults", "FailedTransfer", 0, 0, kMax);
  s.faults.channel_refusals = count_value(doc, "Faults", "ChannelRefusal", 0, 0, kMax);
  return s;
}

PrinterSim::PrinterSim(SimSettings settings, uint16_t io_base, uint16_t irq, WindowPoster poster, PageWriter writer)
    : settings_(std::move(settings)),
      io_base_(io_base),
      irq_(irq),
      poster_(std::move(poster)),
      writer_(std::move(writer)) {}

PrinterSim::~PrinterSim() { join_transfer(); }

void PrinterSim::log(std::string line) {
  events_.push_back(std::move(line));
  if (events_.size() > kEventsKept) events_.pop_front();
}

std::vector<std::string> PrinterSim::events() const {
  std::lock_guard lock(mutex_);
  return {events_.begin(), events_.end()};
}

int PrinterSim::pages_printed() const {
  std::lock_guard lock(mutex_);
  return pages_;
}

std::string PrinterSim::display_text(int selector) const {
  std::lock_guard lock(mutex_);
  return display_[size_t(selector & 0xFF)];
}

bool PrinterSim::high_mode() const {
  std::lock_guard lock(mutex_);
  return high_mode_;
}

bool PrinterSim::transfer_active() const {
  std::lock_guard lock(mutex_);
  return transfer_active_;
}

bool PrinterSim::wait_transfer_done(std::chrono::milliseconds max) const {
  std::unique_lock lock(mutex_);
  return transfer_done_.wait_for(lock, max, [this] { return !transfer_active_; });
}

void PrinterSim::set_output_folder(std::filesystem::path folder, bool pbm) {
  std::lock_guard lock(mutex_);
  settings_.output_folder = std::move(folder);
  settings_.pbm = pbm;
}

void PrinterSim::set_page_namer(PageNamer namer) {
  std::lock_guard lock(mutex_);
  namer_ = std::move(namer);
}

void PrinterSim::lock_memory(const uint8_t* base, size_t size) {
  join_transfer();
  std::lock_guard lock(mutex_);
  lent_ = base;
  lent_size_ = base ? size : 0;
}

void PrinterSim::unlock_memory() {
  join_transfer();
  std::lock_guard lock(mutex_);
  lent_ = nullptr;
  lent_size_ = 0;
  page_ready_ = false;
}

bool PrinterSim::take_check(int& fault) {
  if (fault <= 0) return false;
  --fault;
  return true;
}

// Register 0: bit 0x01 the engine is on line (follows register 2 bit 0x80), bit 0x08 the
// engine has a condition to report, bit 0x80 the high resolution mode.
uint8_t PrinterSim::read_register(uint16_t port) {
  if (!settings_.card_fitted || settings_.card_io_base != io_base_) return 0xFF;  // no card there
  const int r = int(port) - int(io_base_);
  if (r == 1 || r == 2) return reg_[r];
  if (r != 0) return 0xFF;
  const SimFaults& f = settings_.faults;
  uint8_t v = 0;
  if (reg_[2] & 0x80)
    v |= 0x01;
  else
    restart_seen_ = true;
  if (f.paper_out || f.cover_open || f.paper_jam || f.toner_out) v |= 0x08;
  if (high_mode_) v |= 0x80;
  return v;
}

void PrinterSim::write_register(uint16_t port, uint8_t value) {
  const int r = int(port) - int(io_base_);
  if (r < 0 || r > 2) {
    log("write to unknown port " + hex(port));
    return;
  }
  const uint8_t old = reg_[r];
  reg_[r] = value;
  // Taking register 2 bit 0x80 away until the engine reports itself off line, and back,
  // restarts the engine; a printer of type 1 then takes the resolution mode of bit 0x04
  // (clear: high). A pulse nobody waited out (the controller's initialisation) does not.
  if (r == 2 && (old & 0x80) && !(value & 0x80)) restart_seen_ = false;
  if (r == 2 && !(old & 0x80) && (value & 0x80)) {
    if (printer_type_ == 1 && restart_seen_) {
      const bool high = !(value & 0x04);
      if (high != high_mode_) log(high ? "mode high" : "mode 300");
      high_mode_ = high;
    }
    log("engine restart");
  }
}

uint8_t PrinterSim::tray_code(int tray) const {
  const int type = settings_.tray_paper[size_t(std::clamp(tray, 0, 4))];
  if (type < 0) return 0;
  int code;
  if (printer_type_ == 5) {
    switch (type) {
      case 8: code = 16; break;
      case 2: code = 1; break;
      case 12: code = 4; break;
      case 7: code = 11; break;
      case 6: code = 12; break;
      case 10: code = 15; break;
      default: code = 2; break;  // letter and every other size
    }
  } else {
    switch (type) {
      case 2: code = 1; break;
      case 4: code = 9; break;
      case 6: code = 12; break;
      case 16: code = 13; break;
      default: code = 2; break;
    }
  }
  return uint8_t(code << 1);
}

uint8_t PrinterSim::status_bits_types14(uint8_t c) {
  SimFaults& f = settings_.faults;
  const bool condition = f.paper_out || f.cover_open || f.paper_jam || f.toner_out;
  switch (c) {
    case 1: return uint8_t((condition ? 0x02 : 0) | (transfer_running_ ? 0x20 : 0));
    case 2: {
      uint8_t v = 0;
      if (take_check(f.cover_open)) v |= 0x04;
      if (take_check(f.paper_out)) v |= 0x10;
      if (take_check(f.paper_jam)) v |= 0x40;
      return v;
    }
    case 4: return take_check(f.toner_out) ? 0x10 : 0;
    case 37: return 0x40;  // the optional tray is fitted
    case 11:
      if (minor_ == 9) return size_code_;
      return tray_code(0);
    case 13: return tray_code(1);
    case 19: return tray_code(3);
    default: return 0;
  }
}

uint8_t PrinterSim::status_bits_type5(uint8_t c) {
  SimFaults& f = settings_.faults;
  const bool condition = f.paper_out || f.cover_open || f.paper_jam || f.toner_out;
  switch (c) {
    case 1: return uint8_t((condition ? 0x40 : 0) | (transfer_running_ ? 0 : 0x08));
    case 2: {
      uint8_t v = 0;
      if (take_check(f.cover_open)) v |= 0x04;
      if (take_check(f.paper_out)) v |= 0x08;
      if (f.paper_jam) v |= 0x10;
      return v;
    }
    case 11: return take_check(f.paper_jam) ? 0x08 : 0;
    case 14: return take_check(f.toner_out) ? 0x02 : 0;
    case 19: return 0x06;  // optional and multi-purpose trays fitted
    case 22: return tray_code(0);
    case 25: return tray_code(1);
    default: return 0;
  }
}

uint8_t PrinterSim::command(uint8_t c) {
  if (settings_.faults.command_timeouts > 0) {
    --settings_.faults.command_timeouts;
    command_state_ = 2;
    log("cmd " + hex(c) + " timed out");
    return 0;
  }
  uint8_t response = 0;
  if (parameter_for_ != 0) {
    if (parameter_for_ == 157) size_code_ = c;
    log("param " + std::to_string(parameter_for_) + " " + std::to_string(c));
    parameter_for_ = 0;
  } else {
    if (c == 157 || c == 167) parameter_for_ = c;
    response = printer_type_ == 5 ? status_bits_type5(c) : status_bits_types14(c);
    log("cmd " + std::to_string(c) + " -> " + hex(response));
  }
  command_state_ = 1;
  return response;
}

// The parallel status byte: bit 7 ready for a code, bit 0x10 on line, bit 0x20 paper out.
uint8_t PrinterSim::parallel_status() {
  SimFaults& f = settings_.faults;
  uint8_t v = 0x90;
  if (take_check(f.paper_out)) v |= 0x20;
  const bool a = take_check(f.cover_open), b = take_check(f.paper_jam), c = take_check(f.toner_out);
  if (a || b || c) v &= uint8_t(~0x10);
  return v;
}

void PrinterSim::post_state(uint32_t state) {
  uint32_t window, message;
  {
    std::lock_guard lock(mutex_);
    if (!window_registered_ || !poster_) return;
    window = window_;
    message = message_;
  }
  poster_(window, message, state);
}

void PrinterSim::join_transfer() {
  std::thread t;
  {
    std::lock_guard lock(mutex_);
    if (!transfer_thread_.joinable()) return;
    stop_transfer_ = true;
    t = std::move(transfer_thread_);
  }
  t.join();
  std::lock_guard lock(mutex_);
  stop_transfer_ = false;
  transfer_running_ = false;
  transfer_active_ = false;
  transfer_done_.notify_all();
}

void PrinterSim::transfer(PageBlock block, bool fail) {
  std::string error;
  bool ok = !fail;
  std::filesystem::path folder;
  bool pbm;
  int number;
  PageNamer namer;
  {
    std::lock_guard lock(mutex_);
    folder = settings_.output_folder;
    pbm = settings_.pbm;
    number = pages_ + 1;
    namer = namer_;
  }
  std::filesystem::path file;
  if (!ok) {
    // A failed transfer prints nothing: the page takes no name.
  } else if (namer) {
    file = namer(number, pbm);
  } else if (!folder.empty()) {
    char name[32];
    std::snprintf(name, sizeof name, "page-%04d.%s", number, pbm ? "pbm" : "png");
    file = folder / name;
  }
  if (ok && !file.empty() && writer_) {
    std::error_code ec;
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
    // The lent memory stays valid until the transfer is joined (end or unlock).
    ok = writer_(file, lent_ + block.address, block.words_per_row * 2u, block.rows, block.mode == transfer_msb_first,
                 pbm, &error);
  }
  {
    std::lock_guard lock(mutex_);
    if (ok) {
      ++pages_;
      log("page " + std::to_string(pages_) + " " + std::to_string(block.xres) + "x" + std::to_string(block.yres) + " " +
          std::to_string(block.words_per_row * 16) + "x" + std::to_string(block.rows) +
          (block.mode == transfer_msb_first ? " msb" : " lsb"));
    } else {
      log("page failed" + (error.empty() ? std::string() : ": " + error));
    }
    transfer_running_ = false;
  }
  post_state(ok ? fb_printed : fb_failed);
  std::lock_guard lock(mutex_);
  transfer_active_ = false;
  transfer_done_.notify_all();
}

void PrinterSim::start_transfer() {
  join_transfer();
  PageBlock block;
  bool fail;
  {
    std::lock_guard lock(mutex_);
    if (!page_ready_ || !lent_) {
      log("transfer without a prepared page");
      return;
    }
    block = page_;
    page_ready_ = false;
    fail = settings_.faults.failed_transfers > 0;
    if (fail) --settings_.faults.failed_transfers;
    transfer_running_ = true;
    transfer_active_ = true;
    log("transfer");
  }
  post_state(fb_running);
  std::lock_guard lock(mutex_);
  transfer_thread_ = std::thread([this, block, fail] { transfer(block, fail); });
}

void PrinterSim::parallel_data(const uint8_t* in, uint32_t in_size, uint16_t* channel_word) {
  const uint32_t length = std::min<uint32_t>({get16(in), 130u, in_size - 4});
  if (settings_.faults.channel_refusals > 0) {
    --settings_.faults.channel_refusals;
    *channel_word = 0xFFFF;
    log("packet refused");
    return;
  }
  if (raw_file_.empty()) {
    ++raw_jobs_;
    char name[40];
    std::snprintf(name, sizeof name, "passthrough-%04d.pcl", raw_jobs_);
    raw_file_ = settings_.output_folder.empty() ? std::filesystem::path() : settings_.output_folder / name;
  }
  if (!raw_file_.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(raw_file_.parent_path(), ec);
    std::ofstream out(raw_file_, std::ios::binary | std::ios::app);
    out.write(reinterpret_cast<const char*>(in + 4), std::streamsize(length));
  }
  *channel_word = 0;
  log("packet " + std::to_string(length));
}

// Request 16 comes before and after a raw transfer: the first opens a new job file, the
// second closes it.
void PrinterSim::raw_transfer_edge() {
  if (!raw_open_) {
    raw_open_ = true;
    ++raw_jobs_;
    char name[40];
    std::snprintf(name, sizeof name, "passthrough-%04d.pcl", raw_jobs_);
    raw_file_ = settings_.output_folder.empty() ? std::filesystem::path() : settings_.output_folder / name;
    if (!raw_file_.empty()) {
      std::error_code ec;
      std::filesystem::create_directories(settings_.output_folder, ec);
      std::ofstream out(raw_file_, std::ios::binary | std::ios::trunc);
    }
    log("raw begin");
  } else {
    raw_open_ = false;
    raw_file_.clear();
    log("raw end");
  }
}

bool PrinterSim::io_control(uint32_t code, const void* in_ptr, uint32_t in_size, void* out_ptr, uint32_t out_size,
                            uint32_t* returned) {
  const auto* in = static_cast<const uint8_t*>(in_ptr);
  auto* out = static_cast<uint8_t*>(out_ptr);
  uint32_t written = 0;
  auto need = [&](uint32_t i, uint32_t o) {
    return (i == 0 || (in && in_size >= i)) && (o == 0 || (out && out_size >= o));
  };
  if (code == qvh_start_transfer) {
    start_transfer();
  } else if (code == qvh_end_transfer) {
    join_transfer();
    std::lock_guard lock(mutex_);
    page_ready_ = false;
    log("end transfer");
  } else {
    std::lock_guard lock(mutex_);
    switch (code) {
      case qvh_read_port:
        if (!need(2, 1)) return false;
        out[0] = read_register(get16(in));
        written = 1;
        break;
      case qvh_write_port:
        if (!need(8, 0)) return false;
        write_register(uint16_t(get32(in)), uint8_t(get32(in + 4)));
        break;
      case qvh_register_window:
        if (!need(8, 0)) return false;
        window_ = get32(in);
        message_ = get32(in + 4);
        window_registered_ = true;
        break;
      case qvh_send_command:
        if (!need(1, 0)) return false;
        response_ = command(in[0]);
        break;
      case qvh_command_state:
        if (!need(0, 8)) return false;
        std::memset(out, 0, 8);
        out[0] = command_state_;
        out[4] = response_;
        written = 8;
        break;
      case qvh_select_display:
        if (!need(1, 0)) return false;
        if (in[0] == 255) {
          command_state_ = 1;
          response_ = 0;
          parameter_for_ = 0;
          log("channel reset");
        } else {
          display_selector_ = in[0];
        }
        if (out && out_size >= 4) std::memset(out, 0, 4), written = 4;
        break;
      case qvh_display_text: {
        std::string text(reinterpret_cast<const char*>(in), in ? std::min<uint32_t>(in_size, 255) : 0);
        display_[size_t(display_selector_)] = text;
        log("display " + std::to_string(display_selector_) + " " + text);
        if (out && out_size >= 4) std::memset(out, 0, 4), written = 4;
        break;
      }
      case qvh_prepare_page: {
        if (!need(uint32_t(page_block_size), 2)) return false;
        PageBlock b;
        b.address = get32(in + 2);
        b.bytes = get32(in + 10);
        b.words_per_row = get16(in + 16);
        b.rows = get16(in + 20);
        b.mode = in[28];
        b.xres = get16(in + 50);
        b.yres = get16(in + 52);
        const uint64_t used = uint64_t(b.words_per_row) * 2 * b.rows;
        const bool ok = lent_ && b.words_per_row > 0 && b.rows > 0 && used <= b.bytes &&
                        uint64_t(b.address) + used <= lent_size_ &&
                        (b.mode == transfer_lsb_first || b.mode == transfer_msb_first);
        if (ok) page_ = b;
        page_ready_ = ok;
        log(std::string("page block ") + (ok ? "accepted" : "refused"));
        put16(out, ok ? 1 : 0);
        written = 2;
        break;
      }
      case qvh_hardware_settings:
        if (!need(0, 8)) return false;
        std::memset(out, 0, 8);
        put16(out, io_base_);
        put16(out + 4, irq_);
        written = 8;
        break;
      case qvh_set_printer: {
        if (!need(8, 0)) return false;
        major_ = get32(in);
        minor_ = get32(in + 4);
        static const int types[10] = {0, 1, 4, 1, 5, 1, 0, 0, 0, 1};
        printer_type_ = major_ == 2 ? 3 : minor_ < 10 ? types[minor_] : 0;
        // The engine comes up in the mode of the model's default resolution.
        high_mode_ = major_ == 1 && minor_ != 3;
        log("printer " + std::to_string(major_) + "." + std::to_string(minor_));
        break;
      }
      case qvh_parallel_status:
        if (!need(0, 1)) return false;
        out[0] = parallel_status();
        written = 1;
        break;
      case qvh_parallel_code:
        if (!need(1, 4)) return false;
        put32(out, 0);
        log("lpt code " + hex(in[0]));
        written = 4;
        break;
      case qvh_parallel_data: {
        if (!need(4, 2)) return false;
        uint16_t word = 0;
        parallel_data(in, in_size, &word);
        put16(out, word);
        written = 2;
        break;
      }
      case qvh_raw_transfer:
        if (!need(4, 0)) return false;
        raw_transfer_edge();
        break;
      default: return false;
    }
  }
  if (returned) *returned = written;
  return true;
}

}  // namespace platform
