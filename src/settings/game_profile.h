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
};

inline constexpr char kGameProfileSetting[] = "GameProfile";

// Every profile, in the order the options window lists them.
const std::vector<GameProfile>& AllGameProfiles();
// "Half-Life 2 (2004 servers)" or "Half-Life 2: Deathmatch": the stored text too.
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

// The Steam master's filter for the profile's servers when SteamFilter names none.
std::string ProfileSteamFilter(GameProfile profile);

// The app id Join launches.
int ProfileAppId(GameProfile profile);
