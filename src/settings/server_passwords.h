// Passwords the user chose to remember, one per server, kept in the settings
// file as the value "ServerPasswords": a REG_MULTI_SZ of pairs, the server's
// "ADDRESS:PORT" and its password. Every write leaves the file readable by
// its owner alone. Passwords are never logged. No wx.
#pragma once

#include <optional>
#include <string>

#include "settings/settings_store.h"

inline constexpr const char* kServerPasswordsValue = "ServerPasswords";

// The password remembered for the server at key ("ADDRESS:PORT"), if any.
std::optional<std::string> RememberedPassword(const SettingsStore& store, const std::string& key);
// Remembers (or replaces) the server's password: 0, or -1 when it cannot be stored.
int RememberPassword(const SettingsStore& store, const std::string& key, const std::string& password);
// Forgets it: 0 (also when none was remembered), or -1 when the file cannot be written.
int ForgetPassword(const SettingsStore& store, const std::string& key);
