// The filters of the Level 2 language through the real program: known
// vectors, encode-then-decode round trips for every encoder and parameter,
// JPEG images made here with libjpeg, and bad data that must end in its
// error with the next job printing.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include "tests/e2e/run_qvox.h"

namespace {

using qvtest::PsCase;

std::string level2(std::string_view input) { return qvtest::runQvox(input, {"--language-level", "2"}).out; }

void runCases(const std::vector<PsCase>& cases) {
  for (const PsCase& c : cases) {
    SCOPED_TRACE(c.input.substr(0, 300));
    EXPECT_EQ(level2(c.input), c.expected);
  }
}

std::string hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string s;
  for (unsigned char c : bytes) {
    s.push_back(kDigits[c >> 4]);
    s.push_back(kDigits[c & 15]);
  }
  return s;
}

// Prints what a file gives, as lower-case hexadecimal, then "|".
const std::string kHexDump =
    "/hexdump { /f exch def /o (%stdout) (w) file def /b 4096 string def\n"
    " { f b readstring exch o exch writehexstring not { exit } if } loop (|) print } def\n";
// Runs body under stopped and prints the error name.
std::string tryBody(const std::string& body) { return "{ " + body + " } stopped { $error /errorname get == } if\n"; }

// Bytes with runs and noise, the same at every run.
std::string sampleData(size_t n) {
  std::string s;
  uint32_t x = 12345;
  while (s.size() < n) {
    x = x * 1103515245u + 12345u;
    const int len = int(x >> 28) + 1;
    const char c = char(x >> 16);
    s.append(size_t(len), (x >> 27) & 1 ? c : char(s.size() * 7));
  }
  s.resize(n);
  return s;
}

std::string deflate(const std::string& in) {
  uLongf n = compressBound(uLong(in.size()));
  std::string out(n, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(in.data()),
                      uLong(in.size()), 9),
            Z_OK);
  out.resize(n);
  return out;
}

std::string inflate(const std::string& in) {
  z_stream z{};
  inflateInit(&z);
  std::string out;
  char buf[4096];
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = uInt(in.size());
  int r;
  do {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    r = ::inflate(&z, Z_NO_FLUSH);
    out.append(buf, sizeof buf - z.avail_out);
  } while (r == Z_OK);
  inflateEnd(&z);
  EXPECT_EQ(r, Z_STREAM_END);
  return out;
}

TEST(Level2Filters, NewNamesExistOnlyAtLevel2) {
  for (const char* name : {"ASCII85Decode", "RunLengthDecode", "ReusableStreamDecode", "FlateDecode"}) {
    const std::string job = tryBody("(%stdin) (r) file /" + std::string(name) + " filter pop (opened) =");
    EXPECT_EQ(qvtest::runQvox(job, {"--language-level", "1"}).out, "/undefined\n") << name;
    EXPECT_EQ(level2(job), "opened\n") << name;
  }
  for (const char* name : {"ASCII85Encode", "RunLengthEncode", "NullEncode", "FlateEncode"})
    EXPECT_EQ(
        qvtest::runQvox(tryBody("(%stdout) (w) file 0 /" + std::string(name) + " filter"), {"--language-level", "1"})
            .out,
        "/undefined\n")
        << name;
}

TEST(Level2Filters, KnownVectors) {
  const std::string z = deflate("Hello Hello Hello Hello");
  runCases({
      // ASCII85: groups, "z", a short last group, white space; the program goes on after "~>".
      {kHexDump + "currentfile /ASCII85Decode filter hexdump\n87cURD]i,\"Ebo80~>\n(next) =\n",
       hex("Hello World!") + "|next\n"},
      {kHexDump + "currentfile /ASCII85Decode filter hexdump\nz!!*-'\n\t\"9e~>\n", "00000000000102030405|"},
      {kHexDump + "(87cURD]i,\"Ebo80~>) /ASCII85Decode filter hexdump\n", hex("Hello World!") + "|"},
      // RunLength: a literal, a run, the end mark; the program goes on after it.
      {kHexDump + "currentfile /RunLengthDecode filter hexdump\n" +
           std::string("\x02"
                       "abc\xfdz\x80",
                       7) +
           "(next) =\n",
       hex("abczzzz") + "|next\n"},
      // SubFileDecode: count only, an end string, passing occurrences, an
      // overlapping end string, empty string with count 0 to the end of the source.
      {kHexDump + "currentfile 5 () /SubFileDecode filter hexdump\nabcde(next) =\n", hex("abcde") + "|next\n"},
      {kHexDump + "currentfile 0 (END) /SubFileDecode filter hexdump\nabEcEND(next) =\n", hex("abEc") + "|next\n"},
      {kHexDump + "currentfile 1 (END) /SubFileDecode filter hexdump\nabENDcdEND (next) =\n",
       hex("abENDcd") + "|next\n"},
      {kHexDump + "currentfile 0 (aab) /SubFileDecode filter hexdump\naaaab(next) =\n", hex("aa") + "|next\n"},
      {kHexDump + "currentfile 0 () /SubFileDecode filter hexdump\nto the end", hex("to the end") + "|"},
      {kHexDump + "(abcXY) 0 (XY) /SubFileDecode filter hexdump\n", hex("abc") + "|"},
      // A procedure as the source: its strings in turn, up to an empty one.
      {kHexDump + "/n 0 def { /n n 1 add def n 3 le { (ab) } { () } ifelse } 0 () /SubFileDecode filter hexdump\n",
       hex("ababab") + "|"},
      // A dictionary holding the count and the string.
      {kHexDump + "/d 2 dict def d /EODCount 0 put d /EODString (%%) put currentfile d /SubFileDecode filter hexdump\n"
                  "ab%%(next) =\n",
       hex("ab") + "|next\n"},
      // Flate from zlib, through ASCIIHex; ReusableStreamDecode starts again after resetfile.
      {kHexDump + "currentfile /ASCIIHexDecode filter /FlateDecode filter hexdump\n" + hex(z) + ">\n(next) =\n",
       hex("Hello Hello Hello Hello") + "|next\n"},
      {"(" + hex(z) +
           ">) /ASCIIHexDecode filter /FlateDecode filter /ReusableStreamDecode filter\n"
           "dup 23 string readstring pop = dup resetfile 5 string readstring pop =\n",
       "Hello Hello Hello Hello\nHello\n"},
      {kHexDump + "/d 1 dict def d /Filter [/ASCIIHexDecode /FlateDecode] put (" + hex(z) +
           ">) d /ReusableStreamDecode filter hexdump\n",
       hex("Hello Hello Hello Hello") + "|"},
      // LZW with EarlyChange 0: 9-bit codes until code 512 is made.
      {kHexDump + "/d 1 dict def d /EarlyChange 0 put (8010485028210A02>) /ASCIIHexDecode filter d /LZWDecode filter "
                  "hexdump\n",
       hex("ABABABAB") + "|"},
  });
}

// The PNG predictors, every tag in one stream, and TIFF predictor 2: rows
// predicted here, compressed by zlib, decoded by FlateDecode.
TEST(Level2Filters, PredictorsDecodeKnownRows) {
  const int columns = 4, colors = 3;
  const size_t rowBytes = columns * colors;
  std::string image;
  for (size_t k = 0; k < 5 * rowBytes; ++k) image.push_back(char((k * 37 + k / 5) & 0xFF));
  std::string png;
  std::string prior(rowBytes, '\0');
  for (int r = 0; r < 5; ++r) {
    const std::string row = image.substr(r * rowBytes, rowBytes);
    png.push_back(char(r));  // tags 0 to 4
    for (size_t k = 0; k < rowBytes; ++k) {
      const int a = k >= 3 ? uint8_t(row[k - 3]) : 0, b = uint8_t(prior[k]), c = k >= 3 ? uint8_t(prior[k - 3]) : 0;
      int pred = 0;
      if (r == 1) pred = a;
      if (r == 2) pred = b;
      if (r == 3) pred = (a + b) / 2;
      if (r == 4) {
        const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
        pred = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      png.push_back(char(uint8_t(row[k]) - pred));
    }
    prior = row;
  }
  std::string tiff = image;
  for (int r = 0; r < 5; ++r)
    for (size_t k = rowBytes; k-- > 3;)
      tiff[r * rowBytes + k] = char(uint8_t(image[r * rowBytes + k]) - uint8_t(image[r * rowBytes + k - 3]));
  const std::string params = "/d 4 dict def d /Colors 3 put d /Columns 4 put d /Predictor ";
  runCases({
      {kHexDump + params + "15 put (" + hex(deflate(png)) + ">) /ASCIIHexDecode filter d /FlateDecode filter hexdump\n",
       hex(image) + "|"},
      {kHexDump + params + "2 put (" + hex(deflate(tiff)) + ">) /ASCIIHexDecode filter d /FlateDecode filter hexdump\n",
       hex(image) + "|"},
  });
}

struct RoundTrip {
  std::string what;
  std::string encode;  // PostScript taking the target file, leaving the encoding filter
  std::string decode;  // PostScript taking the source file, leaving the decoding filter
};

// A job that writes the data after its first line through the encoder
// that the PostScript text makes of the target.
std::string encodeJob(const std::string& encoder, const std::string& data) {
  return "{ /o (%stdout) (w) file " + encoder + " def /src currentfile " + std::to_string(data.size()) +
         " () /SubFileDecode filter def /b 4096 string def "
         "{ src b readstring exch o exch writestring not { exit } if } loop o closefile } exec\n" +
         data;
}

// Encodes the data in one job, decodes what it wrote in another.
TEST(Level2Filters, RoundTrips) {
  const std::string data = sampleData(3000);
  auto pred = [](const std::string& p) {
    return "4 dict dup /Colors 3 put dup /Columns 5 put dup /BitsPerComponent 8 put dup /Predictor " + p + " put ";
  };
  auto bits = [](int bpc, int predictor) {
    return "4 dict dup /Colors 2 put dup /Columns 7 put dup /BitsPerComponent " + std::to_string(bpc) +
           " put dup /Predictor " + std::to_string(predictor) + " put ";
  };
  const std::vector<RoundTrip> trips = {
      {"ASCII85", "/ASCII85Encode filter", "/ASCII85Decode filter"},
      {"RunLength", "0 /RunLengthEncode filter", "/RunLengthDecode filter"},
      {"RunLength records", "7 /RunLengthEncode filter", "/RunLengthDecode filter"},
      {"Null", "/NullEncode filter", "3000 () /SubFileDecode filter"},
      {"Flate", "/FlateEncode filter", "/FlateDecode filter"},
      {"Flate effort 1", "1 dict dup /Effort 1 put /FlateEncode filter", "/FlateDecode filter"},
      {"Flate TIFF", pred("2") + "/FlateEncode filter", pred("2") + "/FlateDecode filter"},
      {"Flate PNG none", pred("10") + "/FlateEncode filter", pred("10") + "/FlateDecode filter"},
      {"Flate PNG sub", pred("11") + "/FlateEncode filter", pred("15") + "/FlateDecode filter"},
      {"Flate PNG up", pred("12") + "/FlateEncode filter", pred("12") + "/FlateDecode filter"},
      {"Flate PNG average", pred("13") + "/FlateEncode filter", pred("13") + "/FlateDecode filter"},
      {"Flate PNG Paeth", pred("14") + "/FlateEncode filter", pred("14") + "/FlateDecode filter"},
      {"Flate PNG optimum", pred("15") + "/FlateEncode filter", pred("15") + "/FlateDecode filter"},
      {"Flate TIFF 1 bit", bits(1, 2) + "/FlateEncode filter", bits(1, 2) + "/FlateDecode filter"},
      {"Flate TIFF 4 bits", bits(4, 2) + "/FlateEncode filter", bits(4, 2) + "/FlateDecode filter"},
      {"Flate TIFF 16 bits", bits(16, 2) + "/FlateEncode filter", bits(16, 2) + "/FlateDecode filter"},
      {"Flate PNG 2 bits", bits(2, 14) + "/FlateEncode filter", bits(2, 14) + "/FlateDecode filter"},
      {"LZW", "/LZWEncode filter", "/LZWDecode filter"},
      {"LZW dictionary", "1 dict /LZWEncode filter", "1 dict /LZWDecode filter"},
      {"LZW late change", "1 dict dup /EarlyChange 0 put /LZWEncode filter",
       "1 dict dup /EarlyChange 0 put /LZWDecode filter"},
      {"LZW PNG", pred("12") + "/LZWEncode filter", pred("12") + "/LZWDecode filter"},
  };
  for (const RoundTrip& t : trips) {
    SCOPED_TRACE(t.what);
    const std::string encoded = level2(encodeJob(t.encode, data));
    ASSERT_FALSE(encoded.empty());
    EXPECT_EQ(level2(kHexDump + "currentfile " + t.decode + " hexdump\n" + encoded), hex(data) + "|");
  }
  // What FlateEncode writes is zlib data.
  const std::string flate = level2(encodeJob("/FlateEncode filter", data));
  EXPECT_EQ(inflate(flate), data);
  // A long LZW stream (the table fills and clears) at both code-width changes.
  const std::string big = sampleData(200000);
  for (const char* early : {"0", "1"}) {
    const std::string d = "1 dict dup /EarlyChange " + std::string(early) + " put ";
    const std::string encoded = level2(encodeJob(d + "/LZWEncode filter", big));
    EXPECT_EQ(level2(kHexDump + "currentfile " + d + "/LZWDecode filter hexdump\n" + encoded), hex(big) + "|") << early;
  }
}

// A JPEG made with libjpeg: w x h pixels of one colour in the given space.
std::string makeJpeg(int w, int h, J_COLOR_SPACE in, J_COLOR_SPACE stored, std::vector<uint8_t> pixel,
                     bool progressive = false) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = JDIMENSION(w);
  c.image_height = JDIMENSION(h);
  c.input_components = int(pixel.size());
  c.in_color_space = in;
  jpeg_set_defaults(&c);
  jpeg_set_colorspace(&c, stored);
  jpeg_set_quality(&c, 95, TRUE);
  if (progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row;
  for (int x = 0; x < w; ++x) row.insert(row.end(), pixel.begin(), pixel.end());
  while (c.next_scanline < c.image_height) {
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  std::string out(reinterpret_cast<char*>(mem), size);
  jpeg_destroy_compress(&c);
  std::free(mem);
  return out;
}

// Decodes a JPEG from the program text and prints its byte count and the
// first pixel, then runs on after the image.
std::string decodeJpeg(const std::string& jpeg, int components) {
  const std::string job = "{ currentfile /DCTDecode filter 60000 string readstring pop } exec\n" + jpeg +
                          "\ndup length = 0 " + std::to_string(components) +
                          " getinterval { 3 string cvs print ( ) print } forall (|) = (after) =\n";
  return level2(job);
}

// Pixel values come back within the loss of the codec.
void expectPixel(const std::string& out, size_t count, std::vector<int> want) {
  SCOPED_TRACE(out);
  std::vector<int> got;
  size_t n = 0;
  ASSERT_EQ(std::sscanf(out.c_str(), "%zu", &n), 1);
  EXPECT_EQ(n, count);
  const size_t line = out.find('\n');
  ASSERT_NE(line, std::string::npos);
  const char* p = out.c_str() + line + 1;
  for (int v, used; std::sscanf(p, "%d%n", &v, &used) == 1; p += used) got.push_back(v);
  ASSERT_EQ(got.size(), want.size());
  for (size_t k = 0; k < want.size(); ++k) EXPECT_NEAR(got[k], want[k], 3) << k;
  EXPECT_NE(out.find("|\nafter\n"), std::string::npos);
}

TEST(Level2Filters, DctDecodesGrayRgbAndCmyk) {
  expectPixel(decodeJpeg(makeJpeg(16, 8, JCS_GRAYSCALE, JCS_GRAYSCALE, {100}), 1), 128, {100});
  expectPixel(decodeJpeg(makeJpeg(16, 8, JCS_RGB, JCS_YCbCr, {200, 100, 50}), 3), 384, {200, 100, 50});
  expectPixel(decodeJpeg(makeJpeg(16, 8, JCS_RGB, JCS_YCbCr, {20, 150, 250}, true), 3), 384, {20, 150, 250});
  // CMYK as stored (Adobe marker, no transform) and as YCCK: the same samples out.
  expectPixel(decodeJpeg(makeJpeg(8, 8, JCS_CMYK, JCS_CMYK, {10, 60, 130, 240}), 4), 256, {10, 60, 130, 240});
  expectPixel(decodeJpeg(makeJpeg(8, 8, JCS_CMYK, JCS_YCCK, {10, 60, 130, 240}), 4), 256, {10, 60, 130, 240});
}

// Each job is followed by one that must print.
void expectErrorThenNextJob(const std::string& job, const std::string& error) {
  const qvtest::RunResult r = qvtest::runQvoxJobs({job, "(next job) ="}, {}, {"--language-level", "2"});
  EXPECT_NE(r.out.find(error), std::string::npos) << r.out.substr(0, 400);
  EXPECT_NE(r.out.find("next job\n"), std::string::npos) << r.out.substr(0, 400);
}

TEST(Level2Filters, BadDataEndsInItsError) {
  const std::string jpeg = makeJpeg(64, 64, JCS_RGB, JCS_YCbCr, {1, 2, 3});
  std::string damaged = jpeg;
  for (size_t k = 20; k < 60 && k < damaged.size(); ++k) damaged[k] = char(0xFF);  // the tables
  const std::string readAll = " /b 65535 string def { dup b readstring exch pop not { exit } if } loop\n";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"currentfile /DCTDecode filter" + readAll + damaged, "[ioerror]"},
      {"currentfile /DCTDecode filter" + readAll + jpeg.substr(0, jpeg.size() / 2), "[ioerror]"},
      {"(not a jpeg at all) /DCTDecode filter" + readAll, "[ioerror]"},
      {"(78daffffffff>) /ASCIIHexDecode filter /FlateDecode filter" + readAll, "[ioerror]"},
      {"(abc{de~>) /ASCII85Decode filter" + readAll, "[ioerror]"},
      {"(!~>) /ASCII85Decode filter" + readAll, "[ioerror]"},
      {"(s8W-\"~>) /ASCII85Decode filter" + readAll, "[ioerror]"},  // above 2^32 - 1
      {"/d 2 dict def d /Predictor 12 put d /Columns 2 put (" + hex(deflate(std::string("\x07\x01\x02", 3))) +
           ">) /ASCIIHexDecode filter d /FlateDecode filter" + readAll,
       "[ioerror]"},
  };
  for (const auto& [job, error] : cases) {
    SCOPED_TRACE(job.substr(0, 120));
    expectErrorThenNextJob(job, error);
  }
}

// A Flate bomb kept whole by ReusableStreamDecode: past the job's memory
// (16 MB here) it ends in VMerror, and the next job prints.
TEST(Level2Filters, FlateBombKeptWholeEndsInVMerror) {
  char dir[] = "/tmp/qvbomb-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string root = std::string(dir) + "/root";
  qvtest::runQvoxJobsIn(root, {"(provisioned) ="});  // a fresh root is provisioned on first use
  std::ofstream(root + "/drive_c/WINDOWS/QVDrv.ini", std::ios::app) << "\n[joblimits]\nmemory=16\n";
  const std::string bomb = deflate(deflate(std::string(size_t(64) << 20, '\0')));
  ASSERT_LT(bomb.size(), 2000u);
  const qvtest::RunResult r = qvtest::runQvoxJobsIn(
      root,
      {"currentfile /FlateDecode filter /FlateDecode filter /ReusableStreamDecode filter\n" + bomb, "(next job) ="}, {},
      {"--language-level", "2"});
  EXPECT_NE(r.out.find("[VMerror]"), std::string::npos) << r.out.substr(0, 400);
  EXPECT_NE(r.out.find("next job\n"), std::string::npos) << r.out.substr(0, 400);
  std::filesystem::remove_all(dir);
}

TEST(Level2Filters, BadOperandsAndParameters) {
  const std::string in = "(%stdin) (r) file ";
  auto dict = [](const std::string& key, const std::string& value) {
    return "1 dict dup /" + key + " " + value + " put ";
  };
  runCases({
      {tryBody(in + dict("Predictor", "5") + "/FlateDecode filter"), "/rangecheck\n"},
      {tryBody(in + dict("Columns", "(x)") + "/FlateDecode filter"), "/typecheck\n"},
      {tryBody(in + dict("Columns", "0") + "/FlateDecode filter"), "/rangecheck\n"},
      {tryBody(in + dict("BitsPerComponent", "3") + "/LZWDecode filter"), "/rangecheck\n"},
      {tryBody(in + dict("EarlyChange", "2") + "/LZWDecode filter"), "/rangecheck\n"},
      {tryBody(in + dict("ColorTransform", "true") + "/DCTDecode filter"), "/typecheck\n"},
      {tryBody(in + "-1 (x) /SubFileDecode filter"), "/rangecheck\n"},
      {tryBody(in + "/SubFileDecode filter"), "/typecheck\n"},
      {tryBody("(%stdout) (w) file /RunLengthEncode filter"), "/typecheck\n"},
      {tryBody("(%stdout) (w) file -1 /RunLengthEncode filter"), "/rangecheck\n"},
      {tryBody("42 /FlateDecode filter"), "/typecheck\n"},
      {tryBody("(x) /FlateEncode filter"), "/typecheck\n"},
      {tryBody(in + dict("Filter", "/NoSuchFilter") + "/ReusableStreamDecode filter"), "/undefined\n"},
      // The operands stay when the filter is refused.
      {"{ " + in + dict("Predictor", "5") + "/FlateDecode filter } stopped pop count =", "3\n"},
  });
}

}  // namespace
