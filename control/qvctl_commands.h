// The subcommands of qvctl. Each takes the root and its own arguments (after the command
// name) and returns the exit code: 0 done, 1 failed, 2 wrong arguments.
#pragma once

#include <string>
#include <vector>

#include "platform/root.h"

namespace qvctl {

using Args = std::vector<std::string>;

int post(const platform::Root& root, const Args& args);
int status(const platform::Root& root, const Args& args);
int reg(const platform::Root& root, const Args& args);
int ini(const platform::Root& root, const Args& args);
int messages(const platform::Root& root, const Args& args);
int languageLevel(const platform::Root& root, const Args& args);
int provision(const platform::Root& root, const Args& args);
int path(const platform::Root& root, const Args& args);
int machine(const platform::Root& root, const Args& args);
int groups(const platform::Root& root, const Args& args);
int feed(const platform::Root& root, const Args& args);
int spool(const platform::Root& root, const Args& args);
int stop(const platform::Root& root, const Args& args);
int cancel(const platform::Root& root, const Args& args);    // qvctl_cancel.cpp
int password(const platform::Root& root, const Args& args);  // qvctl_password.cpp

// Parses a decimal or 0x-hexadecimal 32-bit number (a leading '-' gives its two's complement).
bool parseNumber(const std::string& text, uint32_t& out);

}  // namespace qvctl
