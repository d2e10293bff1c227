// What the server information, rules and options windows compute, apart from
// the windows: the windows only bind controls and forward to these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "query/server_query.h"
#include "settings/game_profile.h"
#include "settings/steam_settings.h"
#include "util/ui_text.h"

// ---- Server information window ----

// The texts of the eight read-only boxes after a successful information query.
struct ServerBoxes {
  std::string address;  // the window's own address and port, not the reply's
  std::string name;
  std::string game;
  std::string map;
  std::string players;  // "players/maxPlayers"
  std::string type;
  std::string system;
  std::string ping;  // whole milliseconds, truncated toward zero
};
ServerBoxes ServerBoxTexts(const std::string& address, int port, const ServerInfo& info);

// "address:port", as the caption and the Address box show it.
std::string HostPortText(const std::string& address, int port);

// The Ping box while the server does not answer.
inline constexpr char kNoPingText[] = "\xE2\x80\x94";  // an em dash
// "Not answering since 17:04:09", in local time.
std::string NotAnsweringText(std::time_t since);
// "Server Information - address:port", followed by NotAnsweringText while
// the server does not answer (since is not 0).
std::string ServerViewCaption(const std::string& address, int port, std::time_t notAnsweringSince);

// One row of the player list: "#", "Name", "Score", "Time".
struct PlayerRow {
  std::string index;
  std::string name;
  std::string score;
  std::string time;
};
PlayerRow PlayerRowTexts(const PlayerInfo& player);

// ---- Rules window ----

// One row of the rules list: its number from 1, the key and the value exactly
// as the server sent them.
struct RuleRow {
  std::string number;
  std::string key;
  std::string value;
};
std::vector<RuleRow> RuleRows(const RuleList& rules);

// ---- Options window ----

// What the options window's controls hold.
struct OptionsForm {
  std::string gamePath;
  std::string commandLine;
  std::string masterServer;
  std::string interval;          // seconds, as typed
  std::string queriesPerSecond;  // as typed
  std::string queryRetries;      // as typed
  bool getListOnStartup = false;
  // The stored GetListOnStartup when the window opened: stored again as it
  // was (2, say) while the check box keeps the state it opened with.
  std::int32_t loadedGetListOnStartup = 0;
  GameProfile profile = GameProfile::kHalfLife2Of2004;
  // Stored only when changed, so that opening the window and pressing OK
  // adds no GameProfile to the settings of a user who never chose one.
  GameProfile loadedProfile = GameProfile::kHalfLife2Of2004;
  // Where "Get new list" asks, and the Steam master's address and filter;
  // each stored only when changed, like the profile.
  ListSource listSource = ListSource::kTarnwickMaster;
  ListSource loadedListSource = ListSource::kTarnwickMaster;
  std::string steamMaster;
  std::string loadedSteamMaster;
  std::string steamFilter;
  std::string loadedSteamFilter;
  // Join opens steam://connect/ instead of starting the launcher; stored
  // only when changed, like the profile.
  bool joinThroughSteamUrl = false;
  bool loadedJoinThroughSteamUrl = false;
};

// The controls' contents when the window opens, from the settings store and
// Steam's path.
OptionsForm LoadOptionsForm();

// Longest interval, in seconds, whose milliseconds fit the stored 32-bit number.
inline constexpr std::int32_t kLongestIntervalSeconds = 2147483;

// The milliseconds to store for the interval field's text: its leading
// decimal number (0 when there is none) times 1000. Nothing when the number of
// seconds does not fit the stored 32-bit milliseconds.
std::optional<std::int32_t> IntervalFieldToMs(const std::string& text);

// The queries-per-second field's number: a whole number from 0 to the most,
// digits only; nothing otherwise.
std::optional<std::int32_t> QueriesPerSecondField(const std::string& text);

// The retries field's number: a whole number from 0 to kMaxQueryRetries,
// digits only; nothing otherwise.
std::optional<std::int32_t> QueryRetriesField(const std::string& text);

// True when a string setting holds the text whole (1023 bytes at most).
bool FitsSetting(const std::string& text);

// The GetListOnStartup to store: the loaded value while the check box is
// as it was loaded, else 1 or 0 from the check box.
std::int32_t GetListOnStartupToStore(const OptionsForm& form);

// A field OK cannot store, and what the box says about it.
enum class OptionsField {
  kGamePath,
  kCommandLine,
  kMasterServer,
  kInterval,
  kQueriesPerSecond,
  kQueryRetries,
  kSteamMaster,
  kSteamFilter
};
struct OptionsRefusal {
  OptionsField field;
  std::string text;
};

// Stores every value, the three strings first (their writer creates the
// settings key, which the number writer needs). When a field cannot be stored
// as it is, stores nothing and says which.
std::optional<OptionsRefusal> StoreOptionsForm(const OptionsForm& form);

// The texts of the options window's boxes.
inline constexpr const char* kIntervalHelpText = N_(
    "Server View Update Interval(Seconds)\n\nThis feature updates the players, ping, map etc.. of "
    "the server you are viewing");
inline constexpr const char* kIntervalHelpCaption = N_("Information");
inline constexpr const char* kIntervalTooLargeText = N_(
    "The update interval is too large: enter at most 2147483 seconds.");
inline constexpr const char* kQueriesPerSecondText = N_(
    "Queries per second must be a whole number from 0 to 1000000 (0: the default, 1000).");
inline constexpr const char* kQueryRetriesText = N_("Retries per server must be a whole number from 0 to 5.");
inline constexpr const char* kOptionsRefusalCaption = N_("Options");

// The file dialog of the "..." button. Launchers here seldom end in .exe, so
// "All files" follows the executable filter; "C:\" does not exist here and
// the dialog then starts in the home folder.
inline constexpr const char* kBrowseTitle = N_("Select file");
// Linux launchers have no extension: the picker opens on all files.
inline constexpr const char* kBrowseFilter = N_("All files (*)|*|Executable (*.exe)|*.exe||");
inline constexpr const char* kBrowseStartFolder = "C:\\";

// ---- Start-up ----

// True when no game path is stored, or it is empty.
bool GamePathUnconfigured();
inline constexpr const char* kConfigureOptionsText = N_(
    "You have not configured your options, would you like to do so now?");
inline constexpr const char* kConfigureOptionsCaption = N_("Configure Options?");
