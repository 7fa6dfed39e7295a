// The page dump: with `dumpfname` configured, every page is written to that
// file as a one-page PCX image instead of being printed (each page replaces
// the last). Run-length encoded rows, most significant bit leftmost and
// 1 = white, as PCX readers expect.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/interp.h"

namespace device {

// Writes the 128-byte header and the encoded rows to an open file; false on
// a write failure.
bool writePcx(std::FILE* f, const uint8_t* bits, uint32_t stride, uint32_t rows);

// Creates (or truncates) the file named by the setting (a Windows path
// resolves inside the system root) and writes the page into it.
bool writePageDump(core::Interp& ip, const std::string& name, const uint8_t* bits, uint32_t stride, uint32_t rows);

}  // namespace device
