// The servers the user joined, newest first: each Join records the server,
// the name it had and the time. Kept in the settings file as the value
// "History", a REG_MULTI_SZ of triples: "ADDRESS:PORT", the name, and the
// time in seconds since 1970. No wx.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "settings/settings_store.h"

inline constexpr const char* kHistoryValue = "History";
// Most joins kept; the oldest go first.
inline constexpr std::size_t kHistoryLimit = 100;

struct JoinRecord {
  std::string address;  // dotted IPv4
  int port = 0;         // the query port: the server's row
  std::string name;
  std::time_t joined = 0;

  std::string Key() const { return address + ":" + std::to_string(port); }
  bool operator==(const JoinRecord& other) const {
    return address == other.address && port == other.port && name == other.name && joined == other.joined;
  }
};

// The stored history, newest first. Triples that name no dotted address and
// port from 1 to 65535, or repeat a server, are skipped; a time that is not
// a number reads as 0.
std::vector<JoinRecord> ReadJoinHistory(const SettingsStore& store);
// Puts the join first (a server joined before moves up), keeping at most
// kHistoryLimit. Re-read under the store's lock, so another window's joins
// stay. 0, or -1 when it cannot be stored.
int RecordJoin(const SettingsStore& store, const JoinRecord& join);
