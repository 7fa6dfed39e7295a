#include "platform/exitserver_password.h"

#include <algorithm>
#include <random>
#include <vector>

#include "platform/provision.h"
#include "platform/registry.h"

namespace platform {

namespace {

Sha256Digest digest_of(const std::array<uint8_t, 16>& salt, int32_t password) {
    std::array<uint8_t, 20> data{};
    std::copy(salt.begin(), salt.end(), data.begin());
    const uint32_t v = uint32_t(password);
    for (int i = 0; i < 4; ++i) data[size_t(16 + i)] = uint8_t(v >> (8 * i));
    return sha256(data);
}

}  // namespace

PasswordDigest make_password_digest(int32_t password) {
    PasswordDigest d;
    std::random_device random;
    for (uint8_t& b : d.salt) b = uint8_t(random());
    d.digest = digest_of(d.salt, password);
    return d;
}

bool password_matches(const PasswordDigest& stored, int32_t candidate) {
    return digest_of(stored.salt, candidate) == stored.digest;
}

std::optional<PasswordDigest> read_exitserver_password(const Root& root, std::string* error) {
    Registry reg = Registry::for_root(root);
    RegKey key;
    if (reg.open_key(interpreter_key, key) != RegResult::ok) return std::nullopt;
    RegValue v;
    if (reg.read_value(key, exitserver_password_value, v) != RegResult::ok) return std::nullopt;
    if (v.type != RegType::binary || v.data.size() != 48) {
        if (error) *error = "the registry value \"Exitserver Password\" is not a 48-byte digest; the built-in password holds";
        return std::nullopt;
    }
    PasswordDigest d;
    std::copy(v.data.begin(), v.data.begin() + 16, d.salt.begin());
    std::copy(v.data.begin() + 16, v.data.end(), d.digest.begin());
    return d;
}

bool write_exitserver_password(const Root& root, std::optional<int32_t> password, std::string* error) {
    Registry reg = Registry::for_root(root);
    RegKey key;
    RegResult r = reg.create_key(interpreter_key, key);
    if (r == RegResult::ok) {
        if (password) {
            const PasswordDigest d = make_password_digest(*password);
            std::vector<uint8_t> data(d.salt.begin(), d.salt.end());
            data.insert(data.end(), d.digest.begin(), d.digest.end());
            r = reg.set_value(key, exitserver_password_value, RegType::binary, data);
        } else {
            r = reg.delete_value(key, exitserver_password_value);
            if (r == RegResult::not_found) r = RegResult::ok;
        }
    }
    if (r != RegResult::ok && error) *error = reg.last_error().empty() ? to_string(r) : reg.last_error();
    return r == RegResult::ok;
}

}  // namespace platform
