// The LZW codec on its own: the shared sample streams, round trips through
// the encoder, hand-made code streams for the width steps, the full table
// and the clear code, and hostile streams.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "codecs/lzw.h"
#include "tests/filters/corpus.h"

namespace {

using filters::ByteSink;
using filters::ByteSource;
using filters::LzwDecoder;
using filters::LzwEncoder;
using filters::LzwStatus;

struct Bytes {
  std::vector<uint8_t> data;
  size_t pos = 0;
  static int next(void* c) {
    auto* b = static_cast<Bytes*>(c);
    return b->pos < b->data.size() ? b->data[b->pos++] : -1;
  }
  ByteSource source() { return {next, this}; }
};

struct Decoded {
  std::vector<uint8_t> bytes;
  LzwStatus status;
};

// Decodes everything, chunk bytes per read.
Decoded decode(std::vector<uint8_t> in, int chunk = 4096, size_t cap = 64u << 20) {
  auto tables = std::make_unique<filters::LzwDecodeTables>();
  LzwDecoder d(tables.get());
  Bytes src{std::move(in)};
  Decoded out;
  std::vector<uint8_t> buf(static_cast<size_t>(chunk));
  for (int n; out.bytes.size() < cap && (n = d.read(buf.data(), chunk, src.source())) > 0;)
    out.bytes.insert(out.bytes.end(), buf.begin(), buf.begin() + n);
  out.status = d.status();
  return out;
}

std::vector<uint8_t> encode(const std::vector<uint8_t>& in) {
  auto tables = std::make_unique<filters::LzwEncodeTables>();
  LzwEncoder e(tables.get());
  std::vector<uint8_t> out;
  ByteSink sink{[](void* c, const uint8_t* b, int n) {
                  static_cast<std::vector<uint8_t>*>(c)->insert(static_cast<std::vector<uint8_t>*>(c)->end(), b, b + n);
                  return true;
                },
                &out};
  EXPECT_TRUE(e.write(in.data(), int(in.size()), sink));
  EXPECT_TRUE(e.finish(sink));
  return out;
}

// Codes of chosen widths packed most significant bit first.
struct CodeWriter {
  std::vector<uint8_t> bytes;
  uint32_t bits = 0;
  int n = 0;
  void put(int code, int width) {
    bits = bits << width | uint32_t(code);
    n += width;
    while (n >= 8) bytes.push_back(uint8_t(bits >> (n -= 8)));
  }
  std::vector<uint8_t> finish() {
    if (n) bytes.push_back(uint8_t(bits << (8 - n)));
    n = 0;
    return bytes;
  }
};

// The width a decoder reads code number k (1-based, after a clear) at when
// every code before it was a single byte: entries 258.. are made from the
// second code on, and the width grows once entry 510, 1022 or 2046 exists.
int widthForCode(int k) {
  const int lastEntry = 258 + k - 3;  // entries made before code k is read
  return lastEntry >= 2046 ? 12 : lastEntry >= 1022 ? 11 : lastEntry >= 510 ? 10 : 9;
}

TEST(LzwCodec, SampleStreamsDecodeExactly) {
  const std::string dir = qvtest::corpusDir();
  if (dir.empty()) GTEST_SKIP() << "no shared corpus";
  const std::pair<const char*, const char*> samples[] = {
      {"gpl3.txt.lzw", "gpl3.txt"},
      {"tobeornot.txt.lzw", "tobeornot.txt"},
      {"zeros_100k.bin.lzw", "zeros_100k.bin"},
      {"mixed_30k.bin.lzw", "mixed_30k.bin"},
      {"logo320_gray8.tiffstrip.lzw", "logo320_gray8.raw"},
  };
  for (const auto& [encoded, plain] : samples) {
    SCOPED_TRACE(encoded);
    const auto want = qvtest::readFile(dir + "/lzw/" + plain);
    ASSERT_FALSE(want.empty());
    for (int chunk : {1, 7, 4096}) {
      const Decoded got = decode(qvtest::readFile(dir + "/lzw/" + encoded), chunk);
      EXPECT_EQ(got.status, LzwStatus::ended);
      EXPECT_TRUE(got.bytes == want) << "chunk " << chunk << ": " << got.bytes.size() << " of " << want.size();
    }
    // Our encoder's form of the same bytes comes back unchanged.
    EXPECT_TRUE(decode(encode(want)).bytes == want);
  }
}

TEST(LzwCodec, RoundTripsAcrossEveryWidthStep) {
  // Short alphabets make long strings, so the table fills and clears; every
  // length up to 9000 puts the last code on each side of every width step.
  std::mt19937 rng(7);
  for (int alphabet : {2, 5, 256}) {
    std::vector<uint8_t> data;
    for (int len = 0; len <= 9000; len += alphabet == 256 ? 1 : 3) {
      SCOPED_TRACE("alphabet " + std::to_string(alphabet) + ", length " + std::to_string(len));
      data.resize(size_t(len));
      if (len) data[size_t(len - 1)] = uint8_t(rng() % unsigned(alphabet));
      const Decoded back = decode(encode(data));
      ASSERT_EQ(back.status, LzwStatus::ended);
      ASSERT_TRUE(back.bytes == data);
    }
  }
}

TEST(LzwCodec, HandMadeStreams) {
  struct Case {
    const char* what;
    int literals;     // single-byte codes after the first clear
    bool clearAfter;  // a clear code and one more byte follow
    bool endCode;     // the stream closes with 257 (else it just stops)
  };
  const Case cases[] = {
      {"widths 9 to 10 (entry 510)", 260, false, true},
      {"widths 10 to 11 (entry 1022)", 780, false, true},
      {"widths 11 to 12 (entry 2046)", 1800, false, true},
      {"a full table: entries past 4095 replace it", 5000, false, true},
      {"a clear code in the middle starts again at 9 bits", 1200, true, true},
      {"no end-of-data code", 600, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CodeWriter w;
    std::vector<uint8_t> want;
    w.put(256, 9);
    int k = 0;
    for (; k < c.literals; ++k) {
      const uint8_t b = uint8_t((k * 7 + 3) & 255);
      w.put(b, widthForCode(k + 1));
      want.push_back(b);
    }
    int endWidth = widthForCode(k + 1);
    if (c.clearAfter) {
      w.put(256, endWidth);
      w.put('x', 9);
      want.push_back('x');
      endWidth = 9;
    }
    if (c.endCode) w.put(257, endWidth);
    const Decoded got = decode(w.finish(), 13);
    EXPECT_EQ(got.status, LzwStatus::ended);
    EXPECT_TRUE(got.bytes == want) << got.bytes.size() << " of " << want.size();
  }
}

TEST(LzwCodec, HostileStreamsEndInBadCode) {
  struct Case {
    const char* what;
    std::vector<uint8_t> stream;
    size_t goodBytes;  // bytes delivered before the error
  };
  std::vector<Case> cases;
  {
    CodeWriter w;  // 'a', then a code two beyond the next free one
    w.put(256, 9);
    w.put('a', 9);
    w.put(260, 9);
    cases.push_back({"a code beyond the next free code", w.finish(), 1});
  }
  {
    CodeWriter w;  // a first code that is no single byte
    w.put(256, 9);
    w.put(258, 9);
    cases.push_back({"a string code right after the clear", w.finish(), 0});
  }
  {
    // Fill the table, then repeat code 4095: each repetition enters a string
    // one byte longer in its own place, until none can be that long.
    CodeWriter w;
    w.put(256, 9);
    int k = 0;
    for (; 258 + k - 2 < 4095; ++k) w.put('a' + k % 3, widthForCode(k + 1));
    for (int r = 0; r < 6000; ++r) w.put(4095, 12);
    cases.push_back({"strings growing past the longest a table can hold", w.finish(), 0});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Decoded got = decode(c.stream, 4096, 256u << 20);
    EXPECT_EQ(got.status, LzwStatus::badCode);
    if (c.goodBytes) { EXPECT_EQ(got.bytes.size(), c.goodBytes); }
    EXPECT_LT(got.bytes.size(), 64u << 20);
  }
}

TEST(LzwCodec, GhostscriptDecodesOurStreams) {
  const std::string dir = qvtest::corpusDir();
  if (dir.empty() || std::system("gs --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no corpus or no gs";
  const std::string tmp = testing::TempDir() + "qv_lzw_gs";
  for (const char* plain : {"gpl3.txt", "mixed_30k.bin", "zeros_100k.bin"}) {
    SCOPED_TRACE(plain);
    const auto want = qvtest::readFile(dir + "/lzw/" + plain);
    const auto enc = encode(want);
    std::ofstream(tmp + ".lzw", std::ios::binary)
        .write(reinterpret_cast<const char*>(enc.data()), std::streamsize(enc.size()));
    const std::string cmd = "gs -q -dNODISPLAY -dNOSAFER -sIN=" + tmp + ".lzw -sOUT=" + tmp + ".out " + dir +
                            "/tools/gs_lzwdecode.ps >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_TRUE(qvtest::readFile(tmp + ".out") == want);
  }
}

}  // namespace
