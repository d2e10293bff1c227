// The list source and the Steam master's settings, read from a real
// settings file with their defaults and bounds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "settings/reg_file.h"
#include "settings/settings_store.h"
#include "settings/steam_settings.h"
#include "support/temp_dir.h"

namespace {

using settings::RegValue;

// Runs read against a settings file that holds only `value` under `name`
// (nothing at all when value is empty).
template <typename Read>
auto ReadWith(const char* name, const std::optional<RegValue>& value, Read read) {
  TempDir dir;
  const char* before = std::getenv("XDG_CONFIG_HOME");
  const std::string kept = before != nullptr ? before : "";
  setenv("XDG_CONFIG_HOME", dir.Path().c_str(), 1);
  SettingsStore store(DefaultSettingsFolder());
  if (value) {
    EXPECT_EQ(store.WriteValue(name, *value, true), 0);
  }
  auto result = read();
  if (before != nullptr) {
    setenv("XDG_CONFIG_HOME", kept.c_str(), 1);
  } else {
    unsetenv("XDG_CONFIG_HOME");
  }
  return result;
}

TEST(SteamSettings, ListSource) {
  EXPECT_EQ(ReadWith("ListSource", std::nullopt, ReadListSource), ListSource::kTarnwickMaster);
  EXPECT_EQ(ReadWith("ListSource", RegValue::String("Steam master"), ReadListSource), ListSource::kSteamMaster);
  EXPECT_EQ(ReadWith("ListSource", RegValue::String("Tarnwick master"), ReadListSource), ListSource::kTarnwickMaster);
  for (const char* other : {"steam master", "Steam master ", "", "Steam"}) {
    EXPECT_EQ(ReadWith("ListSource", RegValue::String(other), ReadListSource), ListSource::kTarnwickMaster) << other;
  }
}

TEST(SteamSettings, MasterAndFilterTexts) {
  EXPECT_EQ(ReadWith("SteamMaster", std::nullopt, ReadSteamMaster), "hl2master.steampowered.com:27011");
  EXPECT_EQ(ReadWith("SteamMaster", RegValue::String(""), ReadSteamMaster), "hl2master.steampowered.com:27011");
  EXPECT_EQ(ReadWith("SteamMaster", RegValue::String("127.0.0.1:27999"), ReadSteamMaster), "127.0.0.1:27999");
  const std::string tooLong(1500, 'a');
  EXPECT_EQ(ReadWith("SteamMaster", RegValue::String(tooLong), ReadSteamMaster), "hl2master.steampowered.com:27011");

  // Missing, it is the game profile's filter.
  EXPECT_EQ(ReadWith("SteamFilter", std::nullopt, ReadSteamFilter), "\\appid\\220");
  EXPECT_EQ(SteamFilterFromText(std::nullopt, GameProfile::kHalfLife2Of2004), "\\appid\\220");
  EXPECT_EQ(SteamFilterFromText(std::nullopt, GameProfile::kDeathmatch), "\\gamedir\\hl2mp");
  EXPECT_EQ(SteamFilterFromText(std::string("\\map\\x"), GameProfile::kDeathmatch), "\\map\\x");
  EXPECT_EQ(ReadWith("SteamFilter", RegValue::String("\\gamedir\\hl2mp\\empty\\1"), ReadSteamFilter),
            "\\gamedir\\hl2mp\\empty\\1");
  // An empty filter is the user's choice: every server.
  EXPECT_EQ(ReadWith("SteamFilter", RegValue::String(""), ReadSteamFilter), "");
  // A filter the store cannot hold whole is not used cut short: the game's own goes.
  EXPECT_EQ(ReadWith("SteamFilter", RegValue::String("\\map\\" + tooLong), ReadSteamFilter), "\\appid\\220");
}

TEST(SteamSettings, RegionAndRequestLimitNumbers) {
  struct Case {
    const char* what;
    std::optional<RegValue> stored;
    int region;
    int perMinute;
  };
  const std::vector<Case> cases = {
      {"missing", std::nullopt, 255, 30},
      {"0", RegValue::Dword(0), 0, 30},
      {"7", RegValue::Dword(7), 7, 7},
      {"255", RegValue::Dword(255), 255, 255},
      {"256", RegValue::Dword(256), 255, 256},
      {"6000", RegValue::Dword(6000), 255, 6000},
      {"6001", RegValue::Dword(6001), 255, 6000},
      {"-1", RegValue::Dword(0xFFFFFFFFu), 255, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ReadWith("SteamRegion", c.stored, ReadSteamRegion), c.region);
    EXPECT_EQ(ReadWith("SteamRequestsPerMinute", c.stored, ReadSteamRequestsPerMinute), c.perMinute);
  }
}

}  // namespace
