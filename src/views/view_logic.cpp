/*
 * Turns server query replies, rule lists and stored settings into the texts that the server
 * information, rules and options windows show, and checks and stores the options form.
 * LoadOptionsForm fills an OptionsForm from the settings store and keeps each loaded value beside
 * its editable copy. StoreOptionsForm later compares each pair, so several settings are written
 * only when the user changed them. Every field is validated before any write, so a refused form
 * leaves the store untouched. Numeric fields arrive as typed text and are parsed here.
 */
#include "views/view_logic.h"

#include <cstdio>
#include <utility>

#include "master/master_constants.h"
#include "query/player_time.h"
#include "query/scan_engine.h"
#include "settings/setting_values.h"
#include "settings/settings_store.h"
#include "util/text_fields.h"
#include "util/ui_text.h"

namespace {

std::string Decimal(std::int64_t value) { return std::to_string(value); }

// Reads a string setting into a cleared buffer; the buffer's text and the
// read's result.
struct StringRead {
  int result;
  std::string text;
};
// The buffer starts zeroed, so the returned text is whatever precedes its first zero byte. The
// read's result is passed on untouched because callers test it against different bounds.
StringRead ReadSetting(const char* name) {
  char buffer[kSettingsTextCapacity] = {};
  const int result = ReadStringSetting(name, buffer, sizeof buffer);
  return {result, buffer};
}

}  // namespace

std::string HostPortText(const std::string& address, int port) {
  return address + ":" + Decimal(port);
}

std::string NotAnsweringText(std::time_t since) {
  std::tm when{};
  // localtime_r fills the caller's own tm rather than a shared static one. The 16-byte buffer
  // holds the eight characters of HH:MM:SS and the terminator.
  localtime_r(&since, &when);
  char text[16] = {};
  std::strftime(text, sizeof text, "%H:%M:%S", &when);
  return FillText(Tr("Not answering since %s"), {text});
}

std::string ServerViewCaption(const std::string& address, int port, std::time_t notAnsweringSince) {
  std::string caption = FillText(Tr("Server Information - %s"), {HostPortText(address, port)});
  // A since of 0 means the server is answering, so the caption then ends after the address.
  if (notAnsweringSince != 0) caption += " - " + NotAnsweringText(notAnsweringSince);
  return caption;
}

ServerBoxes ServerBoxTexts(const std::string& address, int port, const ServerInfo& info) {
  ServerBoxes boxes;
  boxes.address = HostPortText(address, port);
  boxes.type = info.serverType;
  boxes.name = info.name;
  boxes.game = info.game;
  boxes.map = info.map;
  // 12 players of 16 show as "12/16".
  boxes.players = Decimal(info.players) + "/" + Decimal(info.maxPlayers);
  boxes.system = info.system;
  // A round trip is at most a few seconds; the cast truncates toward zero.
  boxes.ping = Decimal(static_cast<std::int64_t>(info.pingMs));
  return boxes;
}

PlayerRow PlayerRowTexts(const PlayerInfo& player) {
  return {Decimal(player.index), player.name, Decimal(player.score),
          FormatPlayerTime(player.seconds)};
}

std::vector<RuleRow> RuleRows(const RuleList& rules) {
  std::vector<RuleRow> rows;
  rows.reserve(rules.size());
  for (const Rule& rule : rules) {
    // The number is taken before the push, so the first rule is numbered 1 and the third is
    // numbered 3.
    rows.push_back({Decimal(static_cast<std::int64_t>(rows.size()) + 1), rule.key, rule.value});
  }
  return rows;
}

OptionsForm LoadOptionsForm() {
  OptionsForm form;
  form.masterServer = DefaultMasterHost;

  char steam[kSettingsTextCapacity] = {};
  // Steam's path is only the starting value; a stored GamePath overrides it below.
  ReadSteamExePath(steam);
  form.gamePath = steam;

  // A separate buffer: the stored path replaces Steam's whole, never only its
  // first characters.
  const StringRead gamePath = ReadSetting("GamePath");
  if (gamePath.result > 0) form.gamePath = gamePath.text;

  const StringRead master = ReadSetting("MasterServer");
  // Unlike the game path, a read result of 0 still replaces the default master host.
  if (master.result >= 0) form.masterServer = master.text;

  // Only the text is used; the read's result is not checked.
  form.commandLine = ReadSetting("CommandLine").text;

  // The stored interval as it is, whatever the other settings say; OK then
  // stores back what was shown.
  const std::optional<std::int32_t> intervalMs = FindDwordSetting("ServerViewUpdateInterval");
  // Integer division turns stored milliseconds into whole seconds: 90500 ms shows as "90". An
  // absent setting shows the default's seconds.
  form.interval = Decimal(intervalMs.value_or(kDefaultServerViewIntervalMs) / 1000);
  form.queriesPerSecond = Decimal(ReadQueriesPerSecond());
  form.queryRetries = Decimal(ReadQueryRetries());

  // Only 1 makes the start-up fetch the list, so only 1 shows as checked.
  form.loadedGetListOnStartup = ReadDwordSetting("GetListOnStartup");
  form.getListOnStartup = form.loadedGetListOnStartup == 1;
  // Each value is copied into its loaded twin, which StoreOptionsForm compares against to decide
  // whether to write it.
  form.profile = form.loadedProfile = CurrentGameProfile();
  form.listSource = form.loadedListSource = ReadListSource();
  form.steamMaster = form.loadedSteamMaster = ReadSteamMaster();
  form.steamFilter = form.loadedSteamFilter = ReadSteamFilter();
  form.joinThroughSteamUrl = form.loadedJoinThroughSteamUrl = ReadDwordSetting("JoinThroughSteamUrl") == 1;
  return form;
}

std::optional<std::int32_t> IntervalFieldToMs(const std::string& text) {
  const std::int32_t seconds = ParseDecimalPrefix(text.c_str());
  // Seconds are bounded on both sides before multiplying, so the product fits 32 bits. For
  // example, 2147483 gives 2147483000, while 2147484 is refused.
  if (seconds > kLongestIntervalSeconds || seconds < -kLongestIntervalSeconds) return std::nullopt;
  return seconds * 1000;
}

namespace {

// A whole number from 0 to most, digits only.
std::optional<std::int32_t> WholeNumberField(const std::string& text, std::int32_t most) {
  // As many digits as most has at most: anything longer is out of range, and cannot overflow.
  if (text.empty() || text.size() > Decimal(most).size()) return std::nullopt;
  std::int32_t number = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // Digits accumulate from the left: "42" gives 0*10+4 = 4, then 4*10+2 = 42.
    number = number * 10 + (c - '0');
  }
  // With most 5, "05" is already refused by the length check, while "7" passes that check and is
  // refused here.
  if (number > most) return std::nullopt;
  return number;
}

}  // namespace

std::optional<std::int32_t> QueriesPerSecondField(const std::string& text) {
  return WholeNumberField(text, kMostQueriesPerSecond);
}

// The refusal text names the bound.
static_assert(kMaxQueryRetries == 5);

std::optional<std::int32_t> QueryRetriesField(const std::string& text) {
  return WholeNumberField(text, kMaxQueryRetries);
}

// One byte of the capacity is kept for the terminating zero, so a text exactly as long as the
// capacity is refused.
bool FitsSetting(const std::string& text) { return text.size() < kSettingsTextCapacity; }

std::int32_t GetListOnStartupToStore(const OptionsForm& form) {
  // A loaded 2 shows unchecked, and if the box stays unchecked, 2 is written back. Checking the
  // box stores 1, and unchecking a loaded 1 stores 0.
  if (form.getListOnStartup == (form.loadedGetListOnStartup == 1)) return form.loadedGetListOnStartup;
  return form.getListOnStartup ? 1 : 0;
}

namespace {

std::string TooLongText(const char* field) {
  // The bound quoted is the capacity minus one, which is the longest text FitsSetting accepts.
  return FillText(Tr("%s is too long: it may hold at most %s bytes."),
                  {Tr(field), Decimal(static_cast<std::int64_t>(kSettingsTextCapacity) - 1)});
}

}  // namespace

std::optional<OptionsRefusal> StoreOptionsForm(const OptionsForm& form) {
  // Named as the window labels them.
  const std::pair<const std::string*, OptionsRefusal> texts[] = {
      {&form.gamePath, {OptionsField::kGamePath, TooLongText(N_("Executable Location"))}},
      {&form.commandLine, {OptionsField::kCommandLine, TooLongText(N_("Command Line"))}},
      {&form.masterServer, {OptionsField::kMasterServer, TooLongText(N_("Master Server"))}},
      {&form.steamMaster, {OptionsField::kSteamMaster, TooLongText(N_("Steam master"))}},
      {&form.steamFilter, {OptionsField::kSteamFilter, TooLongText(N_("Filter"))}},
  };
  // Fields are checked in table order, and the first one that is too long is reported before any
  // number is parsed.
  for (const auto& [text, refusal] : texts) {
    if (!FitsSetting(*text)) return refusal;
  }
  // The number checks run only after every string check has passed. Any refusal returns before the
  // first write below.
  const std::optional<std::int32_t> intervalMs = IntervalFieldToMs(form.interval);
  if (!intervalMs) return OptionsRefusal{OptionsField::kInterval, kIntervalTooLargeText};
  const std::optional<std::int32_t> queriesPerSecond = QueriesPerSecondField(form.queriesPerSecond);
  if (!queriesPerSecond) return OptionsRefusal{OptionsField::kQueriesPerSecond, kQueriesPerSecondText};
  const std::optional<std::int32_t> queryRetries = QueryRetriesField(form.queryRetries);
  if (!queryRetries) return OptionsRefusal{OptionsField::kQueryRetries, kQueryRetriesText};

  WriteStringSetting("GamePath", form.gamePath.c_str());
  WriteStringSetting("CommandLine", form.commandLine.c_str());
  WriteStringSetting("MasterServer", form.masterServer.c_str());
  WriteDwordSetting("ServerViewUpdateInterval", *intervalMs);
  WriteDwordSetting("GetListOnStartup", GetListOnStartupToStore(form));
  WriteDwordSetting("QueriesPerSecond", *queriesPerSecond);
  WriteDwordSetting("QueryRetries", *queryRetries);
  // Only values that differ from what the window loaded are written; unchanged ones leave the
  // store as it was.
  if (form.profile != form.loadedProfile) WriteGameProfile(form.profile);
  if (form.listSource != form.loadedListSource) {
    // The list source is stored as one of two texts, not as the enum's number.
    WriteStringSetting("ListSource",
                       form.listSource == ListSource::kSteamMaster ? kListSourceSteam : kListSourceTarnwick);
  }
  if (form.steamMaster != form.loadedSteamMaster) WriteStringSetting("SteamMaster", form.steamMaster.c_str());
  if (form.steamFilter != form.loadedSteamFilter) WriteStringSetting("SteamFilter", form.steamFilter.c_str());
  if (form.joinThroughSteamUrl != form.loadedJoinThroughSteamUrl) {
    WriteDwordSetting("JoinThroughSteamUrl", form.joinThroughSteamUrl ? 1 : 0);
  }
  return std::nullopt;
}

// Any read result of 0 or below counts as unconfigured.
bool GamePathUnconfigured() { return ReadSetting("GamePath").result <= 0; }
