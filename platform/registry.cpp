#include "platform/registry.h"

#include "platform/file_store.h"

namespace platform {

namespace {

constexpr size_t max_registry_bytes = 16u << 20;
constexpr size_t max_value_bytes = 1u << 20;

bool printable_name(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  return true;
}

std::string join_key(std::string_view hive, std::string_view subkey) {
  std::string path(hive);
  path += '\\';
  path += subkey;
  return path;
}

}  // namespace

const char* to_string(RegResult r) {
  switch (r) {
    case RegResult::ok: return "ok";
    case RegResult::not_found: return "not found";
    case RegResult::more_data: return "buffer too small";
    case RegResult::no_more_items: return "no more items";
    case RegResult::invalid: return "invalid name";
    case RegResult::damaged: return "damaged registry file";
    case RegResult::io_error: return "registry file cannot be read or written";
  }
  return "?";
}

RegResult Registry::read_locked(RegistryData& out) {
  std::string text;
  switch (read_file(file_, max_registry_bytes, text, &error_)) {
    case ReadStatus::missing: out.keys.clear(); return RegResult::ok;
    case ReadStatus::ok: break;
    case ReadStatus::too_large: return RegResult::damaged;
    case ReadStatus::error: return RegResult::io_error;
  }
  if (!parse_registry_text(text, file_.string(), out, &error_)) return RegResult::damaged;
  return RegResult::ok;
}

RegResult Registry::load(RegistryData& out) {
  auto lock = FileLock::acquire(file_, false, &error_);
  if (!lock) return RegResult::io_error;
  return read_locked(out);
}

RegResult Registry::apply(const std::function<void(RegistryData&)>& change) {
  auto lock = FileLock::acquire(file_, true, &error_);
  if (!lock) return RegResult::io_error;
  RegistryData data;
  if (RegResult r = read_locked(data); r != RegResult::ok) return r;
  change(data);
  for (const auto& key : data.keys)
    for (const auto& v : key.values)
      if (!printable_name(v.name) || !printable_name(key.path)) {
        error_ = "value name or key cannot be stored: " + key.path;
        return RegResult::invalid;
      }
  if (!replace_file(file_, format_registry_text(data), &error_)) return RegResult::io_error;
  return RegResult::ok;
}

RegResult Registry::open_key(std::string_view path, RegKey& out) {
  out.path.clear();
  std::string canonical = canonical_key_path(path);
  if (canonical.empty()) {
    error_ = "not a registry key path: " + std::string(path);
    return RegResult::invalid;
  }
  RegistryData data;
  if (RegResult r = load(data); r != RegResult::ok) return r;
  if (!data.key_exists(canonical)) {
    error_ = "no key " + canonical;
    return RegResult::not_found;
  }
  // Keep the stored spelling when the key is stored itself.
  const RegKeyData* stored = data.find_key(canonical);
  out.path = stored ? stored->path : canonical;
  return RegResult::ok;
}

RegResult Registry::open_key(std::string_view hive, std::string_view subkey, RegKey& out) {
  return open_key(join_key(hive, subkey), out);
}

RegResult Registry::create_key(std::string_view path, RegKey& out) {
  out.path.clear();
  std::string canonical = canonical_key_path(path);
  if (canonical.empty() || !printable_name(canonical)) {
    error_ = "not a registry key path: " + std::string(path);
    return RegResult::invalid;
  }
  RegKey key{canonical};
  RegResult r = modify(key, true, [](RegKeyData&) { return RegResult::ok; });
  if (r == RegResult::ok) out = key;
  return r;
}

RegResult Registry::create_key(std::string_view hive, std::string_view subkey, RegKey& out) {
  return create_key(join_key(hive, subkey), out);
}

RegResult Registry::modify(const RegKey& key, bool create, const std::function<RegResult(RegKeyData&)>& change) {
  if (!key.is_open()) {
    error_ = "key not open";
    return RegResult::invalid;
  }
  auto lock = FileLock::acquire(file_, true, &error_);
  if (!lock) return RegResult::io_error;
  RegistryData data;
  if (RegResult r = read_locked(data); r != RegResult::ok) return r;
  RegKeyData* stored = data.find_key(key.path);
  if (stored == nullptr) {
    if (!create && !data.key_exists(key.path)) {
      error_ = "no key " + key.path;
      return RegResult::not_found;
    }
    stored = &data.create_key(key.path);
  } else if (create) {
    return RegResult::ok;  // the key is there: nothing to write
  }
  if (RegResult r = change(*stored); r != RegResult::ok) return r;
  if (!replace_file(file_, format_registry_text(data), &error_)) return RegResult::io_error;
  return RegResult::ok;
}

RegResult Registry::read_value(const RegKey& key, std::string_view name, RegValue& out) {
  if (!key.is_open()) {
    error_ = "key not open";
    return RegResult::invalid;
  }
  RegistryData data;
  if (RegResult r = load(data); r != RegResult::ok) return r;
  if (const RegKeyData* stored = data.find_key(key.path)) {
    for (const auto& v : stored->values)
      if (reg_name_equal(v.name, name)) {
        out = v;
        return RegResult::ok;
      }
  } else if (!data.key_exists(key.path)) {
    error_ = "no key " + key.path;
    return RegResult::not_found;
  }
  error_ = "no value \"" + std::string(name) + "\" in " + key.path;
  return RegResult::not_found;
}

RegResult Registry::query_value(const RegKey& key, std::string_view name, RegType* type, uint8_t* buffer,
                                uint32_t* size) {
  RegValue v;
  if (RegResult r = read_value(key, name, v); r != RegResult::ok) return r;
  if (type) *type = v.type;
  if (size == nullptr) return buffer ? RegResult::invalid : RegResult::ok;
  uint32_t capacity = *size;
  *size = static_cast<uint32_t>(v.data.size());
  if (buffer == nullptr) return RegResult::ok;
  if (capacity < v.data.size()) return RegResult::more_data;
  std::copy(v.data.begin(), v.data.end(), buffer);
  return RegResult::ok;
}

std::optional<uint32_t> Registry::read_dword(const RegKey& key, std::string_view name) {
  RegValue v;
  if (read_value(key, name, v) != RegResult::ok) return std::nullopt;
  if (v.type != RegType::dword || v.data.size() != 4) {
    error_ = "value \"" + std::string(name) + "\" in " + key.path + " is not a 4-byte integer";
    return std::nullopt;
  }
  return static_cast<uint32_t>(v.data[0]) | static_cast<uint32_t>(v.data[1]) << 8 |
         static_cast<uint32_t>(v.data[2]) << 16 | static_cast<uint32_t>(v.data[3]) << 24;
}

std::optional<std::string> Registry::read_string(const RegKey& key, std::string_view name, size_t max_bytes) {
  RegValue v;
  if (read_value(key, name, v) != RegResult::ok) return std::nullopt;
  if (v.type != RegType::string || v.data.size() > max_bytes) {
    error_ = "value \"" + std::string(name) + "\" in " + key.path + " is not a string of at most " +
             std::to_string(max_bytes) + " bytes";
    return std::nullopt;
  }
  std::string s(v.data.begin(), v.data.end());
  if (size_t nul = s.find('\0'); nul != std::string::npos) s.resize(nul);
  return s;
}

RegResult Registry::set_value(const RegKey& key, std::string_view name, RegType type, std::span<const uint8_t> data) {
  if (!printable_name(name) || data.size() > max_value_bytes) {
    error_ = "value name or data cannot be stored: \"" + std::string(name) + "\"";
    return RegResult::invalid;
  }
  return modify(key, false, [&](RegKeyData& k) {
    RegValue value{std::string(name), type, std::vector<uint8_t>(data.begin(), data.end())};
    for (auto& v : k.values)
      if (reg_name_equal(v.name, name)) {
        value.name = v.name;  // keep the stored spelling
        v = std::move(value);
        return RegResult::ok;
      }
    k.values.push_back(std::move(value));
    return RegResult::ok;
  });
}

RegResult Registry::set_dword(const RegKey& key, std::string_view name, uint32_t value) {
  const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  return set_value(key, name, RegType::dword, bytes);
}

RegResult Registry::set_string(const RegKey& key, std::string_view name, std::string_view text) {
  std::vector<uint8_t> bytes(text.begin(), text.end());
  bytes.push_back(0);
  return set_value(key, name, RegType::string, bytes);
}

RegResult Registry::delete_value(const RegKey& key, std::string_view name) {
  return modify(key, false, [&](RegKeyData& k) {
    size_t before = k.values.size();
    std::erase_if(k.values, [&](const RegValue& v) { return reg_name_equal(v.name, name); });
    if (k.values.size() == before) {
      error_ = "no value \"" + std::string(name) + "\" in " + k.path;
      return RegResult::not_found;
    }
    return RegResult::ok;
  });
}

RegResult Registry::enum_value(const RegKey& key, uint32_t index, RegValue& out) {
  uint32_t count = 0;
  RegistryData data;
  if (!key.is_open()) return RegResult::invalid;
  if (RegResult r = load(data); r != RegResult::ok) return r;
  const RegKeyData* stored = data.find_key(key.path);
  if (stored == nullptr && !data.key_exists(key.path)) return RegResult::not_found;
  count = stored ? static_cast<uint32_t>(stored->values.size()) : 0;
  if (index >= count) return RegResult::no_more_items;
  out = stored->values[index];
  return RegResult::ok;
}

RegResult Registry::count_values(const RegKey& key, uint32_t& count) {
  count = 0;
  RegistryData data;
  if (!key.is_open()) return RegResult::invalid;
  if (RegResult r = load(data); r != RegResult::ok) return r;
  const RegKeyData* stored = data.find_key(key.path);
  if (stored == nullptr && !data.key_exists(key.path)) return RegResult::not_found;
  count = stored ? static_cast<uint32_t>(stored->values.size()) : 0;
  return RegResult::ok;
}

RegResult Registry::flush(const RegKey& key) {
  if (!key.is_open()) return RegResult::invalid;
  RegistryData data;
  return load(data);
}

}  // namespace platform
