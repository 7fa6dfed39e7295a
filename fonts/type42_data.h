// What the Type 42 builder, the operators and the glyph rendering share:
// the font data of an sfnts array, the encoding computed from cmap, and the
// layout of the sfnts strings.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/interp.h"
#include "truetype/font.h"

namespace fonts::type42 {

// Bytes of font data carried by one sfnts string (all but the last carry this many).
inline constexpr uint32_t kSfntsPiece = 65532;

// The concatenated font data of an sfnts array: each string's bytes, less
// its last byte when its length is odd (the padding byte of the format).
// False when the array holds something other than strings.
bool sfntsData(core::Interp& ip, const core::Object& sfnts, std::vector<uint8_t>& out);

// The sfnts strings for font data of size bytes: ceil(size / 65532)
// strings; all but the last 65533 bytes long (the extra byte is the next
// string's first byte, ignored when read), the last the remainder, with a
// zero byte added when the remainder is odd so that none of it is taken
// for padding. The result is a read-only array; a null object with VMerror
// raised when VM is exhausted.
core::Object makeSfnts(core::Interp& ip, const uint8_t* data, uint32_t size);

// The glyph name of each code 0..255 from a cmap subtable: platform and
// encoding, or the default choice (platform < 0): (3,1) when present, else
// the first subtable. False when an explicit subtable is missing.
bool encodingNames(const tt::Directory& dir, int platform, int encoding, std::array<std::string, 256>& names);

// The post name of glyph g ("" when the post table names none).
std::string glyphName(const tt::PostNames& post, uint32_t g);

// A read-only array of 256 name objects; null with an error raised on failure.
core::Object encodingArray(core::Interp& ip, const std::array<std::string, 256>& names);

}  // namespace fonts::type42
