// Where the server list comes from, and the Steam master's settings, with
// their defaults and bounds applied where they are read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "settings/game_profile.h"
#include "util/ui_text.h"

enum class ListSource { kTarnwickMaster, kSteamMaster };

// The texts ListSource holds. Any other text, or none, is the Tarnwick master.
inline constexpr char kListSourceTarnwick[] = N_("Tarnwick master");
inline constexpr char kListSourceSteam[] = N_("Steam master");
ListSource ListSourceFromText(const std::string& text);
ListSource ReadListSource();

// SteamMaster, "HOST[:PORT]": missing, empty or too long for the store means
// hl2master.steampowered.com:27011.
std::string SteamMasterFromText(const std::optional<std::string>& stored);
std::string ReadSteamMaster();

// SteamRegion, 0 to 255 (255: every region); missing or outside that is 255.
std::uint8_t SteamRegionFromValue(std::optional<std::int32_t> stored);
std::uint8_t ReadSteamRegion();

// SteamFilter, e.g. "\gamedir\hl2mp"; missing (or too long for the store,
// rather than cut short) is the game profile's filter: none for the 2004
// servers, "\gamedir\hl2mp" for Half-Life 2: Deathmatch.
std::string SteamFilterFromText(const std::optional<std::string>& stored, GameProfile profile);
std::string ReadSteamFilter();

// SteamRequestsPerMinute: missing, zero or negative is the default (30);
// more than the most is the most.
inline constexpr std::int32_t kMostSteamRequestsPerMinute = 6000;
std::int32_t SteamRequestsPerMinute(std::int32_t stored);
std::int32_t ReadSteamRequestsPerMinute();
