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
  notFound,     // no such key or value
  moreData,     // the caller's buffer is too small; the size tells what is needed
  noMoreItems,  // enumeration index past the last value
  invalid,      // a name or key path that cannot be stored
  damaged,      // the file cannot be parsed (see lastError)
  ioError,      // the file cannot be read or written (see lastError)
};

inline constexpr std::string_view hklm = "HKEY_LOCAL_MACHINE";

struct RegKey {
  std::string path;  // canonical key path; empty when not open
  bool isOpen() const { return !path.empty(); }
};

class Registry {
 public:
  explicit Registry(std::filesystem::path file) : file_(std::move(file)) {}
  static Registry forRoot(const Root& root) { return Registry(registryFile(root)); }

  // `path` is a full key path ("HKEY_LOCAL_MACHINE\Software\..."; HKLM is accepted), or a hive
  // and a subkey (a leading backslash on the subkey is ignored).
  RegResult openKey(std::string_view path, RegKey& out);
  RegResult openKey(std::string_view hive, std::string_view subkey, RegKey& out);
  RegResult createKey(std::string_view path, RegKey& out);
  RegResult createKey(std::string_view hive, std::string_view subkey, RegKey& out);
  void closeKey(RegKey& key) { key.path.clear(); }

  // Query with type and size, as the Windows call: `*size` is the buffer size on entry and
  // the data size on return; a null buffer asks for the size only; a short buffer gives moreData.
  RegResult queryValue(const RegKey& key, std::string_view name, RegType* type, uint8_t* buffer, uint32_t* size);
  RegResult readValue(const RegKey& key, std::string_view name, RegValue& out);

  // Typed reads. A value of another type or size is missing: readDword wants a 4-byte
  // integer of exactly 4 bytes, readString a string (returned without its NUL) that fits
  // maxBytes including the NUL.
  std::optional<uint32_t> readDword(const RegKey& key, std::string_view name);
  std::optional<std::string> readString(const RegKey& key, std::string_view name, size_t maxBytes = 4096);

  RegResult setValue(const RegKey& key, std::string_view name, RegType type, std::span<const uint8_t> data);
  RegResult setDword(const RegKey& key, std::string_view name, uint32_t value);
  RegResult setString(const RegKey& key, std::string_view name, std::string_view text);
  RegResult deleteValue(const RegKey& key, std::string_view name);

  // Value `index` of the key in file order.
  RegResult enumValue(const RegKey& key, uint32_t index, RegValue& out);
  RegResult countValues(const RegKey& key, uint32_t& count);
  // Every change is on disk when its call returns; flush checks the file can be read.
  RegResult flush(const RegKey& key);

  // The whole registry (for display and tests).
  RegResult load(RegistryData& out);
  // Several changes in one locked read-modify-write (installation writes many values).
  RegResult apply(const std::function<void(RegistryData&)>& change);

  const std::string& lastError() const { return error_; }
  const std::filesystem::path& file() const { return file_; }

 private:
  RegResult readLocked(RegistryData& out);
  RegResult modify(const RegKey& key, bool create, const std::function<RegResult(RegKeyData&)>& change);

  std::filesystem::path file_;
  std::string error_;  // what went wrong in the last failed call
};

const char* toString(RegResult r);

}  // namespace platform
