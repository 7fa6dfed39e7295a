// The PCL emulation as the job server runs it: started at the first PCL
// job (frame-buffer checks, the soft-font slots, the internal fonts from
// "ROMFonts.DL"), then every job parsed into the frame buffer's page
// bitmap with its pages going through the page output in PCL mode.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/interp.h"

namespace pcl {

struct Emulation;

inline constexpr const char* kFontFileName = "ROMFonts.DL";
// The frame buffer must hold this much for PCL, and should hold the largest page.
inline constexpr uint32_t kMinFrameBuffer = 954000;
inline constexpr uint32_t kWantedFrameBuffer = 1224000;

// Reads up to max bytes of the job; 0 or less at its end.
using JobReader = std::function<int(uint8_t* buffer, int max)>;

// Runs one PCL job. fileName is the job file's name (a name whose
// extension begins with "DL" makes it a font-download file), empty for
// the job channel. False when the emulation cannot start.
bool runPclJob(core::Interp& ip, const JobReader& read, std::string_view fileName);

// The error that ended the last PCL job before its end, or "" when it ran
// to its end: a job limit stops the job at once ("limitcheck" for the page
// limit, "timeout" for its time, "interrupt" for the operator's stop). Read
// it after runPclJob and before the job's limits end; the job counts as
// failed.
std::string pclJobError(core::Interp& ip);

// The job server's two ways in: the job's standard-input stream (record
// index of the stream table), or the job file at a path of this machine.
void runPclFromStream(core::Interp& ip, int record);
bool runPclFile(core::Interp& ip, const std::string& path);

// The emulation of an interpreter, or null before the first PCL job.
Emulation* emulationOf(core::Interp& ip);

// True for a job whose first bytes are PCL: ESC, or the PJL universal exit.
bool looksLikePcl(std::string_view head);

// A file name whose extension begins with "DL" (either case).
bool isDownloadFileName(std::string_view name);

}  // namespace pcl
