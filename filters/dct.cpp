// DCTDecode through libjpeg: gray, RGB and CMYK baseline and progressive
// JPEG data, rows of interleaved samples out. Four-component data comes out
// as stored: the inverted CMYK that Adobe's applications write stays
// inverted (the program's Decode array undoes it), and YCCK is turned into
// that same CMYK form by the library.
//
// libjpeg ends on an error by calling its error handler, which must not
// return: ours jumps back to the codec's entry point, and the filter gives
// ioerror (VMerror when the library's memory limit was reached). No C++
// object with a destructor lives between a setjmp and the library calls it
// guards. The library's memory is bounded by the job's memory, its progress
// calls look at the job's limits, and its source manager consumes only the
// bytes it used, so the program text after the image stays unread.
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

// jpeglib.h needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

#include "core/limits.h"
#include "filters/codec.h"

namespace filters {

using core::Error;
using core::Interp;

namespace {

constexpr long kLibraryMemoryCap = 512L << 20;

struct ErrorJump {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  Interp* ip;
};

void errorExit(j_common_ptr cinfo) {
  auto* e = reinterpret_cast<ErrorJump*>(cinfo->err);
  std::longjmp(e->jump, 1);
}
void silent(j_common_ptr, int) {}
void silentOutput(j_common_ptr) {}

struct Source {
  jpeg_source_mgr pub;
  SourceReader* reader;
  size_t lent;  // bytes handed to the library by the last peek
  bool ended;
};

// Bytes the library used of the last lending are consumed from the source.
void settle(Source* s) {
  s->reader->consume(s->lent - s->pub.bytes_in_buffer);
  s->lent = 0;
  s->pub.bytes_in_buffer = 0;
  s->pub.next_input_byte = nullptr;
}

void initSource(j_decompress_ptr) {}

// The library calls this once it has used every byte lent (its own copy
// of the count may be ahead of the one in the manager).
boolean fillInput(j_decompress_ptr cinfo) {
  auto* s = reinterpret_cast<Source*>(cinfo->src);
  s->reader->consume(s->lent);
  s->lent = 0;
  const uint8_t* p = nullptr;
  const size_t have = s->reader->peek(&p);
  if (have == 0) {
    // The data stops before its end of image: a damaged image.
    ERREXIT(cinfo, JERR_INPUT_EOF);
  }
  s->pub.next_input_byte = p;
  s->pub.bytes_in_buffer = have;
  s->lent = have;
  return TRUE;
}

void skipInput(j_decompress_ptr cinfo, long n) {
  auto* s = reinterpret_cast<Source*>(cinfo->src);
  while (n > 0) {
    if (s->pub.bytes_in_buffer == 0) fillInput(cinfo);
    const size_t take = std::min<size_t>(size_t(n), s->pub.bytes_in_buffer);
    s->pub.next_input_byte += take;
    s->pub.bytes_in_buffer -= take;
    n -= long(take);
  }
}

void termSource(j_decompress_ptr cinfo) { settle(reinterpret_cast<Source*>(cinfo->src)); }

void progress(j_common_ptr cinfo) {
  auto* e = reinterpret_cast<ErrorJump*>(cinfo->err);
  if (core::checkLimits(*e->ip)) std::longjmp(e->jump, 2);
}

class DctDecoder : public Codec {
 public:
  DctDecoder(Interp& ip, SourceReader source, int colorTransform)
      : Codec(ip), src_(std::move(source)), colorTransform_(colorTransform) {
    std::memset(&info_, 0, sizeof info_);
    std::memset(&err_, 0, sizeof err_);
    std::memset(&source_, 0, sizeof source_);
    std::memset(&progress_, 0, sizeof progress_);
  }
  ~DctDecoder() override {
    if (created_) jpeg_destroy_decompress(&info_);
  }

  // Creates the library's decoder and reads the header; false on a damaged
  // header (error() tells).
 private:
  bool start() {
    info_.err = jpeg_std_error(&err_.pub);
    err_.pub.error_exit = errorExit;
    err_.pub.emit_message = silent;
    err_.pub.output_message = silentOutput;
    err_.ip = &ip_;
    if (setjmp(err_.jump)) return failed();
    jpeg_create_decompress(&info_);
    created_ = true;
    info_.mem->max_memory_to_use = long(std::min<size_t>(memoryAllowance(ip_), size_t(kLibraryMemoryCap)));
    progress_.progress_monitor = progress;
    info_.progress = &progress_;
    source_.pub.init_source = initSource;
    source_.pub.fill_input_buffer = fillInput;
    source_.pub.skip_input_data = skipInput;
    source_.pub.resync_to_restart = jpeg_resync_to_restart;
    source_.pub.term_source = termSource;
    source_.reader = &src_;
    info_.src = &source_.pub;
    jpeg_read_header(&info_, TRUE);
    if (colorTransform_ >= 0) {
      if (info_.num_components == 3) info_.jpeg_color_space = colorTransform_ ? JCS_YCbCr : JCS_RGB;
      if (info_.num_components == 4) info_.jpeg_color_space = colorTransform_ ? JCS_YCCK : JCS_CMYK;
    }
    switch (info_.jpeg_color_space) {
      case JCS_GRAYSCALE: info_.out_color_space = JCS_GRAYSCALE; break;
      case JCS_CMYK:
      case JCS_YCCK: info_.out_color_space = JCS_CMYK; break;
      default: info_.out_color_space = info_.num_components == 3 ? JCS_RGB : info_.jpeg_color_space; break;
    }
    jpeg_start_decompress(&info_);
    rowBytes_ = size_t(info_.output_width) * size_t(info_.output_components);
    if (rowBytes_ == 0 || rowBytes_ > memoryAllowance(ip_)) {
      error_ = Error::VMerror;
      return false;
    }
    settle(&source_);
    return true;
  }

 public:
  size_t read(uint8_t* out, size_t n) override {
    // The header is read at the first read: the program text between the
    // filter operator and the image is still to come when the filter is made.
    if (!started_ && !ended_) {
      started_ = true;
      if (!start()) {
        if (error_ == Error::none) error_ = Error::ioerror;
        ended_ = true;
        return 0;
      }
    }
    size_t got = 0;
    while (got < n) {
      if (pos_ < row_.size()) {
        const size_t take = std::min(n - got, row_.size() - pos_);
        std::memcpy(out + got, row_.data() + pos_, take);
        pos_ += take;
        got += take;
        continue;
      }
      if (ended_ || error_ != Error::none) break;
      if (!nextRow()) break;
    }
    if (mustStop(got)) ended_ = true;
    return got;
  }

 private:
  bool failed() {
    const int code = err_.pub.msg_code;
    error_ = code == JERR_OUT_OF_MEMORY || code == JERR_NO_BACKING_STORE ? Error::VMerror : Error::ioerror;
    ended_ = true;
    if (source_.reader) settle(&source_);
    return false;
  }

  bool nextRow() {
    row_.resize(rowBytes_);
    pos_ = 0;
    JSAMPROW rows[1] = {row_.data()};
    const int jumped = setjmp(err_.jump);
    if (jumped) {
      row_.clear();
      if (jumped == 2 || finishing_) {  // the job's limits stopped it, or what follows the last row is damaged
        ended_ = true;
        return false;
      }
      return failed();
    }
    if (info_.output_scanline >= info_.output_height) {
      finishing_ = true;  // reads the source to the end of image
      jpeg_finish_decompress(&info_);
      settle(&source_);
      ended_ = true;
      row_.clear();
      return false;
    }
    jpeg_read_scanlines(&info_, rows, 1);
    settle(&source_);
    return true;
  }

  SourceReader src_;
  int colorTransform_;  // -1: as the data says
  jpeg_decompress_struct info_;
  ErrorJump err_;
  Source source_;
  jpeg_progress_mgr progress_;
  bool started_ = false;
  bool created_ = false;
  bool finishing_ = false;
  bool ended_ = false;
  size_t rowBytes_ = 0;
  std::vector<uint8_t> row_;
  size_t pos_ = 0;
};

}  // namespace

std::unique_ptr<Codec> makeDctDecode(Interp& ip, SourceReader source, FilterParams& p) {
  const int colorTransform = p.integer("ColorTransform", -1, 0, 1);
  if (p.error != Error::none) return nullptr;
  return std::make_unique<DctDecoder>(ip, std::move(source), colorTransform);
}

}  // namespace filters
