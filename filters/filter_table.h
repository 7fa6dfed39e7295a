// The filter layer: the table of filter kinds, the 10 filter slots and the
// 2 LZW records shared by all filters, and the handler through which the
// file layer drives every open filter.
//
// A filter slot is a record of the stream table (core/stream.h, records
// kFirstFilterRecord on): the file layer keeps its leading fields (flags,
// open count for stale-object detection, save level, filter kind) and its
// pushed-back bytes; the rest of the filter's state lives here. The file
// layer calls the handler with an operation code (read, write, flush,
// close); the kind's handler does the work.
//
// The table is made at the first use of `filter` and hooked into the stream
// table then; until then there is no filter to drive.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "codecs/ccitt_decoder.h"
#include "codecs/lzw.h"
#include "core/interp.h"
#include "filters/codec.h"

namespace filters {

// Rows of the kind table; the number is the row's position.
enum FilterKind : uint16_t {
  kASCIIHexEncode = 2,
  kASCIIHexDecode = 3,
  kLZWEncode = 4,
  kLZWDecode = 5,
  kQVEncode = 6,
  kQVDecode = 7,
  kCCITTFaxEncode = 8,
  kCCITTFaxDecode = 9,
  // The rows of the Level 2 language, named only at languagelevel 2.
  kASCII85Encode = 10,
  kASCII85Decode = 11,
  kRunLengthEncode = 12,
  kRunLengthDecode = 13,
  kSubFileDecode = 14,
  kNullEncode = 15,
  kReusableStreamDecode = 16,
  kFlateEncode = 17,
  kFlateDecode = 18,
  kDCTDecode = 19,
  kFilterKinds = 20,
};
inline constexpr int kFirstLevel2Kind = kASCII85Encode;

// Operation codes held in a slot's state field.
enum FilterState : uint16_t {
  kStateClose = 1,
  kStateFlush = 2,
  kStateWrite = 3,
  kStateRead = 4,
  kStateOpen = 5,
  kStateEncoderFresh = 6,  // LZW encoder: open, nothing written yet
  kStateDirect = 7,        // CCITT decoder with FrameDirect: done while opening, no file
};

struct FilterTable;

// A kind's handler: the operation code is in the slot's state field. Read
// returns the bytes delivered (0: end of data, or an error raised); the
// other operations return 1, or 0 on failure.
using KindHandler = int (*)(core::Interp& ip, FilterTable& t, int slot, uint8_t* bytes, int n);

struct KindRow {
  std::string_view name;  // empty for the reserved rows 0 and 1
  int operands;           // the name included
  bool decode;
  KindHandler handler;
};
extern const std::array<KindRow, kFilterKinds> kKinds;

inline constexpr int kLzwRecords = 2;

struct LzwRecord {
  bool inUse = false;
  core::Addr mark = 0;                // temporary block holding the tables
  std::optional<LzwDecoder> decoder;  // one of the two, by the filter's direction
  std::optional<LzwEncoder> encoder;
};

// The parameters of CCITTFaxDecode and the decoder working on them.
struct CcittState {
  CcittParams params;
  bool frameDirect = false;
  int32_t xScale = 0, yScale = 0;  // FrameDirect only
  int32_t dataSize = 0;            // CCDataSize: bytes read in blocks
  CcittDecoder decoder;
  core::Addr mark = 0;             // temporary block: change lists, row, read buffer
  uint8_t* block = nullptr;        // its bytes: read buffer (CCDataSize)
  int blockLen = 0, blockPos = 0;  // bytes in the read buffer, next one
  int direct = 0;                  // bytes read one at a time since then (they go back there)
  int source = -1;                 // source record during a read, -1 none
  core::Interp* ip = nullptr;      // for the codec's byte source
};

struct FilterSlot {
  uint16_t kind = 0;          // row of kKinds, 0 = slot free
  core::Object underlying{};  // the source or target file, as given
  uint16_t column = 0;        // ASCIIHex encoder: characters on the current line
  uint16_t state = 0;         // FilterState
  bool ended = false;         // end of data or an error: reads give end-of-file
  int lzw = -1;               // LZW record in use, -1 none
};

struct FilterTable {
  std::array<FilterSlot, core::kFilterSlots> slots{};
  // The codec of each slot that has one: every filter opened at
  // languagelevel 2 except ASCIIHex and CCITT fax.
  std::array<std::unique_ptr<Codec>, core::kFilterSlots> codecs{};
  std::array<LzwRecord, kLzwRecords> lzw{};
  std::array<CcittState, core::kFilterSlots> ccitt{};
};

// The gate of the Level 2 filters and parameters: true at languagelevel 2.
bool level2Filters(const core::Interp& ip);

// The interpreter's filter table, made and hooked into the stream table at
// the first call.
FilterTable& filterTable(core::Interp& ip);

// The stream record of slot i.
constexpr int recordOf(int slot) { return core::kFirstFilterRecord + slot; }

// Source and target access for the handlers: the record of the underlying
// file when it is open and not stale (and readable or writable), else -1.
int sourceRecord(core::Interp& ip, const FilterSlot& s);
int targetRecord(core::Interp& ip, const FilterSlot& s);
// Writes to an encoder's target; false when it refused.
bool writeTarget(core::Interp& ip, const FilterSlot& s, const uint8_t* bytes, int n);
// flushfile on an encoder's target.
bool flushTarget(core::Interp& ip, const FilterSlot& s);

// LZW records: takes a free one with a temporary block of n bytes (-1 when
// none is free or no memory is left); frees one.
int takeLzwRecord(core::Interp& ip, FilterTable& t, uint32_t n, void** tables);
void freeLzwRecord(core::Interp& ip, FilterTable& t, int record);

// The filter operator at languagelevel 2, once the name is known as kind.
int level2Filter(core::Interp& ip, int kind);
// The parameter dictionary of CCITTFaxDecode into c: typecheck for a key of
// the wrong type, rangecheck for a value no decoder can use.
core::Error readCcittParams(core::Interp& ip, const core::Object& dict, CcittState& c);

// The kinds' handlers.
int asciiHexDecode(core::Interp& ip, FilterTable& t, int slot, uint8_t* bytes, int n);
int asciiHexEncode(core::Interp& ip, FilterTable& t, int slot, uint8_t* bytes, int n);
int lzwDecode(core::Interp& ip, FilterTable& t, int slot, uint8_t* bytes, int n);
int lzwEncode(core::Interp& ip, FilterTable& t, int slot, uint8_t* bytes, int n);
int ccittDecode(core::Interp& ip, FilterTable& t, int slot, uint8_t* bytes, int n);

}  // namespace filters
