#include "settings/game_profile.h"

#include <arpa/inet.h>

#include <cstdlib>

#include "query/query_dialect.h"
#include "query/udp_exchange.h"
#include "settings/settings_store.h"
#include "util/ui_text.h"

namespace {

// Which servers' replies a profile takes, by the engine they show.
enum class Engine {
  k2004,    // protocol 6
  kToday,   // protocol 7 on, whatever the reply's form
  kSource,  // protocol 7 on, not a GoldSrc reply
  kGoldSrc, // an 'm' reply or protocol 48
};

struct ProfileRow {
  GameProfile profile;
  const char* name;       // shown and stored
  int appId;              // what Join launches
  const char* folder;     // the game folder its servers report; empty: by description
  const char* description;  // the default profile's game text, else null
  const char* steamFilter;
  Engine engine;
};

// One row per profile, in the order the options window lists them.
constexpr ProfileRow kProfiles[] = {
    // Its servers are known by their description, which the Steam master
    // cannot filter on; its app leaves out the other games' servers.
    {GameProfile::kHalfLife2Of2004, "Half-Life 2 (2004 servers)", 220, "", "Half-Life 2", "\\appid\\220",
     Engine::k2004},
    {GameProfile::kDeathmatch, "Half-Life 2: Deathmatch", 320, "hl2mp", nullptr, "\\gamedir\\hl2mp",
     Engine::kToday},
    {GameProfile::kCounterStrikeSource, "Counter-Strike: Source", 240, "cstrike", nullptr, "\\appid\\240",
     Engine::kSource},
    {GameProfile::kDayOfDefeatSource, "Day of Defeat: Source", 300, "dod", nullptr, "\\appid\\300",
     Engine::kSource},
    {GameProfile::kTeamFortress2, "Team Fortress 2", 440, "tf", nullptr, "\\appid\\440", Engine::kSource},
    {GameProfile::kGarrysMod, "Garry's Mod", 4000, "garrysmod", nullptr, "\\appid\\4000", Engine::kSource},
    {GameProfile::kLeft4Dead2, "Left 4 Dead 2", 550, "left4dead2", nullptr, "\\appid\\550", Engine::kSource},
    {GameProfile::kHalfLife, "Half-Life", 70, "valve", nullptr, "\\appid\\70", Engine::kGoldSrc},
    {GameProfile::kCounterStrike16, "Counter-Strike 1.6", 10, "cstrike", nullptr, "\\appid\\10",
     Engine::kGoldSrc},
};

constexpr int kSourceProtocol = 6;
constexpr int kFirstTodaysProtocol = 7;

const ProfileRow& RowOf(GameProfile profile) {
  for (const ProfileRow& row : kProfiles) {
    if (row.profile == profile) return row;
  }
  return kProfiles[0];
}

bool IsGoldSrcReply(const ServerInfo& info) { return info.goldSrc || info.protocol == kGoldSrcProtocol; }

bool EngineTaken(Engine engine, const ServerInfo& info) {
  switch (engine) {
    case Engine::k2004: return info.protocol == kSourceProtocol;
    case Engine::kToday: return info.protocol >= kFirstTodaysProtocol;
    case Engine::kSource: return info.protocol >= kFirstTodaysProtocol && !IsGoldSrcReply(info);
    case Engine::kGoldSrc: return IsGoldSrcReply(info);
  }
  return false;
}

// Whether the reply is of the row's game, apart from its protocol; the two
// older profiles never looked at the engine here, the newer ones must, since
// CS 1.6 and CS: Source share their folder.
bool SameGame(const ProfileRow& row, const ServerInfo& info) {
  if (row.description != nullptr) return info.game == row.description;
  switch (row.engine) {
    case Engine::kSource:
      if (IsGoldSrcReply(info)) return false;
      break;
    case Engine::kGoldSrc:
      // GoldSrc replies carry no app id, or a mod's: the folder decides.
      return IsGoldSrcReply(info) && info.gameDir == row.folder;
    default:
      break;
  }
  // The game id's low 24 bits are the app id when the two-byte field is cut.
  const auto appId = static_cast<std::uint64_t>(row.appId);
  return info.gameDir == row.folder || info.appId == row.appId || (info.gameId & 0xFFFFFF) == appId;
}

}  // namespace

const std::vector<GameProfile>& AllGameProfiles() {
  static const std::vector<GameProfile> all = [] {
    std::vector<GameProfile> profiles;
    for (const ProfileRow& row : kProfiles) profiles.push_back(row.profile);
    return profiles;
  }();
  return all;
}

const char* GameProfileName(GameProfile profile) { return RowOf(profile).name; }

GameProfile GameProfileFromText(const std::string& text) {
  for (const ProfileRow& row : kProfiles) {
    if (text == row.name) return row.profile;
  }
  return GameProfile::kHalfLife2Of2004;
}

GameProfile CurrentGameProfile() {
  char text[kSettingsTextCapacity] = {};
  if (ReadStringSetting(kGameProfileSetting, text, sizeof text) <= 0) return GameProfile::kHalfLife2Of2004;
  return GameProfileFromText(text);
}

int WriteGameProfile(GameProfile profile) {
  return WriteStringSetting(kGameProfileSetting, GameProfileName(profile));
}

std::optional<std::string> ProfileRefusal(GameProfile profile, const ServerInfo& info) {
  const ProfileRow& row = RowOf(profile);
  if (!EngineTaken(row.engine, info)) {
    return FillText(Tr("Server is not running the %s engine, Protocol: %s"),
                    {row.engine == Engine::kGoldSrc ? "GoldSrc" : "source", std::to_string(info.protocol)});
  }
  if (!SameGame(row, info)) {
    // The default profile's box is the original one, naming the game as servers reported it.
    return FillText(Tr("Server running invalid game, Game: %s Correct Game: %s"),
                    {info.game, row.description != nullptr ? row.description : row.name});
  }
  return std::nullopt;
}

bool ProfileListsServer(GameProfile profile, const ServerInfo& info) { return SameGame(RowOf(profile), info); }

int ProfileAppId(GameProfile profile) { return RowOf(profile).appId; }

std::string ProfileSteamFilter(GameProfile profile) { return RowOf(profile).steamFilter; }
