// The game profiles: what each takes, lists and joins, and how it is stored.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "query/query_dialect.h"
#include "query/reply_encode.h"
#include "query/server_query.h"
#include "settings/game_profile.h"
#include "settings/settings_store.h"
#include "support/temp_dir.h"
#include "support/udp_fake_server.h"

namespace {

ServerInfo Info(int protocol, const std::string& game, const std::string& folder, int appId = 0,
                std::uint64_t gameId = 0) {
  ServerInfo info;
  info.protocol = protocol;
  info.game = game;
  info.gameDir = folder;
  info.appId = appId;
  info.gameId = gameId;
  return info;
}

TEST(GameProfile, AddCheckAndRefreshFollowTheProfile) {
  const std::string wrongProtocol = "Server is not running the source engine, Protocol: ";
  struct Case {
    const char* label;
    ServerInfo info;
    std::optional<std::string> refusal2004;  // nothing: taken
    std::optional<std::string> refusalDeathmatch;
  };
  const Case cases[] = {
      {"a 2004 server", Info(6, "Half-Life 2", "hl2mp", 220), std::nullopt,
       wrongProtocol + "6"},
      {"today's Deathmatch server", Info(17, "Half-Life 2 Deathmatch", "hl2mp", 320),
       wrongProtocol + "17", std::nullopt},
      {"protocol 7, app 320 in another folder", Info(7, "HL2DM", "custom", 320), wrongProtocol + "7",
       std::nullopt},
      {"app 320 only in the game id", Info(17, "HL2DM", "custom", 0, 0x01000000ull | 320), wrongProtocol + "17",
       std::nullopt},
      {"protocol 6 with the wrong game", Info(6, "Counter-Strike: Source", "cstrike", 240),
       "Server running invalid game, Game: Counter-Strike: Source Correct Game: Half-Life 2",
       wrongProtocol + "6"},
      {"today's server of another game", Info(17, "Counter-Strike: Source", "cstrike", 240), wrongProtocol + "17",
       "Server running invalid game, Game: Counter-Strike: Source Correct Game: Half-Life 2: Deathmatch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(ProfileRefusal(GameProfile::kHalfLife2Of2004, c.info), c.refusal2004);
    EXPECT_EQ(ProfileRefusal(GameProfile::kDeathmatch, c.info), c.refusalDeathmatch);
  }
  // The refresh test is the game part of the add check.
  EXPECT_TRUE(ProfileListsServer(GameProfile::kHalfLife2Of2004, Info(17, "Half-Life 2", "x")));
  EXPECT_FALSE(ProfileListsServer(GameProfile::kHalfLife2Of2004, Info(6, "Half-Life 2 Deathmatch", "hl2mp", 320)));
  EXPECT_TRUE(ProfileListsServer(GameProfile::kDeathmatch, Info(6, "anything", "hl2mp")));
  EXPECT_FALSE(ProfileListsServer(GameProfile::kDeathmatch, Info(17, "Half-Life 2", "hl2", 220)));
}

TEST(GameProfile, IsStoredAsTextAndAnythingElseReadsAsTheDefault) {
  TempDir config;
  setenv("XDG_CONFIG_HOME", config.Path().c_str(), 1);
  EXPECT_EQ(CurrentGameProfile(), GameProfile::kHalfLife2Of2004);  // no settings file at all
  ASSERT_EQ(WriteGameProfile(GameProfile::kDeathmatch), 0);
  char text[kSettingsTextCapacity] = {};
  ASSERT_GT(ReadStringSetting("GameProfile", text, sizeof text), 0);
  EXPECT_STREQ(text, "Half-Life 2: Deathmatch");
  EXPECT_EQ(CurrentGameProfile(), GameProfile::kDeathmatch);
  for (const char* other : {"", "half-life 2: deathmatch", "Half-Life 2"}) {
    ASSERT_EQ(WriteStringSetting("GameProfile", other), 0);
    EXPECT_EQ(CurrentGameProfile(), GameProfile::kHalfLife2Of2004) << other;
  }
  ASSERT_EQ(WriteGameProfile(GameProfile::kHalfLife2Of2004), 0);
  EXPECT_EQ(CurrentGameProfile(), GameProfile::kHalfLife2Of2004);
  unsetenv("XDG_CONFIG_HOME");
}

TEST(GameProfile, AppIdOfEachProfile) {
  EXPECT_EQ(ProfileAppId(GameProfile::kDeathmatch), 320);
  EXPECT_EQ(ProfileAppId(GameProfile::kHalfLife2Of2004), 220);
}

}  // namespace
