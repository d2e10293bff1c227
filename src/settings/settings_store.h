// The user's settings: named values under HKEY_CURRENT_USER\SOFTWARE\Tarnwick,
// kept in a registry export file (registry.reg) in a per-user folder.
//
// Every operation opens the file by itself; nothing is cached. Reads never
// write. Writes replace the file atomically under a lock, re-reading it inside
// the lock, so concurrent writers (threads or processes) lose nothing. A file
// that cannot be parsed is moved aside with one line on standard error, never
// overwritten.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "settings/reg_file.h"

inline constexpr const char* kSettingsKeyPath = "HKEY_CURRENT_USER\\SOFTWARE\\Tarnwick";
inline constexpr const char* kSettingsFileName = "registry.reg";
inline constexpr std::size_t kSettingsTextCapacity = 1024;

class SettingsStore {
 public:
  explicit SettingsStore(std::string folder);

  const std::string& Folder() const { return folder_; }
  std::string FilePath() const;

  // The text of a value (its registry type is not checked), copied without a
  // terminating zero: the number of characters; 0 for an empty text (buffer
  // untouched); -1 when the key or value is missing, the data is longer than
  // 1024 bytes, or the text does not fit in capacity - 1 characters (then the
  // first capacity - 1 are in the buffer).
  int ReadString(const char* name, char* buffer, std::size_t capacity) const;
  // 1 to 4 bytes of any type as a little-endian number; 0 otherwise.
  std::int32_t ReadDword(const char* name) const;
  // The same number, or nothing where ReadDword gives 0 for want of one.
  std::optional<std::int32_t> FindDword(const char* name) const;
  // Stores REG_SZ (text and zero), creating the key: 0, or -1 on failure.
  int WriteString(const char* name, const char* text) const;
  // Stores REG_DWORD; fails with -1 and creates nothing when there is no key.
  int WriteDword(const char* name, std::int32_t value) const;

  // Any type and bytes, for tools and tests of odd hand-edited values.
  std::optional<settings::RegValue> ReadValue(const std::string& name) const;
  int WriteValue(const std::string& name, const settings::RegValue& value, bool createKey) const;
  // Read-modify-write of one value under the writers' lock: change sees the
  // value as stored now (nothing when it is missing) and gives the value to
  // store, or nothing to leave the file as it is. 0, or -1 on failure.
  using ValueChange =
      std::function<std::optional<settings::RegValue>(const std::optional<settings::RegValue>&)>;
  // kOwnerOnly: the file as written is readable by its owner alone, whatever
  // it was before (it is about to hold a secret).
  enum class FileAccess { kAsStored, kOwnerOnly };
  int UpdateValue(const std::string& name, const ValueChange& change, bool createKey,
                  FileAccess access = FileAccess::kAsStored) const;

 private:
  std::string folder_;
};

// $XDG_CONFIG_HOME/tarnwick, else ~/.config/tarnwick; "" when there is no home.
std::string DefaultSettingsFolder();

// The same operations on the default store, its folder looked up at each call.
int ReadStringSetting(const char* name, char* buffer, std::size_t capacity);
std::int32_t ReadDwordSetting(const char* name);
std::optional<std::int32_t> FindDwordSetting(const char* name);
int WriteStringSetting(const char* name, const char* text);
int WriteDwordSetting(const char* name, std::int32_t value);

// Fills a 1024-byte buffer, cleared beforehand, with the launcher found where
// Linux players have Steam (see settings::FindLauncher). Leaves the buffer
// untouched when none is found.
void ReadSteamExePath(char* buffer);
