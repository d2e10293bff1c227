// What the server information, rules and options windows compute, without a
// display: timer periods, box and row texts, the options' loading and storing
// rules against a real settings file, and the start-up check.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "query/reply_encode.h"
#include "query/scan_engine.h"
#include "settings/setting_values.h"
#include "views/view_logic.h"
#include "window_test_support.h"

namespace {

using window_test::PrivateSettings;

TEST(ServerViewLogic, TimerPeriodFollowsTheIntervalRules) {
  // Missing (read as 0), zero or negative: 5 seconds; under a second: a second.
  const std::pair<std::int32_t, int> cases[] = {
      {INT32_MIN, 5000}, {-5, 5000}, {-1, 5000},  {0, 5000},    {1, 1000},
      {9, 1000},         {10, 1000}, {999, 1000}, {1000, 1000}, {1001, 1001},
      {5000, 5000},      {INT32_MAX, INT32_MAX},
  };
  // Every value up to 0, including INT32_MIN, takes the 5000 ms default, and values from 1 to 999
  // are raised to 1000. The floor is met exactly at 1000, so 1001 is kept as stored and INT32_MAX
  // passes through uncapped.
  for (const auto& [stored, period] : cases) {
    SCOPED_TRACE(stored);
    EXPECT_EQ(ServerViewIntervalMs(stored), period);
  }
}

TEST(SettingValues, ReadersApplyTheDefaultsAndBounds) {
  struct Case {
    const char* name;
    std::optional<std::int32_t> stored;
    std::int32_t interval;
    std::int32_t queriesPerSecond;
    std::int32_t queryRetries;  // 0 is a choice; outside 0 to 5, the default
  };
  // One number is written to all three values so the table shows how the readers differ. 20 is
  // raised to a 1000 ms interval, kept as a rate of 20, and refused as retries, giving 2. 2000000
  // is kept as an interval but the rate is capped at 1000000. 0 means the default for the interval
  // and the rate, but 0 retries is kept.
  const Case cases[] = {
      {"missing", std::nullopt, 5000, 1000, 2},
      {"zero", 0, 5000, 1000, 0},
      {"negative", -7, 5000, 1000, 2},
      {"one", 1, 1000, 1, 1},
      {"five", 5, 1000, 5, 5},
      {"six", 6, 1000, 6, 2},
      {"small", 20, 1000, 20, 2},
      {"1000", 1000, 1000, 1000, 2},
      {"large", 2000000, 2000000, 1000000, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PrivateSettings settings;
    // A string is written first because a dword write succeeds only once the settings key exists;
    // on a fresh store it returns -1, as the options window tests show.
    ASSERT_EQ(settings.Store().WriteString("Version", "1"), 0);
    if (c.stored) {
      ASSERT_EQ(settings.Store().WriteDword("ServerViewUpdateInterval", *c.stored), 0);
      ASSERT_EQ(settings.Store().WriteDword("QueriesPerSecond", *c.stored), 0);
      ASSERT_EQ(settings.Store().WriteDword("QueryRetries", *c.stored), 0);
    }
    // With nothing stored, the three readers give 5000 ms, 1000 queries per second and 2 retries.
    EXPECT_EQ(ReadServerViewUpdateInterval(), c.interval);
    EXPECT_EQ(ReadQueriesPerSecond(), c.queriesPerSecond);
    EXPECT_EQ(ReadQueryRetries(), c.queryRetries);
  }
}

// A hand-edited QueryRetries that is no number, or a string, reads as the default.
TEST(SettingValues, BrokenQueryRetriesReadAsTheDefault) {
  // Each line is appended as raw settings-file text instead of going through WriteDword, so the
  // reader meets forms WriteDword would not produce: a string type, nine hex digits, a non-hex
  // digit and no value at all.
  const std::pair<const char*, const char*> cases[] = {
      {"a string", "\"QueryRetries\"=\"3\"\n"},
      {"too many digits", "\"QueryRetries\"=dword:000000003\n"},
      {"not hex", "\"QueryRetries\"=dword:0000000x\n"},
      {"no value", "\"QueryRetries\"=\n"},
  };
  for (const auto& [name, line] : cases) {
    SCOPED_TRACE(name);
    PrivateSettings settings;
    ASSERT_EQ(settings.Store().WriteString("Version", "1"), 0);
    // Appending after FileText keeps the Version value written just above, so the key exists and
    // only the QueryRetries line is broken.
    WriteWholeFile(settings.Store().FilePath(), settings.FileText() + line);
    EXPECT_EQ(ReadQueryRetries(), kDefaultQueryRetries);
  }
}

TEST(ServerViewLogic, BoxesShowTheWindowsOwnAddressAndTheReplysValues) {
  ServerInfo info;
  info.address = "10.9.8.7";  // the reply's sender is not what the Address box shows
  info.port = 1;
  info.name = "Name (with) parens";
  info.map = "dm_overwatch";
  info.game = "Half-Life 2";
  info.serverType = "Listen";
  info.system = "Windows";
  info.players = 200;
  info.maxPlayers = 255;
  info.pingMs = 12.97;
  // The address and port are passed apart from the reply and come out joined with a colon.
  const ServerBoxes boxes = ServerBoxTexts("127.0.0.1", 27015, info);
  EXPECT_EQ(boxes.address, "127.0.0.1:27015");
  EXPECT_EQ(boxes.name, "Name (with) parens");
  EXPECT_EQ(boxes.game, "Half-Life 2");
  EXPECT_EQ(boxes.map, "dm_overwatch");
  EXPECT_EQ(boxes.players, "200/255");
  EXPECT_EQ(boxes.type, "Listen");
  EXPECT_EQ(boxes.system, "Windows");
  EXPECT_EQ(boxes.ping, "12");  // truncated, not rounded

  // The second call covers the edges: a ping of 0.4 ms truncates to "0", zero players and slots
  // show "0/0", and an empty server type stays empty instead of getting a placeholder.
  info.pingMs = 0.4;
  info.players = 0;
  info.maxPlayers = 0;
  info.serverType = "";
  const ServerBoxes quiet = ServerBoxTexts("192.168.0.1", 5, info);
  EXPECT_EQ(quiet.address, "192.168.0.1:5");
  EXPECT_EQ(quiet.ping, "0");
  EXPECT_EQ(quiet.players, "0/0");
  EXPECT_EQ(quiet.type, "");
}

TEST(ServerViewLogic, PlayerRowTexts) {
  struct Case {
    PlayerInfo player;
    PlayerRow row;
  };
  // Times are in seconds. Below a minute they read "Ns", below an hour "Mm:Ss", and from 3600 up
  // "Hh:Mm:Ss" with zero parts kept. For example, 3725 is 1h:2m:5s. Hours never roll into days, so
  // 90061 is 25h:1m:1s. The negative rows pin the current output exactly: -30 gives "-30s" and -90
  // gives "0h:-1m:-30s".
  const Case cases[] = {
      {{7, "alice", 12, 45}, {"7", "alice", "12", "45s"}},
      {{0, "bob", -3, 125}, {"0", "bob", "-3", "2m:5s"}},
      {{255, "carol", 300, 3599}, {"255", "carol", "300", "59m:59s"}},
      {{1, "dave", 0, 3600}, {"1", "dave", "0", "1h:0m:0s"}},
      {{2, "erin", 0, 3725}, {"2", "erin", "0", "1h:2m:5s"}},
      {{3, "frank", 0, 59}, {"3", "frank", "0", "59s"}},
      {{4, "gina", 0, 0}, {"4", "gina", "0", "0s"}},
      {{5, "hal", 0, -30}, {"5", "hal", "0", "-30s"}},
      {{6, "ivy", 0, -90}, {"6", "ivy", "0", "0h:-1m:-30s"}},
      {{8, "jo", 0, 90061}, {"8", "jo", "0", "25h:1m:1s"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.player.name);
    const PlayerRow row = PlayerRowTexts(c.player);
    EXPECT_EQ(row.index, c.row.index);
    EXPECT_EQ(row.name, c.row.name);
    EXPECT_EQ(row.score, c.row.score);
    EXPECT_EQ(row.time, c.row.time);
  }
}

// The caption names the local time of the first missed reply, with leading
// zeros, whatever the date.
TEST(ServerViewLogic, CaptionSaysSinceWhenTheServerDoesNotAnswer) {
  // Builds 4 March of the given year at the given local time; tm_mon counts from 0, so 2 is March.
  // tm_isdst of -1 lets mktime decide on daylight saving, so the time formatted back is the time
  // asked for.
  const auto localTime = [](int year, int hour, int minute, int second) {
    std::tm when{};
    when.tm_year = year - 1900;
    when.tm_mon = 2;
    when.tm_mday = 4;
    when.tm_hour = hour;
    when.tm_min = minute;
    when.tm_sec = second;
    when.tm_isdst = -1;
    return std::mktime(&when);
  };
  EXPECT_EQ(NotAnsweringText(localTime(2026, 7, 5, 9)), "Not answering since 07:05:09");
  EXPECT_EQ(NotAnsweringText(localTime(2031, 23, 59, 58)), "Not answering since 23:59:58");
  // A since-time of 0 means the server is answering, so the caption ends after the address.
  EXPECT_EQ(ServerViewCaption("10.0.0.1", 27015, 0), "Server Information - 10.0.0.1:27015");
  EXPECT_EQ(ServerViewCaption("10.0.0.1", 27015, localTime(2026, 17, 30, 0)),
            "Server Information - 10.0.0.1:27015 - Not answering since 17:30:00");
}

TEST(RulesLogic, RowsAreNumberedFromOneWithKeyAndValueAsReceived) {
  // A 1023-character key checks that long keys pass through unshortened.
  const std::string longKey(1023, 'k');
  const RuleList rules = {
      {"sv_gravity", "800"},
      {"mp_timelimit", ""},                  // empty value
      {"", "orphan"},                        // empty key
      {"a)b", "real"},                       // parentheses are plain characters
      {"weird(key", "its value"},
      {"hostname", "Bob's (best) server"},
      {"(x)(y)", "((z)"},
      {longKey, "v"},
  };
  // Rows are numbered from 1 as text, and keys and values are copied unchanged, including empty
  // ones and parentheses in any position.
  const std::vector<RuleRow> rows = RuleRows(rules);
  ASSERT_EQ(rows.size(), rules.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rules[i].key);
    EXPECT_EQ(rows[i].number, std::to_string(i + 1));
    EXPECT_EQ(rows[i].key, rules[i].key);
    EXPECT_EQ(rows[i].value, rules[i].value);
  }
  EXPECT_TRUE(RuleRows({}).empty());
}

TEST(OptionsLogic, IntervalFieldToMilliseconds) {
  struct Case {
    const char* text;
    std::optional<std::int32_t> ms;
  };
  // The field holds seconds and is multiplied by 1000. Parsing reads a leading signed number after
  // blanks and stops at the first other character: "12abc" gives 12000, " 7" gives 7000, and "abc"
  // or "" give 0. 2147483 gives 2147483000, the largest that fits in int32. 2147484 would be
  // 2147484000, which overflows, so it and any longer number give nullopt.
  const Case cases[] = {
      {"", 0},
      {"0", 0},
      {"1", 1000},
      {"5", 5000},
      {"12abc", 12000},
      {" 7", 7000},
      {"abc", 0},
      {"-5", -5000},
      {"2147483", 2147483000},
      {"-2147483", -2147483000},
      {"2147484", std::nullopt},
      {"-2147484", std::nullopt},
      {"99999999999999999999", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(IntervalFieldToMs(c.text), c.ms);
  }
}

TEST(OptionsLogic, QueryRetriesFieldTakesWholeNumbersFromZeroToFive) {
  // Stricter than the interval: only the bare texts "0" to "5" are taken, so a leading zero,
  // blank, sign or decimal point is refused.
  const std::pair<const char*, std::optional<std::int32_t>> cases[] = {
      {"0", 0},           {"2", 2},          {"5", 5},          {"6", std::nullopt},
      {"10", std::nullopt}, {"05", std::nullopt}, {"", std::nullopt}, {"-1", std::nullopt},
      {" 3", std::nullopt}, {"1.0", std::nullopt}, {"x", std::nullopt},
  };
  for (const auto& [text, number] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(QueryRetriesField(text), number);
  }
}

TEST(OptionsLogic, QueriesPerSecondFieldTakesWholeNumbersUpToAMillion) {
  // Digits only, but leading zeros are accepted here ("0001000" is 1000), unlike the retries
  // field. 0 is a valid field value, although a stored 0 reads back as the default 1000 through
  // ReadQueriesPerSecond.
  const std::pair<const char*, std::optional<std::int32_t>> cases[] = {
      {"0", 0},           {"1", 1},          {"1000", 1000},      {"1000000", 1000000},
      {"0001000", 1000},  {"1000001", std::nullopt}, {"99999999999", std::nullopt},
      {"", std::nullopt}, {"-5", std::nullopt},      {"12abc", std::nullopt},
      {" 7", std::nullopt}, {"1.5", std::nullopt},
  };
  for (const auto& [text, number] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(QueriesPerSecondField(text), number);
  }
}

// A stored value for the loading table: nothing, a string, or a number.
struct Stored {
  // kind selects which of text or number Put writes; kMissing writes nothing, so the reader sees
  // the value as absent.
  enum class Kind { kMissing, kString, kDword } kind = Kind::kMissing;
  std::string text;
  std::int32_t number = 0;
};
Stored Missing() { return {}; }
Stored Str(std::string text) { return {Stored::Kind::kString, std::move(text), 0}; }
Stored Dword(std::int32_t number) { return {Stored::Kind::kDword, "", number}; }

// Failing ASSERTs return from Put only, so the calling test goes on after a failed write; the
// failure is still recorded.
void Put(const PrivateSettings& settings, const char* name, const Stored& stored) {
  switch (stored.kind) {
    case Stored::Kind::kMissing: break;
    case Stored::Kind::kString:
      // A string write needs no existing key, because it creates the key itself.
      ASSERT_EQ(settings.Store().WriteString(name, stored.text.c_str()), 0);
      break;
    case Stored::Kind::kDword:
      ASSERT_EQ(settings.Store().WriteString("Version", "1"), 0);  // the key must exist
      ASSERT_EQ(settings.Store().WriteDword(name, stored.number), 0);
      break;
  }
}

TEST(OptionsLogic, IntervalShowsTheStoredValueWhateverGetListOnStartupHolds) {
  struct Case {
    const char* name;
    Stored getList;
    Stored interval;
    const char* field;
    bool checked;
  };
  // The field shows ServerViewUpdateInterval in whole seconds truncated toward zero: 1500 gives
  // "1", 999 gives "0", -2500 gives "-2", and a missing value gives "5". The box is checked only
  // where GetListOnStartup is 1, so 2 and -1 show unchecked. The interval shown is the same
  // whether the start-up fetch is on, off or missing.
  const Case cases[] = {
      {"nothing stored: the default", Missing(), Missing(), "5", false},
      {"off, 5000 stored", Dword(0), Dword(5000), "5", false},
      {"off, nothing stored", Dword(0), Missing(), "5", false},
      {"missing, 7000 stored", Missing(), Dword(7000), "7", false},
      {"on, 5000", Dword(1), Dword(5000), "5", true},
      {"on, missing", Dword(1), Missing(), "5", true},
      {"on, 1500", Dword(1), Dword(1500), "1", true},
      {"on, 0", Dword(1), Dword(0), "0", true},
      {"on, 999", Dword(1), Dword(999), "0", true},
      {"on, -2500", Dword(1), Dword(-2500), "-2", true},
      {"on, largest", Dword(1), Dword(INT32_MAX), "2147483", true},
      {"2: unchecked", Dword(2), Dword(7000), "7", false},
      {"-1: unchecked", Dword(-1), Dword(3000), "3", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PrivateSettings settings;
    Put(settings, "GetListOnStartup", c.getList);
    Put(settings, "ServerViewUpdateInterval", c.interval);
    const OptionsForm form = LoadOptionsForm();
    EXPECT_EQ(form.interval, c.field);
    EXPECT_EQ(form.getListOnStartup, c.checked);
  }
}

TEST(OptionsLogic, StoredGetListOnStartupIsKeptUnlessTheCheckBoxChanges) {
  struct Case {
    Stored stored;
    bool checkedOnOk;
    std::int32_t written;
  };
  // While the box stays as loaded, the stored number is written back as it was, even 2 or -1.
  // Changing the box writes 1 for checked or 0 for unchecked. A missing value counts as unchecked,
  // so leaving it unchecked writes 0.
  const Case cases[] = {
      {Dword(2), false, 2},  {Dword(2), true, 1},  {Dword(-1), false, -1}, {Dword(-1), true, 1},
      {Dword(1), true, 1},   {Dword(1), false, 0}, {Dword(0), false, 0},   {Dword(0), true, 1},
      {Missing(), false, 0}, {Missing(), true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.stored.number << (c.checkedOnOk ? " checked" : " unchecked"));
    PrivateSettings settings;
    Put(settings, "GetListOnStartup", c.stored);
    OptionsForm form = LoadOptionsForm();
    // Only the box is changed; every other field stays as loaded, so storing must succeed and
    // return no refusal.
    form.getListOnStartup = c.checkedOnOk;
    ASSERT_EQ(StoreOptionsForm(form), std::nullopt);
    EXPECT_EQ(settings.ReadDword("GetListOnStartup"), c.written);
  }
}

TEST(OptionsLogic, GamePathMasterServerAndCommandLineLoading) {
  struct Case {
    const char* name;
    std::optional<std::string> steamVdf;  // SteamExe in Steam's settings file
    bool steamOnPath;                     // an executable "steam" on PATH
    Stored gamePath;
    Stored master;
    Stored commandLine;
    std::string expectedPath;  // "<bin>" stands for the PATH folder's steam
    std::string expectedMaster;
    std::string expectedCommandLine;
  };
  // For the game path, a stored non-empty GamePath wins over Steam's settings file, which wins
  // over a steam found in the PATH folder; an empty stored path counts as missing. The master
  // server falls back to "localhost" only when it is missing, so a stored empty text stays empty.
  // A numeric MasterServer value is still read as text.
  const Case cases[] = {
      {"first run, no Steam", std::nullopt, false, Missing(), Missing(), Missing(), "", "localhost",
       ""},
      {"Steam's settings give the path", std::string("/opt/steam/steam.sh"), false, Missing(),
       Missing(), Missing(), "/opt/steam/steam.sh", "localhost", ""},
      {"steam on PATH", std::nullopt, true, Missing(), Missing(), Missing(), "<bin>", "localhost",
       ""},
      {"an empty game path keeps Steam's", std::string("/opt/steam/steam.sh"), false, Str(""),
       Missing(), Missing(), "/opt/steam/steam.sh", "localhost", ""},
      {"a stored path wins whole over a longer Steam path",
       std::string("/very/long/path/to/steam/steam.sh"), false, Str("/g"), Missing(), Missing(),
       "/g", "localhost", ""},
      {"stored values as they are", std::nullopt, false, Str("/usr/games/steam"),
       Str("master.example.org"), Str("-novid -console"), "/usr/games/steam",
       "master.example.org", "-novid -console"},
      {"an empty master shows empty", std::nullopt, false, Missing(), Str(""), Str(""), "", "", ""},
      {"a master of another type still reads", std::nullopt, false, Missing(), Dword(0x41), Missing(),
       "", "A", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PrivateSettings settings;
    // These two steps set up the fallback sources in the private folder: Steam's settings file,
    // and an executable steam in Bin().
    if (c.steamVdf) settings.WriteSteamVdf(*c.steamVdf);
    if (c.steamOnPath) {
      const std::string steam = settings.Bin() + "/steam";
      WriteWholeFile(steam, "#!/bin/sh\n");
      // 0755 makes the script executable, which is what the PATH search in the "steam on PATH"
      // case needs.
      ASSERT_EQ(chmod(steam.c_str(), 0755), 0);
    }
    Put(settings, "GamePath", c.gamePath);
    Put(settings, "MasterServer", c.master);
    Put(settings, "CommandLine", c.commandLine);
    const OptionsForm form = LoadOptionsForm();
    // "<bin>" is resolved here because the private folder's path exists only once the settings
    // object is made.
    const std::string expectedPath =
        c.expectedPath == "<bin>" ? settings.Bin() + "/steam" : c.expectedPath;
    EXPECT_EQ(form.gamePath, expectedPath);
    EXPECT_EQ(form.masterServer, c.expectedMaster);
    EXPECT_EQ(form.commandLine, c.expectedCommandLine);
  }
}

// Every field holds a valid value, so a test can break one field and the refusal it gets comes
// from that field alone.
OptionsForm FullForm() {
  OptionsForm form;
  form.gamePath = "/usr/games/steam";
  form.commandLine = "-novid";
  form.masterServer = "master.example.org";
  form.interval = "5";
  form.queriesPerSecond = "250";
  form.queryRetries = "3";
  form.getListOnStartup = true;
  return form;
}

TEST(OptionsLogic, StoringWritesEveryValueIntoAFreshStore) {
  PrivateSettings settings;
  OptionsForm form = FullForm();
  // No settings key yet: the strings create it, so the numbers can follow.
  ASSERT_EQ(StoreOptionsForm(form), std::nullopt);
  EXPECT_EQ(settings.Read("GamePath"), "/usr/games/steam");
  EXPECT_EQ(settings.Read("CommandLine"), "-novid");
  EXPECT_EQ(settings.Read("MasterServer"), "master.example.org");
  EXPECT_EQ(settings.ReadDword("ServerViewUpdateInterval"), 5000);
  EXPECT_EQ(settings.ReadDword("GetListOnStartup"), 1);
  EXPECT_EQ(settings.ReadDword("QueriesPerSecond"), 250);
  EXPECT_EQ(settings.ReadDword("QueryRetries"), 3);

  // Empty texts and an empty interval are stored too, unchanged values again.
  form.gamePath = "";
  form.commandLine = "";
  form.interval = "";
  // "0" is valid in the field and is written as 0, even though reading 0 back through
  // ReadQueriesPerSecond gives the default.
  form.queriesPerSecond = "0";
  form.queryRetries = "0";
  form.getListOnStartup = false;
  // Marks the form as loaded with the box checked, so the unchecked box counts as a change and 0
  // is written.
  form.loadedGetListOnStartup = 1;
  ASSERT_EQ(StoreOptionsForm(form), std::nullopt);
  EXPECT_EQ(settings.Read("GamePath"), "");
  EXPECT_EQ(settings.Read("CommandLine"), "");
  // MasterServer was not edited in this round and keeps the text from the first store.
  EXPECT_EQ(settings.Read("MasterServer"), "master.example.org");
  // The empty interval is stored as 0, the value IntervalFieldToMs gives for "".
  EXPECT_EQ(settings.ReadDword("ServerViewUpdateInterval"), 0);
  EXPECT_EQ(settings.ReadDword("GetListOnStartup"), 0);
  EXPECT_EQ(settings.ReadDword("QueriesPerSecond"), 0);
  EXPECT_EQ(settings.ReadDword("QueryRetries"), 0);

  // What is stored reads back into the same form; texts of exactly 1023
  // bytes are stored whole.
  form = FullForm();
  // "/a b/" is 5 bytes, so with 1018 more bytes the path is exactly 1023 bytes, the largest
  // accepted.
  form.gamePath = "/a b/" + std::string(1018, 's');
  form.commandLine = std::string(1023, 'x');
  form.interval = "2147483";
  form.queriesPerSecond = "1000000";
  form.queryRetries = "5";
  ASSERT_EQ(StoreOptionsForm(form), std::nullopt);
  const OptionsForm loaded = LoadOptionsForm();
  EXPECT_EQ(loaded.gamePath, form.gamePath);
  EXPECT_EQ(loaded.commandLine, form.commandLine);
  EXPECT_EQ(loaded.masterServer, form.masterServer);
  EXPECT_EQ(loaded.interval, form.interval);
  EXPECT_EQ(loaded.queriesPerSecond, form.queriesPerSecond);
  EXPECT_EQ(loaded.queryRetries, form.queryRetries);
  EXPECT_EQ(loaded.getListOnStartup, form.getListOnStartup);
}

TEST(OptionsLogic, AFieldThatCannotBeStoredWholeIsRefusedAndNothingIsStored) {
  const std::string tooLong(1024, 'x');
  // "é" is two bytes: 1022 + 2 bytes no longer fit.
  const std::string tooLongUtf8 = std::string(1022, 'a') + "\xC3\xA9";
  struct Case {
    const char* name;
    std::function<void(OptionsForm&)> edit;
    OptionsField field;
    std::string text;
  };
  // Each case breaks one field and expects that field's own OptionsField and text. The byte limit
  // is counted in bytes, not characters, and the empty rate and retries fields are refused, unlike
  // an empty interval.
  const Case cases[] = {
      {"game path", [&](OptionsForm& f) { f.gamePath = tooLong; }, OptionsField::kGamePath,
       "Executable Location is too long: it may hold at most 1023 bytes."},
      {"command line", [&](OptionsForm& f) { f.commandLine = tooLong; }, OptionsField::kCommandLine,
       "Command Line is too long: it may hold at most 1023 bytes."},
      {"command line in UTF-8", [&](OptionsForm& f) { f.commandLine = tooLongUtf8; },
       OptionsField::kCommandLine, "Command Line is too long: it may hold at most 1023 bytes."},
      {"master server", [&](OptionsForm& f) { f.masterServer = tooLong; }, OptionsField::kMasterServer,
       "Master Server is too long: it may hold at most 1023 bytes."},
      {"interval", [](OptionsForm& f) { f.interval = "2147484"; }, OptionsField::kInterval,
       kIntervalTooLargeText},
      {"negative interval", [](OptionsForm& f) { f.interval = "-2147484"; }, OptionsField::kInterval,
       kIntervalTooLargeText},
      {"queries per second over a million", [](OptionsForm& f) { f.queriesPerSecond = "1000001"; },
       OptionsField::kQueriesPerSecond, kQueriesPerSecondText},
      {"queries per second empty", [](OptionsForm& f) { f.queriesPerSecond = ""; },
       OptionsField::kQueriesPerSecond, kQueriesPerSecondText},
      {"retries over five", [](OptionsForm& f) { f.queryRetries = "6"; }, OptionsField::kQueryRetries,
       "Retries per server must be a whole number from 0 to 5."},
      {"retries empty", [](OptionsForm& f) { f.queryRetries = ""; }, OptionsField::kQueryRetries,
       kQueryRetriesText},
      {"steam master", [&](OptionsForm& f) { f.steamMaster = tooLong; }, OptionsField::kSteamMaster,
       "Steam master is too long: it may hold at most 1023 bytes."},
      {"steam filter", [&](OptionsForm& f) { f.steamFilter = tooLong; }, OptionsField::kSteamFilter,
       "Filter is too long: it may hold at most 1023 bytes."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PrivateSettings settings;
    // GamePath starts as "/old", so any partial write of FullForm's GamePath would change the
    // file.
    ASSERT_EQ(settings.Store().WriteString("GamePath", "/old"), 0);
    const std::string before = settings.FileText();
    OptionsForm form = FullForm();
    c.edit(form);
    const std::optional<OptionsRefusal> refusal = StoreOptionsForm(form);
    ASSERT_TRUE(refusal.has_value());
    EXPECT_EQ(refusal->field, c.field);
    EXPECT_EQ(refusal->text, c.text);
    // The file text must match byte for byte, so a refusal writes none of the form's valid fields
    // either.
    EXPECT_EQ(settings.FileText(), before);
  }
}

// The list source and the Steam master's texts are stored only when the user
// changed them, so that OK after opening the window adds nothing new.
TEST(OptionsLogic, ListSourceAndSteamTextsAreStoredOnlyWhenChanged) {
  PrivateSettings settings;
  OptionsForm form = LoadOptionsForm();
  // On a fresh store, the list source, Steam master and filter are given their defaults without
  // reading anything stored.
  EXPECT_EQ(form.listSource, ListSource::kTarnwickMaster);
  EXPECT_EQ(form.steamMaster, "hl2master.steampowered.com:27011");
  EXPECT_EQ(form.steamFilter, "\\appid\\220");  // the default game's
  ASSERT_EQ(StoreOptionsForm(form), std::nullopt);
  // Storing the unchanged defaults must leave all three names absent from the file, not written
  // with their default values.
  for (const char* name : {"ListSource", "SteamMaster", "SteamFilter"}) {
    EXPECT_FALSE(settings.Store().ReadValue(name).has_value()) << name;
  }

  form.listSource = ListSource::kSteamMaster;
  form.steamMaster = "127.0.0.1:27999";
  form.steamFilter = "\\gamedir\\hl2mp\\empty\\1";
  ASSERT_EQ(StoreOptionsForm(form), std::nullopt);
  // The list source is stored as the text "Steam master", not as a number.
  EXPECT_EQ(settings.Read("ListSource"), "Steam master");
  const OptionsForm loaded = LoadOptionsForm();
  EXPECT_EQ(loaded.listSource, ListSource::kSteamMaster);
  EXPECT_EQ(loaded.steamMaster, "127.0.0.1:27999");
  EXPECT_EQ(loaded.steamFilter, "\\gamedir\\hl2mp\\empty\\1");
  // ReadListSource reads the same stored value that LoadOptionsForm shows.
  EXPECT_EQ(ReadListSource(), ListSource::kSteamMaster);
}

TEST(StartUpLogic, UnconfiguredWhenTheGamePathIsMissingOrEmpty) {
  struct Case {
    const char* name;
    Stored gamePath;
    bool unconfigured;
  };
  // Only a missing or empty path counts as unconfigured; a single blank is not trimmed and counts
  // as a path.
  const Case cases[] = {
      {"first run", Missing(), true},
      {"empty", Str(""), true},
      {"a path", Str("/usr/games/steam"), false},
      {"a blank", Str(" "), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PrivateSettings settings;
    Put(settings, "GamePath", c.gamePath);
    EXPECT_EQ(GamePathUnconfigured(), c.unconfigured);
  }
}

}  // namespace
