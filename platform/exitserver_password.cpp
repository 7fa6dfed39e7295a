/*
 * Hashes, stores, checks and reads the exitserver password, which is kept as a yescrypt hash in a
 * string value of the interpreter's registry key. A random password's clear text is also written
 * to a mode 0600 file under the root. makeRandomExitserverPassword writes that file first and the
 * hash second. readMadeExitserverPassword gives back the file's number only while the stored hash
 * still matches it. writeExitserverPassword deletes the file after storing, so a hand-set password
 * always forgets the random one.
 */
#include "platform/exitserver_password.h"

#include <crypt.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "platform/file_store.h"
#include "platform/provision.h"
#include "platform/registry.h"

namespace platform {

namespace {

// crypt_r of the password's text with the setting (a fresh salt, or the
// stored hash, which holds its own); empty on failure.
std::string hashWith(int32_t password, const char* setting) {
  const auto data = std::make_unique<crypt_data>();  // 32 kB: not on the stack
  // The decimal text is what gets hashed, so a password of -5 hashes the string "-5".
  const std::string text = std::to_string(password);
  // Given a stored hash as the setting, crypt_r reuses its salt and cost, so the same password
  // reproduces the identical string; this is what passwordMatches compares.
  const char* out = crypt_r(text.c_str(), setting, data.get());
  // Failures give null or a string starting with '*'.
  if (!out || out[0] != '$') return {};
  return out;
}

// A stored string counts as a hash only if it starts with '$', is longer than 3 characters and is
// shorter than the largest output crypt can produce.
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
  // Hashes of different lengths cannot match, so a length mismatch returns before the byte
  // comparison.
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
  // A value of any type other than string is treated like a malformed hash: it is reported and
  // taken as absent.
  if (v.type != RegType::string || !looksLikeHash(text)) {
    if (error) *error = "the registry value \"Exitserver Password\" is no password hash; the built-in password holds";
    return std::nullopt;
  }
  return PasswordDigest{text};
}

namespace {

std::filesystem::path madePasswordFile(const Root& root) { return root.dir / "exitserver-password"; }

// Creates the key if needed, then either sets the hash or deletes the value. A value that is
// already gone counts as deleted, so clearing twice succeeds.
bool storePassword(const Root& root, std::optional<int32_t> password, std::string* error) {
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
  // The registry's own error text is preferred; the result code's name is used only when that text
  // is empty.
  if (r != RegResult::ok && error) *error = reg.lastError().empty() ? toString(r) : reg.lastError();
  return r == RegResult::ok;
}

}  // namespace

bool writeExitserverPassword(const Root& root, std::optional<int32_t> password, std::string* error) {
  if (!storePassword(root, password, error)) return false;
  std::error_code ec;
  // The error code swallows any failure, including a missing file, so the result depends only on
  // the registry update.
  std::filesystem::remove(madePasswordFile(root), ec);
  return true;
}

bool makeRandomExitserverPassword(const Root& root, std::string* error) {
  uint32_t random = 0;
  // With flags 0, getrandom waits until the system pool is ready; a short read is treated as a
  // failure.
  if (::getrandom(&random, sizeof random, 0) != sizeof random) {
    if (error) *error = std::string("no random password: ") + std::strerror(errno);
    return false;
  }
  // Masking keeps the value positive and OR 1 makes it odd, so it is never 0; for example, random
  // 0x80000000 becomes 1.
  const int32_t password = int32_t(random & 0x7fffffffu) | 1;  // any value but the built-in 0
  const std::filesystem::path file = madePasswordFile(root);
  // O_NOFOLLOW refuses a symbolic link at the path. The 0600 mode applies only when the file is
  // created, which is why fchmod follows for a file that already exists.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  const std::string text = std::to_string(password) + "\n";
  // The && chain stops at the first failing step, so errno still holds that step's error for the
  // message below.
  const bool written = fd >= 0 && ::fchmod(fd, 0600) == 0 &&
                       ::write(fd, text.data(), text.size()) == ssize_t(text.size()) && ::fsync(fd) == 0;
  if (fd >= 0) ::close(fd);
  if (!written) {
    if (error) *error = "cannot write " + file.string() + ": " + std::strerror(errno);
    return false;
  }
  // The file is written before the registry. If storing the hash fails, the file stays, but
  // readMadeExitserverPassword will not return its number unless the hash matches.
  return storePassword(root, password, error);
}

std::optional<int32_t> readMadeExitserverPassword(const Root& root) {
  std::string text;
  // Anything longer than 32 bytes counts as too large and gives nullopt.
  if (readFile(madePasswordFile(root), 32, text, nullptr) != ReadStatus::ok) return std::nullopt;
  char* end = nullptr;
  // strtol stops at the trailing newline. A file with no digits leaves end at the start of the
  // text and is rejected.
  const long value = std::strtol(text.c_str(), &end, 10);
  // Rejects 0, negative numbers and values that do not fit in int32_t (possible where long is
  // 64-bit).
  if (end == text.c_str() || value <= 0 || value > INT32_MAX) return std::nullopt;
  // Only while the registry still holds that password (it may have been changed by hand).
  const std::optional<PasswordDigest> stored = readExitserverPassword(root);
  if (!stored || !passwordMatches(*stored, int32_t(value))) return std::nullopt;
  return int32_t(value);
}

}  // namespace platform
