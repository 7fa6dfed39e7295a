// The job server: runs each job's input through the engine inside a save
// and restore, implements exitserver and its password, flushes a failed
// job, keeps the job status and the job timers, and runs the interactive
// executive.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/interp.h"
#include "platform/channel_numbers.h"
#include "platform/exitserver_password.h"

namespace job {

inline constexpr uint16_t kNoJobBase = 65535;
inline constexpr size_t kStatusTextMax = 40;  // jobname, jobstate, jobsource
inline constexpr size_t kStatusLineMax = 128;

enum ServerState : uint16_t { kNotEncapsulated = 0, kEncapsulated = 1, kExitedServer = 2 };

// Attempts to bind the job's channels before the job is given up.
inline constexpr int kBindAttempts = 1000;

// The timeout defaults the server installs at every job portion. They
// live in the persistent settings block, so they are reloaded after every job.
struct TimeoutDefaults {
  int32_t job = 0;
  int32_t manualFeed = 60;
  int32_t wait = 30;
};
TimeoutDefaults timeoutDefaults(core::Interp& ip);
void setTimeoutDefaults(core::Interp& ip, const TimeoutDefaults& t);

// A timer armed with a duration; its deadline is on the process clock.
struct JobTimer {
  int32_t duration = 0;
  uint32_t deadline = 0;
  bool armed = false;
};

// Settings of the server given at start-up (the password is a setting, not
// a constant of the code; setpassword changes it for the rest of the run).
struct ServerSettings {
  int32_t exitserverPassword = 0;
};

struct Server {
  ServerSettings settings;
  uint16_t state = kNotEncapsulated;
  core::Object jobSave{};
  core::Object idleStep{};     // the idle-time caching step's text, made once
  bool idleRoundDone = false;  // idle caching went round its list since the list or the last job
  uint16_t jobBaseDepth = kNoJobBase;
  bool exitUnwinding = false;
  bool jobRunning = false;
  bool interactiveTimeouts = false;
  int32_t password = 0;
  // The root's password setting (qvctl password); while set it stands for
  // `password`, until setpassword changes the password for the run.
  std::optional<platform::PasswordDigest> storedPassword;
  uint64_t exitserverCount = 0;      // exitserver runs that left the encapsulation
  std::array<JobTimer, 3> timers{};  // job, second, third

  // Job set-up: the type and target of the next job.
  int jobType = platform::kJobTypePostScript;
  bool typeForced = false;      // the caller chose jobType: no name ending in .PCL changes it
  std::string targetName;       // the job file of the file variant
  std::string jobError;         // the error that ended a portion of the last job ("": none)
  std::string jobErrorCommand;  // its offending command, as `=` shows it ("": none)

  // Job status: fixed 40-byte buffers in static memory behind the strings.
  core::Addr statusBuffers[3] = {0, 0, 0};
  std::string statusLine;

  // The diagnostic console (nothing when it is off).
  std::function<void(std::string_view)> console;

  // Well-known dictionaries.
  core::Object statusdict{}, serverdict{}, execdict{}, pagedict{}, messagedict{};
};

// The server of an interpreter (made by startServer).
Server& server(core::Interp& ip);
bool startServer(core::Interp& ip, const ServerSettings& settings);

// Job entry: runs one whole job. With fromStdin clear the job file named by
// the server's targetName is run instead of standard input.
void runJob(core::Interp& ip, bool fromStdin);

// nulldevice and the page's default matrix, as every job starts.
void installDefaultMatrix(core::Interp& ip, Server& s);

// Runs one job portion; mode 2 is server mode, mode 0 skips encapsulation.
int serverStep(core::Interp& ip, core::Object file, int mode, bool flushAfterError);

// Stores the given texts into statusdict and composes the status line;
// nullptr leaves an entry unchanged.
void setJobStatus(core::Interp& ip, const char* jobname, const char* jobstate, const char* jobsource);

// Reloads the timeout defaults with the rest of the persistent block.
void reloadTimeoutDefaults(core::Interp& ip);

// Interrupt flags.
void clearInterrupt(core::Interp& ip);
void enableInterrupt(core::Interp& ip);
void disableInterrupt(core::Interp& ip);

// The job timer: arm with a duration in seconds (0 disarms) and read what
// remains; the job timer (0) ends the job with timeout when it expires.
uint32_t processClockMs();
void setTimer(core::Interp& ip, int which, int32_t duration);
int32_t timerRemaining(const Server& s, int which);

// Pops execution-stack entries above the job base depth, stopping at an
// engine invocation marker; clears the unwinding flag when it got there.
void continueExitUnwinding(core::Interp& ip);

// Runs a messagedict procedure by name; false when missing or it failed.
bool runMessage(core::Interp& ip, std::string_view key);

// Writes a line on the diagnostic console.
void consoleWrite(core::Interp& ip, std::string_view text);

}  // namespace job
