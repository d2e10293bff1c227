/*
 * Reads the server-list source and the Steam master's settings from the settings store. Each Read
 * function fetches the raw stored value and passes it to a pure function of the same name. That
 * function turns missing or out-of-range values into defaults.
 */
#include "settings/steam_settings.h"

#include <vector>

#include "master/steam_protocol.h"
#include "settings/settings_store.h"

namespace {

// The text of a setting; nothing when it is missing or does not fit the store.
std::optional<std::string> ReadText(const char* name) {
  // A negative length from ReadStringSetting reads as a missing setting.
  std::vector<char> buffer(kSettingsTextCapacity, '\0');
  const int length = ReadStringSetting(name, buffer.data(), buffer.size());
  if (length < 0) return std::nullopt;
  return std::string(buffer.data(), static_cast<std::size_t>(length));
}

}  // namespace

ListSource ListSourceFromText(const std::string& text) {
  // Only an exact match with kListSourceSteam selects Steam; "" and any other text give the
  // Tarnwick master.
  return text == kListSourceSteam ? ListSource::kSteamMaster : ListSource::kTarnwickMaster;
}

ListSource ReadListSource() { return ListSourceFromText(ReadText("ListSource").value_or("")); }

std::string SteamMasterFromText(const std::optional<std::string>& stored) {
  return stored && !stored->empty() ? *stored : std::string(kDefaultSteamMaster);
}

std::string ReadSteamMaster() { return SteamMasterFromText(ReadText("SteamMaster")); }

std::uint8_t SteamRegionFromValue(std::optional<std::int32_t> stored) {
  // For example, 300 or -1 gives kSteamRegionAll, while 7 stays 7.
  if (!stored || *stored < 0 || *stored > 255) return kSteamRegionAll;
  return static_cast<std::uint8_t>(*stored);
}

std::uint8_t ReadSteamRegion() { return SteamRegionFromValue(FindDwordSetting("SteamRegion")); }

std::string SteamFilterFromText(const std::optional<std::string>& stored, GameProfile profile) {
  // A stored empty filter stays empty and so means no filter, unlike SteamMaster, where empty
  // means the default.
  return stored ? *stored : ProfileSteamFilter(profile);
}

std::string ReadSteamFilter() { return SteamFilterFromText(ReadText("SteamFilter"), CurrentGameProfile()); }

std::int32_t SteamRequestsPerMinute(std::int32_t stored) {
  // For example, 0 gives the default, 9000 gives 6000, and 45 stays 45.
  if (stored <= 0) return kDefaultSteamRequestsPerMinute;
  return stored > kMostSteamRequestsPerMinute ? kMostSteamRequestsPerMinute : stored;
}

std::int32_t ReadSteamRequestsPerMinute() {
  return SteamRequestsPerMinute(ReadDwordSetting("SteamRequestsPerMinute"));
}
