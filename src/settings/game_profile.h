// The game a user browses for: which servers the add check takes, which rows
// the list refreshes, and how Join starts the game. Stored as the text
// setting GameProfile; anything else reads as the default.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "query/server_query.h"

enum class GameProfile {
  kHalfLife2Of2004,  // the default: protocol 6, game "Half-Life 2", app 220
  kDeathmatch,       // today's servers: folder hl2mp or app 320, protocol 7 on
  // Today's Source servers, by folder or app id:
  kCounterStrikeSource,  // cstrike, 240
  kDayOfDefeatSource,    // dod, 300
  kTeamFortress2,        // tf, 440
  kGarrysMod,            // garrysmod, 4000
  kLeft4Dead2,           // left4dead2, 550
  // GoldSrc servers ('m' replies or protocol 48), by folder alone:
  kHalfLife,             // valve, 70
  kCounterStrike16,      // cstrike, 10
};

inline constexpr char kGameProfileSetting[] = "GameProfile";

// Every profile, in the order the options window lists them.
const std::vector<GameProfile>& AllGameProfiles();
// The profile's name, e.g. "Half-Life 2 (2004 servers)": the stored text too.
const char* GameProfileName(GameProfile profile);
GameProfile GameProfileFromText(const std::string& text);

// The stored profile, read at every call.
GameProfile CurrentGameProfile();
int WriteGameProfile(GameProfile profile);  // 0, or -1 when it cannot be stored

// The add check's refusal of a server that answered: the box text, or
// nothing when the profile takes it.
std::optional<std::string> ProfileRefusal(GameProfile profile, const ServerInfo& info);
// Whether a listed server's row is refreshed.
bool ProfileListsServer(GameProfile profile, const ServerInfo& info);

// The Steam master's filter for the profile's servers when SteamFilter names
// none: \appid\N for the newer profiles (a folder such as cstrike is shared
// by two engines), \gamedir\hl2mp for Deathmatch as before.
std::string ProfileSteamFilter(GameProfile profile);

// The app id Join launches.
int ProfileAppId(GameProfile profile);
