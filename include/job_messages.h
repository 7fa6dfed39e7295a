// The job channel's window messages, shared by the interpreter's host and the port monitor:
// the monitor posts them to the host window to start a job and to tell its length.
#pragma once

#include <cstdint>

namespace qv {

inline constexpr const char* kHostWindowClass = "QVOX32";
inline constexpr const char* kHostWindowTitle = "QVOX32 Application";

inline constexpr uint32_t kCmdJobStart = 40010;  // WM_COMMAND, lParam the job type
inline constexpr uint32_t kMsgJobLength = 40008; // lParam the job's bytes + 1 (the closing line feed)
inline constexpr uint32_t kCmdClose = 1000;      // WM_COMMAND: close the host

inline constexpr uint32_t kJobTypePostScript = 3;
inline constexpr uint32_t kJobTypePcl = 2;

}  // namespace qv
