// The command line of qvox32, shared by its two modes: it runs job files
// (job/program.h; without files, standard input), or with --host it is the
// background host that the port monitor starts. The usage
// text printed by --help is also the source of the manual page.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/program.h"

namespace host {

extern const char* const kQvoxUsage;
extern const char* const kVersion;

struct CommandLine {
  host::ProgramOptions program;  // root, device and page options, quiet, job files
  bool outGiven = false;         // --out or --output was given
  bool host = false;             // --host: the background host on the job channel
  bool help = false, version = false;
};

// False with the reason in *error (a wrong command line: exit status 2).
bool parseCommandLine(const std::vector<std::string>& args, CommandLine* out, std::string* error);

}  // namespace host
