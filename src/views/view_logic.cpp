#include "views/view_logic.h"

#include <cstdio>

#include "master/master_constants.h"
#include "query/player_time.h"
#include "settings/settings_store.h"
#include "util/text_fields.h"

namespace {

std::string Decimal(std::int64_t value) { return std::to_string(value); }

// Reads a string setting into a cleared buffer; the buffer's text and the
// read's result.
struct StringRead {
  int result;
  std::string text;
};
StringRead ReadSetting(const char* name) {
  char buffer[kSettingsTextCapacity] = {};
  const int result = ReadStringSetting(name, buffer, sizeof buffer);
  return {result, buffer};
}

}  // namespace

std::int32_t IntervalAfterNegativeRule(std::int32_t updateIntervalMs) {
  return updateIntervalMs < 0 ? 1 : updateIntervalMs;
}

int TimerPeriodMs(std::int32_t updateIntervalMs) {
  const std::int32_t interval = IntervalAfterNegativeRule(updateIntervalMs);
  return interval < kShortestTimerPeriodMs ? kShortestTimerPeriodMs : interval;
}

std::string HostPortText(const std::string& address, int port) {
  return address + ":" + Decimal(port);
}

ServerBoxes ServerBoxTexts(const std::string& address, int port, const ServerInfo& info) {
  ServerBoxes boxes;
  boxes.address = HostPortText(address, port);
  boxes.type = info.serverType;
  boxes.name = info.name;
  boxes.game = info.game;
  boxes.map = info.map;
  boxes.players = Decimal(info.players) + "/" + Decimal(info.maxPlayers);
  boxes.system = info.system;
  // A round trip is at most a few seconds; the cast truncates toward zero.
  boxes.ping = Decimal(static_cast<std::int64_t>(info.pingMs));
  return boxes;
}

std::vector<PlayerInfo> PlayersInReply(const unsigned char* buffer, std::size_t length) {
  std::vector<PlayerInfo> players;
  PlayerInfo player;
  int position = 6;
  while ((position = ParsePlayer(buffer, length, position, player)) != -1) {
    players.push_back(player);
  }
  return players;
}

PlayerRow PlayerRowTexts(const PlayerInfo& player) {
  return {Decimal(player.index), player.name, Decimal(player.score),
          FormatPlayerTime(player.seconds)};
}

std::vector<RuleRow> RuleRows(const RuleList& rules) {
  std::vector<RuleRow> rows;
  rows.reserve(rules.size());
  for (const std::string& entry : rules) {
    char key[1024] = {};
    char value[1024] = {};
    ExtractField(entry.c_str(), key, sizeof key, 1);
    ExtractField(entry.c_str(), value, sizeof value, 2);
    rows.push_back({Decimal(static_cast<std::int64_t>(rows.size()) + 1), key, value});
  }
  return rows;
}

OptionsForm LoadOptionsForm() {
  OptionsForm form;
  form.masterServer = DefaultMasterHost;
  form.interval = "1";

  char steam[kSettingsTextCapacity] = {};
  ReadSteamExePath(steam);
  form.gamePath = steam;

  // A separate buffer: the stored path replaces Steam's whole, never only its
  // first characters.
  const StringRead gamePath = ReadSetting("GamePath");
  if (gamePath.result > 0) form.gamePath = gamePath.text;

  const StringRead master = ReadSetting("MasterServer");
  if (master.result >= 0) form.masterServer = master.text;

  form.commandLine = ReadSetting("CommandLine").text;

  const std::int32_t getListOnStartup = ReadDwordSetting("GetListOnStartup");
  if (getListOnStartup != 0) {
    form.interval = Decimal(ReadDwordSetting("ServerViewUpdateInterval") / 1000);
  }
  // Only 1 makes the start-up fetch the list, so only 1 shows as checked.
  form.getListOnStartup = getListOnStartup == 1;
  return form;
}

std::optional<std::int32_t> IntervalFieldToMs(const std::string& text) {
  const std::int32_t seconds = ParseDecimalPrefix(text.c_str());
  if (seconds > kLongestIntervalSeconds || seconds < -kLongestIntervalSeconds) return std::nullopt;
  return seconds * 1000;
}

std::string LimitSettingText(const std::string& text) {
  constexpr std::size_t kLimit = kSettingsTextCapacity - 1;
  if (text.size() <= kLimit) return text;
  std::size_t end = kLimit;
  // Step back over continuation bytes so no character is cut in half.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

StoreOutcome StoreOptionsForm(const OptionsForm& form) {
  const std::optional<std::int32_t> intervalMs = IntervalFieldToMs(form.interval);
  if (!intervalMs) return StoreOutcome::kIntervalTooLarge;
  WriteStringSetting("GamePath", LimitSettingText(form.gamePath).c_str());
  WriteStringSetting("CommandLine", LimitSettingText(form.commandLine).c_str());
  WriteStringSetting("MasterServer", LimitSettingText(form.masterServer).c_str());
  WriteDwordSetting("ServerViewUpdateInterval", *intervalMs);
  WriteDwordSetting("GetListOnStartup", form.getListOnStartup ? 1 : 0);
  return StoreOutcome::kStored;
}

bool GamePathUnconfigured() { return ReadSetting("GamePath").result <= 0; }
