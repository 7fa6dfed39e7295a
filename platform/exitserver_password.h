// The exitserver password as a setting of the root, so that a print server
// can have one of its own (qvctl password). It is kept in the registry as
// the system's password hash (yescrypt through crypt_r), never in the
// clear: the string value "Exitserver Password" of the interpreter's key.
// Without the value the password is 0, the built-in one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/root.h"

namespace platform {

inline constexpr std::string_view kExitserverPasswordValue = "Exitserver Password";

// A crypt(5) hash of the password's decimal text ("$y$...").
struct PasswordDigest {
  std::string hash;
};

// An empty hash when the system's hashing fails (no random source).
PasswordDigest makePasswordDigest(int32_t password);
bool passwordMatches(const PasswordDigest& stored, int32_t candidate);

// nullopt: no value (the built-in password 0). A value that is no password
// hash is reported in *error and taken as absent.
std::optional<PasswordDigest> readExitserverPassword(const Root& root, std::string* error = nullptr);
// Stores a new password, or removes the value (password nullopt) so that the built-in one holds.
// Either way a password made by makeRandomExitserverPassword is forgotten.
bool writeExitserverPassword(const Root& root, std::optional<int32_t> password, std::string* error);

// A root that serves others (a print queue's, or setup's when asked) gets a random password,
// not the built-in 0. Its digest goes into the registry as above; the password itself is kept
// for the root's owner alone (ROOT/exitserver-password, mode 0600), so that `qvctl password`
// can show it to whoever may run jobs that need it.
bool makeRandomExitserverPassword(const Root& root, std::string* error);
// The password makeRandomExitserverPassword made, while it holds.
std::optional<int32_t> readMadeExitserverPassword(const Root& root);

}  // namespace platform
