#include "settings/game_profile.h"

#include <arpa/inet.h>

#include <cstdlib>

#include "query/query_dialect.h"
#include "settings/settings_store.h"

namespace {

constexpr int kSourceProtocol = 6;
constexpr char kHalfLife2[] = "Half-Life 2";
constexpr int kHalfLife2AppId = 220;
constexpr int kFirstTodaysProtocol = 7;
constexpr char kDeathmatchFolder[] = "hl2mp";
constexpr int kDeathmatchAppId = 320;

bool IsDeathmatch(const ServerInfo& info) {
  // The game id's low 24 bits are the app id when the two-byte field is cut.
  return info.gameDir == kDeathmatchFolder || info.appId == kDeathmatchAppId ||
         (info.gameId & 0xFFFFFF) == static_cast<std::uint64_t>(kDeathmatchAppId);
}

}  // namespace

const std::vector<GameProfile>& AllGameProfiles() {
  static const std::vector<GameProfile> all = {GameProfile::kHalfLife2Of2004, GameProfile::kDeathmatch};
  return all;
}

const char* GameProfileName(GameProfile profile) {
  return profile == GameProfile::kDeathmatch ? "Half-Life 2: Deathmatch" : "Half-Life 2 (2004 servers)";
}

GameProfile GameProfileFromText(const std::string& text) {
  for (GameProfile p : AllGameProfiles()) {
    if (text == GameProfileName(p)) return p;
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
  const bool deathmatch = profile == GameProfile::kDeathmatch;
  const bool protocolTaken = deathmatch ? info.protocol >= kFirstTodaysProtocol : info.protocol == kSourceProtocol;
  if (!protocolTaken) {
    return "Server is not running the source engine, Protocol: " + std::to_string(info.protocol);
  }
  if (!ProfileListsServer(profile, info)) {
    // The default profile's box is the original one, naming the game as servers reported it.
    return "Server running invalid game, Game: " + info.game +
           " Correct Game: " + (deathmatch ? GameProfileName(profile) : kHalfLife2);
  }
  return std::nullopt;
}

bool ProfileListsServer(GameProfile profile, const ServerInfo& info) {
  if (profile == GameProfile::kDeathmatch) return IsDeathmatch(info);
  return info.game == kHalfLife2;
}

int ProfileAppId(GameProfile profile) {
  return profile == GameProfile::kDeathmatch ? kDeathmatchAppId : kHalfLife2AppId;
}

std::string ProfileSteamFilter(GameProfile profile) {
  return profile == GameProfile::kDeathmatch ? "\\gamedir\\hl2mp" : "";
}
