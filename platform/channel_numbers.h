// The numbers both sides of the job channel and of the printer driver use:
// the port monitor posts the job messages to the host's window, and the
// printer driver posts the frame-buffer state to it.
#pragma once

#include <cstdint>

namespace platform {

inline constexpr const char* kHostWindowClass = "QVOX32";
inline constexpr const char* kHostWindowTitle = "QVOX32 Application";

inline constexpr uint32_t kCmdJobStart = 40010;          // WM_COMMAND, lParam the job type
inline constexpr uint32_t kMsgJobLength = 40008;         // lParam the job's bytes + 1 (the closing line feed)
inline constexpr uint32_t kMsgFrameBufferState = 40009;  // lParam the new frame-buffer state word
inline constexpr uint32_t kCmdClose = 1000;              // WM_COMMAND: close the host

// Job types, as the job start command carries them.
inline constexpr int kJobTypePostScript = 3;
inline constexpr int kJobTypePcl = 2;

}  // namespace platform
