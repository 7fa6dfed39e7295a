#include "platform/exitserver_password.h"

#include <crypt.h>

#include <memory>

#include "platform/provision.h"
#include "platform/registry.h"

namespace platform {

namespace {

// crypt_r of the password's text with the setting (a fresh salt, or the
// stored hash, which holds its own); empty on failure.
std::string hashWith(int32_t password, const char* setting) {
  const auto data = std::make_unique<crypt_data>();  // 32 kB: not on the stack
  const std::string text = std::to_string(password);
  const char* out = crypt_r(text.c_str(), setting, data.get());
  // Failures give null or a string starting with '*'.
  if (!out || out[0] != '$') return {};
  return out;
}

bool looksLikeHash(const std::string& s) { return s.size() > 3 && s[0] == '$' && s.size() < CRYPT_OUTPUT_SIZE; }

}  // namespace

PasswordDigest makePasswordDigest(int32_t password) {
  char setting[CRYPT_GENSALT_OUTPUT_SIZE];
  // yescrypt at the library's default cost, with salt from the system.
  if (!crypt_gensalt_rn("$y$", 0, nullptr, 0, setting, sizeof setting)) return {};
  return {hashWith(password, setting)};
}

bool passwordMatches(const PasswordDigest& stored, int32_t candidate) {
  if (!looksLikeHash(stored.hash)) return false;
  const std::string h = hashWith(candidate, stored.hash.c_str());
  if (h.size() != stored.hash.size()) return false;
  // In time that does not tell where the first difference is.
  unsigned diff = 0;
  for (size_t i = 0; i < h.size(); ++i) diff |= unsigned(uint8_t(h[i]) ^ uint8_t(stored.hash[i]));
  return diff == 0;
}

std::optional<PasswordDigest> readExitserverPassword(const Root& root, std::string* error) {
  Registry reg = Registry::forRoot(root);
  RegKey key;
  if (reg.openKey(kInterpreterKey, key) != RegResult::ok) return std::nullopt;
  RegValue v;
  if (reg.readValue(key, kExitserverPasswordValue, v) != RegResult::ok) return std::nullopt;
  std::string text(v.data.begin(), v.data.end());
  while (!text.empty() && text.back() == '\0') text.pop_back();
  if (v.type != RegType::string || !looksLikeHash(text)) {
    if (error) *error = "the registry value \"Exitserver Password\" is no password hash; the built-in password holds";
    return std::nullopt;
  }
  return PasswordDigest{text};
}

bool writeExitserverPassword(const Root& root, std::optional<int32_t> password, std::string* error) {
  Registry reg = Registry::forRoot(root);
  RegKey key;
  RegResult r = reg.createKey(kInterpreterKey, key);
  if (r == RegResult::ok) {
    if (password) {
      const PasswordDigest d = makePasswordDigest(*password);
      if (d.hash.empty()) {
        if (error) *error = "the system's password hashing (crypt_r with yescrypt) failed";
        return false;
      }
      r = reg.setString(key, kExitserverPasswordValue, d.hash);
    } else {
      r = reg.deleteValue(key, kExitserverPasswordValue);
      if (r == RegResult::notFound) r = RegResult::ok;
    }
  }
  if (r != RegResult::ok && error) *error = reg.lastError().empty() ? toString(r) : reg.lastError();
  return r == RegResult::ok;
}

}  // namespace platform
