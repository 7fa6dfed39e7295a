// The registry stand-in: ROOT/system.reg in REGEDIT4 text, with the key and value operations
// the programs use. Every change is read-modify-write under an exclusive lock and leaves a
// complete file, so two programs can write at once and a crash loses at most the change in
// progress. A damaged file is reported ("system.reg line 7: ...") and never overwritten.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/reg_text.h"
#include "platform/root.h"

namespace platform {

enum class RegResult {
  ok,
  not_found,      // no such key or value
  more_data,      // the caller's buffer is too small; the size tells what is needed
  no_more_items,  // enumeration index past the last value
  invalid,        // a name or key path that cannot be stored
  damaged,        // the file cannot be parsed (see last_error)
  io_error,       // the file cannot be read or written (see last_error)
};

inline constexpr std::string_view hklm = "HKEY_LOCAL_MACHINE";

struct RegKey {
  std::string path;  // canonical key path; empty when not open
  bool is_open() const { return !path.empty(); }
};

class Registry {
 public:
  explicit Registry(std::filesystem::path file) : file_(std::move(file)) {}
  static Registry for_root(const Root& root) { return Registry(registry_file(root)); }

  // `path` is a full key path ("HKEY_LOCAL_MACHINE\Software\..."; HKLM is accepted), or a hive
  // and a subkey (a leading backslash on the subkey is ignored).
  RegResult open_key(std::string_view path, RegKey& out);
  RegResult open_key(std::string_view hive, std::string_view subkey, RegKey& out);
  RegResult create_key(std::string_view path, RegKey& out);
  RegResult create_key(std::string_view hive, std::string_view subkey, RegKey& out);
  void close_key(RegKey& key) { key.path.clear(); }

  // Query with type and size, as the Windows call: `*size` is the buffer size on entry and
  // the data size on return; a null buffer asks for the size only; a short buffer gives more_data.
  RegResult query_value(const RegKey& key, std::string_view name, RegType* type, uint8_t* buffer, uint32_t* size);
  RegResult read_value(const RegKey& key, std::string_view name, RegValue& out);

  // Typed reads. A value of another type or size is missing: read_dword wants a 4-byte
  // integer of exactly 4 bytes, read_string a string (returned without its NUL) that fits
  // max_bytes including the NUL.
  std::optional<uint32_t> read_dword(const RegKey& key, std::string_view name);
  std::optional<std::string> read_string(const RegKey& key, std::string_view name, size_t max_bytes = 4096);

  RegResult set_value(const RegKey& key, std::string_view name, RegType type, std::span<const uint8_t> data);
  RegResult set_dword(const RegKey& key, std::string_view name, uint32_t value);
  RegResult set_string(const RegKey& key, std::string_view name, std::string_view text);
  RegResult delete_value(const RegKey& key, std::string_view name);

  // Value `index` of the key in file order.
  RegResult enum_value(const RegKey& key, uint32_t index, RegValue& out);
  RegResult count_values(const RegKey& key, uint32_t& count);
  // Every change is on disk when its call returns; flush checks the file can be read.
  RegResult flush(const RegKey& key);

  // The whole registry (for display and tests).
  RegResult load(RegistryData& out);
  // Several changes in one locked read-modify-write (installation writes many values).
  RegResult apply(const std::function<void(RegistryData&)>& change);

  const std::string& last_error() const { return error_; }
  const std::filesystem::path& file() const { return file_; }

 private:
  RegResult read_locked(RegistryData& out);
  RegResult modify(const RegKey& key, bool create, const std::function<RegResult(RegKeyData&)>& change);

  std::filesystem::path file_;
  std::string error_;  // what went wrong in the last failed call
};

const char* to_string(RegResult r);

}  // namespace platform
