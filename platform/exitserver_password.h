// The exitserver password as a setting of the root, so that a print server
// can have one of its own (qvctl password). It is kept in the registry as a
// salted SHA-256 digest, never in the clear: the binary value
// "Exitserver Password" of the interpreter's key holds 16 bytes of salt and
// the digest of the salt followed by the password's 4 bytes (little-endian).
// Without the value the password is 0, the built-in one.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/root.h"
#include "platform/sha256.h"

namespace platform {

inline constexpr std::string_view exitserver_password_value = "Exitserver Password";

struct PasswordDigest {
    std::array<uint8_t, 16> salt{};
    Sha256Digest digest{};
};

PasswordDigest make_password_digest(int32_t password);
bool password_matches(const PasswordDigest& stored, int32_t candidate);

// nullopt: no value (the built-in password 0). A value of the wrong size is
// reported in *error and taken as absent.
std::optional<PasswordDigest> read_exitserver_password(const Root& root, std::string* error = nullptr);
// Stores a new password, or removes the value (password nullopt) so that the built-in one holds.
bool write_exitserver_password(const Root& root, std::optional<int32_t> password, std::string* error);

}  // namespace platform
