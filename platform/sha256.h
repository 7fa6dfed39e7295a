// SHA-256, for the settings that must not be kept in the clear (the
// exitserver password is stored as a salted digest).
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace platform {

using Sha256Digest = std::array<uint8_t, 32>;

Sha256Digest sha256(std::span<const uint8_t> data);

}  // namespace platform
