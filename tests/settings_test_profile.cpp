// The game profiles: what each takes, lists and joins, and how it is stored.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "query/query_dialect.h"
#include "query/reply_encode.h"
#include "query/server_query.h"
#include "settings/game_profile.h"
#include "settings/launch_game.h"
#include "settings/settings_store.h"
#include "support/temp_dir.h"
#include "support/udp_fake_server.h"

namespace {

// Builds a reply holding only the fields the profile checks read. A case can leave out appId and
// gameId, which then stay 0 so that neither one matches any profile's app.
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

// ProfileRefusal gives nullopt when the profile takes the server, and otherwise the text shown to
// the user. For example, the 2004 server (protocol 6, app 220) is taken by kHalfLife2Of2004 and
// refused by kDeathmatch with the engine text ending in "6".
TEST(GameProfile, AddCheckAndRefreshFollowTheProfile) {
  const std::string wrongProtocol = "Server is not running the source engine, Protocol: ";
  struct Case {
    const char* label;
    ServerInfo info;
    std::optional<std::string> refusal2004;  // nothing: taken
    std::optional<std::string> refusalDeathmatch;
  };
  // The app 320 cases show kDeathmatch taking a server by app id even under a folder other than
  // hl2mp and with protocol 7, whether the id sits in appId or in the low bits of gameId.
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
  // kDeathmatch lists a protocol-6 server whose game text says nothing of Deathmatch, going by the
  // hl2mp folder, and rejects the hl2 folder with app 220.
  EXPECT_TRUE(ProfileListsServer(GameProfile::kDeathmatch, Info(6, "anything", "hl2mp")));
  EXPECT_FALSE(ProfileListsServer(GameProfile::kDeathmatch, Info(17, "Half-Life 2", "hl2", 220)));
}

// CurrentGameProfile reads the text stored under "GameProfile". Only the exact stored name
// "Half-Life 2: Deathmatch" gives kDeathmatch; a case change, empty text and the other texts tried
// all read as the default.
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

// Same as Info with protocol 48 and goldSrc set; cs16AsI below differs from such a reply only in
// goldSrc being false and in carrying app 10.
ServerInfo GoldSrcInfo(const std::string& game, const std::string& folder, int appId = 0) {
  ServerInfo info = Info(48, game, folder, appId);
  info.goldSrc = true;
  return info;
}

// Each newer profile is checked against all ten replies: a reply must be listed and accepted
// exactly when it is in the case's taken list. This proves that no profile takes another's
// servers.
TEST(GameProfile, TheNewerProfilesTakeTheirOwnServers) {
  const ServerInfo css = Info(17, "Counter-Strike: Source", "cstrike", 240);
  const ServerInfo dods = Info(17, "Day of Defeat: Source", "dod", 300);
  const ServerInfo tf2 = Info(17, "Team Fortress", "tf", 440);
  const ServerInfo gmod = Info(17, "Sandbox", "garrysmod", 4000);
  const ServerInfo l4d2 = Info(17, "L4D2", "left4dead2", 550);
  const ServerInfo halfLife = GoldSrcInfo("Half-Life", "valve");
  const ServerInfo cs16 = GoldSrcInfo("Counter-Strike", "cstrike");
  // A GoldSrc server answering with 'I' and protocol 48 carries the mod's app id.
  const ServerInfo cs16AsI = Info(48, "Counter-Strike", "cstrike", 10);
  // Folders renamed by a server's operator still match by app id, in either field.
  const ServerInfo tf2ByAppId = Info(17, "TF", "custom", 440);
  // The low bits of gameId carry the app id: 0x01000000 | 4000 is 16781216, which kGarrysMod still
  // reads as app 4000.
  const ServerInfo gmodByGameId = Info(17, "GM", "custom", 0, 0x01000000ull | 4000);
  struct Case {
    GameProfile profile;
    const char* name;
    int appId;
    const char* steamFilter;
    std::vector<const ServerInfo*> taken;
  };
  const Case cases[] = {
      {GameProfile::kCounterStrikeSource, "Counter-Strike: Source", 240, "\\appid\\240", {&css}},
      {GameProfile::kDayOfDefeatSource, "Day of Defeat: Source", 300, "\\appid\\300", {&dods}},
      {GameProfile::kTeamFortress2, "Team Fortress 2", 440, "\\appid\\440", {&tf2, &tf2ByAppId}},
      {GameProfile::kGarrysMod, "Garry's Mod", 4000, "\\appid\\4000", {&gmod, &gmodByGameId}},
      {GameProfile::kLeft4Dead2, "Left 4 Dead 2", 550, "\\appid\\550", {&l4d2}},
      {GameProfile::kHalfLife, "Half-Life", 70, "\\appid\\70", {&halfLife}},
      {GameProfile::kCounterStrike16, "Counter-Strike 1.6", 10, "\\appid\\10", {&cs16, &cs16AsI}},
  };
  const ServerInfo* all[] = {&css, &dods, &tf2, &gmod, &l4d2, &halfLife, &cs16, &cs16AsI, &tf2ByAppId, &gmodByGameId};
  const std::string address = "10.1.2.3:27015";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_STREQ(GameProfileName(c.profile), c.name);
    EXPECT_EQ(GameProfileFromText(c.name), c.profile);
    EXPECT_EQ(ProfileAppId(c.profile), c.appId);
    EXPECT_EQ(ProfileSteamFilter(c.profile), c.steamFilter);
    EXPECT_EQ(LaunchArguments("-novid", address.c_str(), ProfileAppId(c.profile)),
              (std::vector<std::string>{"-applaunch", std::to_string(c.appId), "-novid", "+connect", address}));
    for (const ServerInfo* info : all) {
      const bool expected = std::find(c.taken.begin(), c.taken.end(), info) != c.taken.end();
      SCOPED_TRACE(info->game + " in " + info->gameDir);
      EXPECT_EQ(ProfileListsServer(c.profile, *info), expected);
      // For the newer profiles the add check and the list check agree: a reply that is listed is
      // also never refused.
      EXPECT_EQ(!ProfileRefusal(c.profile, *info).has_value(), expected);
    }
  }
  // The boxes name the engine or the game the profile wants.
  EXPECT_EQ(ProfileRefusal(GameProfile::kTeamFortress2, css),
            "Server running invalid game, Game: Counter-Strike: Source Correct Game: Team Fortress 2");
  // An engine mismatch names only the server's protocol, while a game mismatch (above) names both
  // the server's game and the wanted one.
  EXPECT_EQ(ProfileRefusal(GameProfile::kCounterStrikeSource, cs16),
            "Server is not running the source engine, Protocol: 48");
  EXPECT_EQ(ProfileRefusal(GameProfile::kCounterStrike16, css),
            "Server is not running the GoldSrc engine, Protocol: 17");
  EXPECT_EQ(ProfileRefusal(GameProfile::kCounterStrikeSource, Info(6, "Counter-Strike: Source", "cstrike", 240)),
            "Server is not running the source engine, Protocol: 6");
  // The older profiles keep the replies they took.
  EXPECT_FALSE(ProfileListsServer(GameProfile::kDeathmatch, css));
  // Adding the newer profiles leaves the older ones' choices as they were: neither takes a
  // Counter-Strike server.
  EXPECT_FALSE(ProfileListsServer(GameProfile::kHalfLife2Of2004, cs16));
}

// Nine profiles, with the default first. Each name reads back to its own profile, and the inner
// loop finds no two names equal.
TEST(GameProfile, EveryProfileIsListedOnceWithItsOwnName) {
  const auto& all = AllGameProfiles();
  ASSERT_EQ(all.size(), 9u);
  EXPECT_EQ(all.front(), GameProfile::kHalfLife2Of2004);
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(GameProfileFromText(GameProfileName(all[i])), all[i]) << i;
    for (std::size_t j = 0; j < i; ++j) EXPECT_STRNE(GameProfileName(all[i]), GameProfileName(all[j]));
  }
  // Only an exact name is recognised: a reply's game text such as "Team Fortress", or a name in
  // the wrong case, reads as the default.
  EXPECT_EQ(GameProfileFromText("Team Fortress"), GameProfile::kHalfLife2Of2004);
  EXPECT_EQ(GameProfileFromText("counter-strike 1.6"), GameProfile::kHalfLife2Of2004);
}

}  // namespace
