/*
 * Gives a Windows-like registry API over one REGEDIT4 file. Every call reads and parses the whole
 * file under a file lock, and every change rewrites the whole file with replaceFile before that
 * lock is released, so a read, change and write happen as one step. A RegKey holds only a path:
 * opening checks that the key exists then, but each later call looks it up again and can get
 * notFound if the file changed. A missing file reads as an empty registry, and nothing is written
 * when a change returns an error or, in apply, a name cannot be stored.
 */
#include "platform/registry.h"

#include "platform/file_store.h"

namespace platform {

namespace {

// A file beyond kMaxRegistryBytes reads as damaged, not as an I/O error; setValue caps each
// value's data at kMaxValueBytes.
constexpr size_t kMaxRegistryBytes = 16u << 20;
constexpr size_t kMaxValueBytes = 1u << 20;

// Rejects control characters and DEL: a newline in a name or path would split its line in the text
// file. Bytes from 0x80 up pass.
bool printableName(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  return true;
}

// Joins without canonicalising; openKey and createKey do that afterwards.
std::string joinKey(std::string_view hive, std::string_view subkey) {
  std::string path(hive);
  path += '\\';
  path += subkey;
  return path;
}

}  // namespace

const char* toString(RegResult r) {
  switch (r) {
    case RegResult::ok: return "ok";
    case RegResult::notFound: return "not found";
    case RegResult::moreData: return "buffer too small";
    case RegResult::noMoreItems: return "no more items";
    case RegResult::invalid: return "invalid name";
    case RegResult::damaged: return "damaged registry file";
    case RegResult::ioError: return "registry file cannot be read or written";
  }
  return "?";
}

// The caller must hold the lock. A missing file is an empty registry, so the first write creates
// it; error_ says why a file is damaged.
RegResult Registry::readLocked(RegistryData& out) {
  std::string text;
  switch (readFile(file_, kMaxRegistryBytes, text, &error_)) {
    case ReadStatus::missing: out.keys.clear(); return RegResult::ok;
    case ReadStatus::ok: break;
    case ReadStatus::tooLarge: return RegResult::damaged;
    case ReadStatus::error: return RegResult::ioError;
  }
  if (!parseRegistryText(text, file_.string(), out, &error_)) return RegResult::damaged;
  return RegResult::ok;
}

// The lock is released on return, so the data is a snapshot that a later modify may already find
// changed.
RegResult Registry::load(RegistryData& out) {
  auto lock = FileLock::acquire(file_, false, &error_);
  if (!lock) return RegResult::ioError;
  return readLocked(out);
}

// change sees a missing file as empty data. Each value's name and its key's path are checked
// before the write, and one bad entry rejects the whole change with the file left as it was.
RegResult Registry::apply(const std::function<void(RegistryData&)>& change) {
  auto lock = FileLock::acquire(file_, true, &error_);
  if (!lock) return RegResult::ioError;
  RegistryData data;
  if (RegResult r = readLocked(data); r != RegResult::ok) return r;
  change(data);
  for (const auto& key : data.keys)
    for (const auto& v : key.values)
      if (!printableName(v.name) || !printableName(key.path)) {
        error_ = "value name or key cannot be stored: " + key.path;
        return RegResult::invalid;
      }
  if (!replaceFile(file_, formatRegistryText(data), &error_)) return RegResult::ioError;
  return RegResult::ok;
}

// Gives notFound unless the key is stored, lies above a stored key or is a bare hive; out.path is
// cleared first so a failure leaves out with no path.
RegResult Registry::openKey(std::string_view path, RegKey& out) {
  out.path.clear();
  std::string canonical = canonicalKeyPath(path);
  if (canonical.empty()) {
    error_ = "not a registry key path: " + std::string(path);
    return RegResult::invalid;
  }
  RegistryData data;
  if (RegResult r = load(data); r != RegResult::ok) return r;
  if (!data.keyExists(canonical)) {
    error_ = "no key " + canonical;
    return RegResult::notFound;
  }
  // Keep the stored spelling when the key is stored itself.
  const RegKeyData* stored = data.findKey(canonical);
  out.path = stored ? stored->path : canonical;
  return RegResult::ok;
}

RegResult Registry::openKey(std::string_view hive, std::string_view subkey, RegKey& out) {
  return openKey(joinKey(hive, subkey), out);
}

RegResult Registry::createKey(std::string_view path, RegKey& out) {
  out.path.clear();
  std::string canonical = canonicalKeyPath(path);
  if (canonical.empty() || !printableName(canonical)) {
    error_ = "not a registry key path: " + std::string(path);
    return RegResult::invalid;
  }
  RegKey key{canonical};
  // The no-op change suffices: modify stores the key and its missing parents and writes, or
  // returns ok without writing when the key is already stored. out keeps the canonical spelling;
  // lookups ignore case, so it still finds a key stored in another case.
  RegResult r = modify(key, true, [](RegKeyData&) { return RegResult::ok; });
  if (r == RegResult::ok) out = key;
  return r;
}

RegResult Registry::createKey(std::string_view hive, std::string_view subkey, RegKey& out) {
  return createKey(joinKey(hive, subkey), out);
}

// With create false the key must exist, stored or implied; an implied key is stored before change
// runs, so writing a value to a bare parent gives it its own entry.
RegResult Registry::modify(const RegKey& key, bool create, const std::function<RegResult(RegKeyData&)>& change) {
  if (!key.isOpen()) {
    error_ = "key not open";
    return RegResult::invalid;
  }
  auto lock = FileLock::acquire(file_, true, &error_);
  if (!lock) return RegResult::ioError;
  RegistryData data;
  if (RegResult r = readLocked(data); r != RegResult::ok) return r;
  RegKeyData* stored = data.findKey(key.path);
  if (stored == nullptr) {
    if (!create && !data.keyExists(key.path)) {
      error_ = "no key " + key.path;
      return RegResult::notFound;
    }
    stored = &data.createKey(key.path);
  } else if (create) {
    return RegResult::ok;  // the key is there: nothing to write
  }
  if (RegResult r = change(*stored); r != RegResult::ok) return r;
  if (!replaceFile(file_, formatRegistryText(data), &error_)) return RegResult::ioError;
  return RegResult::ok;
}

// A missing key and a missing value both give notFound; error_ tells them apart. A key that exists
// only as a parent has no values.
RegResult Registry::readValue(const RegKey& key, std::string_view name, RegValue& out) {
  if (!key.isOpen()) {
    error_ = "key not open";
    return RegResult::invalid;
  }
  RegistryData data;
  if (RegResult r = load(data); r != RegResult::ok) return r;
  if (const RegKeyData* stored = data.findKey(key.path)) {
    for (const auto& v : stored->values)
      if (regNameEqual(v.name, name)) {
        out = v;
        return RegResult::ok;
      }
  } else if (!data.keyExists(key.path)) {
    error_ = "no key " + key.path;
    return RegResult::notFound;
  }
  error_ = "no value \"" + std::string(name) + "\" in " + key.path;
  return RegResult::notFound;
}

RegResult Registry::queryValue(const RegKey& key, std::string_view name, RegType* type, uint8_t* buffer,
                               uint32_t* size) {
  RegValue v;
  if (RegResult r = readValue(key, name, v); r != RegResult::ok) return r;
  if (type) *type = v.type;
  // *size goes in as the buffer's capacity and comes back as the data's length. A buffer without
  // size is invalid; neither asks for the type alone. E.g. a dword with *size 2 gives moreData and
  // *size 4, buffer untouched.
  if (size == nullptr) return buffer ? RegResult::invalid : RegResult::ok;
  uint32_t capacity = *size;
  *size = static_cast<uint32_t>(v.data.size());
  if (buffer == nullptr) return RegResult::ok;
  if (capacity < v.data.size()) return RegResult::moreData;
  std::copy(v.data.begin(), v.data.end(), buffer);
  return RegResult::ok;
}

std::optional<uint32_t> Registry::readDword(const RegKey& key, std::string_view name) {
  RegValue v;
  if (readValue(key, name, v) != RegResult::ok) return std::nullopt;
  if (v.type != RegType::dword || v.data.size() != 4) {
    error_ = "value \"" + std::string(name) + "\" in " + key.path + " is not a 4-byte integer";
    return std::nullopt;
  }
  // Little-endian, the byte order setDword and the dword: text form use.
  return static_cast<uint32_t>(v.data[0]) | static_cast<uint32_t>(v.data[1]) << 8 |
         static_cast<uint32_t>(v.data[2]) << 16 | static_cast<uint32_t>(v.data[3]) << 24;
}

std::optional<std::string> Registry::readString(const RegKey& key, std::string_view name, size_t maxBytes) {
  RegValue v;
  if (readValue(key, name, v) != RegResult::ok) return std::nullopt;
  // maxBytes counts the stored NUL: "abc" is 4 bytes, so maxBytes 3 rejects it. The result stops
  // at the first NUL.
  if (v.type != RegType::string || v.data.size() > maxBytes) {
    error_ = "value \"" + std::string(name) + "\" in " + key.path + " is not a string of at most " +
             std::to_string(maxBytes) + " bytes";
    return std::nullopt;
  }
  std::string s(v.data.begin(), v.data.end());
  if (size_t nul = s.find('\0'); nul != std::string::npos) s.resize(nul);
  return s;
}

RegResult Registry::setValue(const RegKey& key, std::string_view name, RegType type, std::span<const uint8_t> data) {
  // Checked before modify takes the lock, so a rejected value never touches the file.
  if (!printableName(name) || data.size() > kMaxValueBytes) {
    error_ = "value name or data cannot be stored: \"" + std::string(name) + "\"";
    return RegResult::invalid;
  }
  return modify(key, false, [&](RegKeyData& k) {
    RegValue value{std::string(name), type, std::vector<uint8_t>(data.begin(), data.end())};
    for (auto& v : k.values)
      if (regNameEqual(v.name, name)) {
        value.name = v.name;  // keep the stored spelling
        v = std::move(value);
        return RegResult::ok;
      }
    // A new name goes after the key's other values, so enumValue gives it the last index.
    k.values.push_back(std::move(value));
    return RegResult::ok;
  });
}

RegResult Registry::setDword(const RegKey& key, std::string_view name, uint32_t value) {
  const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  return setValue(key, name, RegType::dword, bytes);
}

RegResult Registry::setString(const RegKey& key, std::string_view name, std::string_view text) {
  // The terminating NUL is added here, matching what the text format stores for quoted strings.
  std::vector<uint8_t> bytes(text.begin(), text.end());
  bytes.push_back(0);
  return setValue(key, name, RegType::string, bytes);
}

RegResult Registry::deleteValue(const RegKey& key, std::string_view name) {
  return modify(key, false, [&](RegKeyData& k) {
    size_t before = k.values.size();
    std::erase_if(k.values, [&](const RegValue& v) { return regNameEqual(v.name, name); });
    // Returning notFound means modify writes nothing.
    if (k.values.size() == before) {
      error_ = "no value \"" + std::string(name) + "\" in " + k.path;
      return RegResult::notFound;
    }
    return RegResult::ok;
  });
}

// index follows the stored value order; each call reloads the file, so indices shift if another
// writer changes the key between calls. A key that exists only as a parent gives noMoreItems.
RegResult Registry::enumValue(const RegKey& key, uint32_t index, RegValue& out) {
  uint32_t count = 0;
  RegistryData data;
  if (!key.isOpen()) return RegResult::invalid;
  if (RegResult r = load(data); r != RegResult::ok) return r;
  const RegKeyData* stored = data.findKey(key.path);
  if (stored == nullptr && !data.keyExists(key.path)) return RegResult::notFound;
  count = stored ? static_cast<uint32_t>(stored->values.size()) : 0;
  if (index >= count) return RegResult::noMoreItems;
  out = stored->values[index];
  return RegResult::ok;
}

RegResult Registry::countValues(const RegKey& key, uint32_t& count) {
  // count stays 0 on every failure.
  count = 0;
  RegistryData data;
  if (!key.isOpen()) return RegResult::invalid;
  if (RegResult r = load(data); r != RegResult::ok) return r;
  const RegKeyData* stored = data.findKey(key.path);
  if (stored == nullptr && !data.keyExists(key.path)) return RegResult::notFound;
  count = stored ? static_cast<uint32_t>(stored->values.size()) : 0;
  return RegResult::ok;
}

// Writes nothing: each change is already written when it returns, so this only checks that the
// file still reads and parses.
RegResult Registry::flush(const RegKey& key) {
  if (!key.isOpen()) return RegResult::invalid;
  RegistryData data;
  return load(data);
}

}  // namespace platform
