// The server list's rows without a window: the model's order and look-ups,
// and the download's and refresh's queries applied to it in batches, against
// fake game servers on loopback.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/list_scans.h"
#include "app/server_list_model.h"
#include "support/udp_fake_server.h"

using namespace std::chrono_literals;

namespace {

// A row that answered, at "a.b.c.d:port".
ServerRow Row(const std::string& key, const std::string& name = "old") {
  const std::size_t colon = key.rfind(':');
  ServerRow row = *SilentRow(key.substr(0, colon), std::stoi(key.substr(colon + 1)), name, RowSource::kDownload);
  row.answered = true;
  row.type = "Dedicated";
  row.maxPlayers = 16;
  row.map = "dm_lockdown";
  row.pingMs = 1;
  return row;
}

// The rows in record (sequence) order, as the list shows them unsorted.
std::vector<const ServerRow*> InRecordOrder(const ServerListModel& model) {
  std::vector<const ServerRow*> rows;
  for (std::size_t i = 0; i < model.Size(); ++i) rows.push_back(&model.Row(i));
  std::sort(rows.begin(), rows.end(), [](const ServerRow* a, const ServerRow* b) { return a->sequence < b->sequence; });
  return rows;
}

std::vector<std::string> Addresses(const ServerListModel& model) {
  std::vector<std::string> keys;
  for (const ServerRow* row : InRecordOrder(model)) keys.push_back(row->Key());
  return keys;
}

std::vector<std::string> Names(const ServerListModel& model) {
  std::vector<std::string> names;
  for (const ServerRow* row : InRecordOrder(model)) names.push_back(row->name);
  return names;
}

std::string Cell(const UdpFakeServer& server) { return "127.0.0.1:" + std::to_string(server.Port()); }

ServerDescription Described(const std::string& name, const std::string& map = "dm_lockdown",
                            const std::string& game = "Half-Life 2") {
  ServerDescription d;
  d.name = name;
  d.map = map;
  d.game = game;
  return d;
}

ScanOptions Quick() {
  ScanOptions options;
  options.timeout = 400ms;
  return options;
}

// Applies results as the window's batch timer would, until pred holds.
template <typename Pred>
bool ApplyUntil(ListScans& scans, ServerListModel& model, Pred pred, std::chrono::milliseconds limit = 5000ms) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (pred(scans.ApplyResults(model))) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

ServerRow Numbered(std::uint64_t sequence, const std::string& key, const std::string& name = "old") {
  ServerRow row = Row(key, name);
  row.sequence = sequence;
  return row;
}

TEST(ServerListModel, RowsKeepTheirSlotsAndAreFoundByNumber) {
  ServerListModel model;
  const std::uint64_t first = model.ReserveSequences(10);
  EXPECT_EQ(model.Insert(Numbered(first + 5, "10.0.0.5:1")), 0u);
  EXPECT_EQ(model.Insert(Numbered(first + 2, "10.0.0.2:1")), 1u);
  EXPECT_EQ(model.Insert(Numbered(first + 9, "10.0.0.9:1")), 2u);
  EXPECT_EQ(model.Insert(Numbered(first + 3, "10.0.0.3:1")), 3u);
  // A row added later gets a number behind every reserved one.
  EXPECT_EQ(model.Append(Row("10.9.9.9:1")), 4u);
  EXPECT_EQ(Addresses(model),
            (std::vector<std::string>{"10.0.0.2:1", "10.0.0.3:1", "10.0.0.5:1", "10.0.0.9:1", "10.9.9.9:1"}));

  EXPECT_EQ(model.Find(first + 5), std::optional<std::size_t>(0));
  EXPECT_FALSE(model.Find(first + 4).has_value());
  EXPECT_EQ(model.Update(first + 9, Row("10.0.0.9:1", "new")), std::optional<std::size_t>(2));
  EXPECT_EQ(model.Row(2).name, "new");
  EXPECT_EQ(model.Row(2).sequence, first + 9);
  model.Remove({0, 3, 99});  // a slot past the end is no row
  EXPECT_FALSE(model.Find(first + 5).has_value());
  EXPECT_FALSE(model.Update(first + 5, Row("10.0.0.5:1", "late")).has_value());
  EXPECT_EQ(model.Find(first + 9), std::optional<std::size_t>(1));
  EXPECT_EQ(Addresses(model), (std::vector<std::string>{"10.0.0.2:1", "10.0.0.9:1", "10.9.9.9:1"}));
  // Numbers are never handed out twice, not even after a clear.
  model.Clear();
  EXPECT_GT(model.NextSequence(), first + 10);
  // A number from before the clear is still found once stored.
  const std::uint64_t later = model.ReserveSequences(5);
  EXPECT_EQ(model.Insert(Numbered(later + 2, "10.0.1.1:1")), 0u);
  EXPECT_EQ(model.Insert(Numbered(first + 1, "10.0.1.2:1")), 1u);
  EXPECT_EQ(model.Find(later + 2), std::optional<std::size_t>(0));
  EXPECT_EQ(model.Find(first + 1), std::optional<std::size_t>(1));
  EXPECT_FALSE(model.Find(first + 2).has_value());
  EXPECT_FALSE(model.Find(later + 99).has_value());
}

TEST(ServerListModel, FavouriteMarksFollowTheKeys) {
  ServerListModel model;
  model.MarkFavourites({"10.0.0.1:27015"});
  model.Append(Row("10.0.0.1:27015"));
  model.Append(Row("10.0.0.1:27016"));
  EXPECT_TRUE(model.Row(0).favourite);
  EXPECT_FALSE(model.Row(1).favourite);
  model.MarkFavourites({"10.0.0.1:27016"});
  EXPECT_FALSE(model.Row(0).favourite);
  EXPECT_TRUE(model.Row(1).favourite);
  // A rewrite keeps the mark.
  model.Update(model.Row(1).sequence, Row("10.0.0.1:27016", "new"));
  EXPECT_TRUE(model.Row(1).favourite);
  EXPECT_TRUE(model.ListsKey("10.0.0.1:27015"));
  EXPECT_FALSE(model.ListsKey("10.0.0.1:2701"));
  EXPECT_FALSE(model.ListsKey("10.0.0.1:27015 "));
}

TEST(ListScans, DownloadRowsComeInRecordOrderWhateverOrderTheRepliesCome) {
  // Later records answer first, and some get no row.
  UdpFakeServer slow(Described("Slow"));
  slow.SetDelay(250ms);
  UdpFakeServer silent(Described("Silent"));
  silent.SetAllSilent();
  UdpFakeServer menu(Described("Menu", "background01"));
  UdpFakeServer middle(Described("Middle"));
  middle.SetDelay(100ms);
  UdpFakeServer quick(Described("Quick"));
  UdpFakeServer otherGame(Described("Other", "de_dust", "Counter-Strike"));

  ServerListModel model;
  model.Append(Row("10.0.0.1:1"));  // an earlier list
  ListScans scans;
  model.Clear();
  scans.BeginDownload(Quick(), model.ReserveSequences(kDownloadRecordLimit));
  EXPECT_TRUE(scans.DownloadRunning());
  for (const UdpFakeServer* server : {&slow, &silent, &menu, &middle, &quick, &otherGame}) {
    scans.AddRecord(server->Address(), server->Port());
  }
  EXPECT_EQ(scans.DownloadRecords(), 6u);
  // A row typed in meanwhile goes behind the download's rows.
  model.Append(Row("10.0.0.2:2", "typed"));
  scans.EndRecords();

  int ends = 0;
  ASSERT_TRUE(ApplyUntil(scans, model, [&](const ListScans::Applied& a) {
    ends += a.downloadEnded ? 1 : 0;
    return !scans.DownloadRunning();
  }));
  EXPECT_EQ(ends, 1);
  // The server of another game gets no row: it would be joined as this one.
  EXPECT_EQ(Names(model), (std::vector<std::string>{"Slow", "Middle", "Quick", "typed"}));
  EXPECT_EQ(scans.DownloadEnded(), 6u);
  // Nothing comes after the end.
  std::this_thread::sleep_for(50ms);
  const ListScans::Applied after = scans.ApplyResults(model);
  EXPECT_FALSE(after.rowsChanged || after.downloadEnded);
}

TEST(ListScans, NewDownloadDropsTheResultsOfTheOldOne) {
  UdpFakeServer old(Described("Old"));
  UdpFakeServer fresh(Described("Fresh"));
  ServerListModel model;
  ListScans scans;
  scans.BeginDownload(Quick(), model.ReserveSequences(kDownloadRecordLimit));
  scans.AddRecord(old.Address(), old.Port());
  ASSERT_TRUE(old.WaitForAnswers('T', 1, 2000ms));  // its reply waits, unapplied

  model.Clear();
  scans.BeginDownload(Quick(), model.ReserveSequences(kDownloadRecordLimit));
  scans.AddRecord(fresh.Address(), fresh.Port());
  scans.EndRecords();
  ASSERT_TRUE(ApplyUntil(scans, model, [&](const ListScans::Applied&) { return !scans.DownloadRunning(); }));
  EXPECT_EQ(Names(model), (std::vector<std::string>{"Fresh"}));
}

TEST(ListScans, DownloadWithoutRecordsEndsAtOnce) {
  ServerListModel model;
  ListScans scans;
  scans.BeginDownload(Quick(), model.ReserveSequences(kDownloadRecordLimit));
  scans.EndRecords();
  ASSERT_TRUE(ApplyUntil(scans, model, [](const ListScans::Applied& a) { return a.downloadEnded; }, 2000ms));
  EXPECT_EQ(model.Size(), 0u);
  // Records after the end, or with no download begun, go nowhere.
  scans.AddRecord("127.0.0.1", 1);
  EXPECT_EQ(scans.DownloadRecords(), 0u);
}

TEST(ListScans, RefreshRewritesAnsweringRowsOfTheGameAndKeepsTheOthers) {
  struct Case {
    const char* name;
    std::string map;
    std::string game;
    bool silent;
    bool rewritten;
  };
  const Case cases[] = {
      {"answers", "dm_lockdown", "Half-Life 2", false, true},
      {"now on the background map", "background01", "Half-Life 2", false, true},
      {"another game", "de_dust", "Counter-Strike", false, false},
      {"game with a suffix", "dm_lockdown", "Half-Life 2 Deathmatch", false, false},
      {"silent", "dm_lockdown", "Half-Life 2", true, false},
  };
  std::vector<std::unique_ptr<UdpFakeServer>> servers;
  ServerListModel model;
  for (const Case& c : cases) {
    servers.push_back(std::make_unique<UdpFakeServer>(Described(c.name, c.map, c.game)));
    servers.back()->SetAllSilent(c.silent);
    model.Append(Row(Cell(*servers.back())));
  }
  ListScans scans;
  ASSERT_TRUE(scans.BeginRefresh(model, Quick()));
  EXPECT_FALSE(scans.BeginRefresh(model, Quick()));  // one refresh at a time
  ASSERT_TRUE(ApplyUntil(scans, model, [](const ListScans::Applied& a) { return a.refreshEnded; }));
  EXPECT_FALSE(scans.RefreshRunning());

  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(model.Row(i).name, cases[i].rewritten ? cases[i].name : "old");
    EXPECT_EQ(model.Row(i).Key(), Cell(*servers[i]));
    // Asked once; the silent one again at each of the engine's resends.
    EXPECT_EQ(servers[i]->Requests('T'), cases[i].silent ? 1 + Quick().retries : 1);
  }
  EXPECT_TRUE(scans.BeginRefresh(model, Quick()));
}

// A row whose server does not answer keeps its facts and is marked silent
// until it answers again; an answer of another game changes nothing, and only
// rows that changed are reported for repainting.
TEST(ListScans, RefreshMarksRowsWhoseServersStoppedAnsweringSilent) {
  enum class Before { kAnswering, kSilent, kNeverAnswered };
  enum class Server { kAnswers, kSilent, kOtherGame };
  struct Case {
    const char* name;
    Before before;
    Server server;
    bool answering;  // after the refresh
    bool silent;
    bool rewritten;  // the reply's facts taken
    bool reported;   // in refreshSlots
  };
  const Case cases[] = {
      {"answering, goes silent", Before::kAnswering, Server::kSilent, false, true, false, true},
      {"silent, stays silent", Before::kSilent, Server::kSilent, false, true, false, false},
      {"silent, answers again", Before::kSilent, Server::kAnswers, true, false, true, true},
      {"answering, answers", Before::kAnswering, Server::kAnswers, true, false, true, true},
      {"silent, another game answers", Before::kSilent, Server::kOtherGame, false, true, false, false},
      {"answering, another game answers", Before::kAnswering, Server::kOtherGame, true, false, false, false},
      {"never answered, silent", Before::kNeverAnswered, Server::kSilent, false, false, false, false},
  };
  std::vector<std::unique_ptr<UdpFakeServer>> servers;
  ServerListModel model;
  for (const Case& c : cases) {
    const bool otherGame = c.server == Server::kOtherGame;
    servers.push_back(std::make_unique<UdpFakeServer>(
        Described(c.name, otherGame ? "de_dust" : "dm_overwatch", otherGame ? "Counter-Strike" : "Half-Life 2")));
    servers.back()->SetAllSilent(c.server == Server::kSilent);
    ServerRow row = Row(Cell(*servers.back()));
    row.players = 5;
    row.pingMs = 33;
    row.lastAnswered = 1000;
    row.answered = c.before != Before::kNeverAnswered;
    row.silent = c.before == Before::kSilent;
    model.Append(row);
  }
  ListScans scans;
  ASSERT_TRUE(scans.BeginRefresh(model, Quick()));
  std::vector<std::size_t> reported;
  ASSERT_TRUE(ApplyUntil(scans, model, [&](const ListScans::Applied& a) {
    EXPECT_EQ(a.changedSlots, a.refreshSlots);
    reported.insert(reported.end(), a.refreshSlots.begin(), a.refreshSlots.end());
    return a.refreshEnded;
  }));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const ServerRow& row = model.Row(i);
    EXPECT_EQ(row.Answering(), c.answering);
    EXPECT_EQ(row.silent, c.silent);
    EXPECT_EQ(std::count(reported.begin(), reported.end(), i), c.reported ? 1 : 0);
    if (c.rewritten) {
      EXPECT_EQ(row.name, c.name);
      EXPECT_EQ(row.map, "dm_overwatch");
      EXPECT_EQ(row.players, 0);
      EXPECT_GT(row.lastAnswered, 1000);
    } else {
      // The old facts, the ping included: only the Ping cell hides it.
      EXPECT_EQ(row.name, "old");
      EXPECT_EQ(row.map, "dm_lockdown");
      EXPECT_EQ(row.players, 5);
      EXPECT_EQ(row.pingMs, 33);
      EXPECT_EQ(row.lastAnswered, 1000);
      EXPECT_EQ(row.Key(), Cell(*servers[i]));
    }
  }
}

TEST(ListScans, RowRemovedDuringARefreshStaysRemoved) {
  UdpFakeServer first(Described("First"));
  UdpFakeServer removed(Described("Removed"));
  removed.SetDelay(150ms);
  UdpFakeServer last(Described("Last"));
  ServerListModel model;
  for (const UdpFakeServer* server : {&first, &removed, &last}) model.Append(Row(Cell(*server)));

  ListScans scans;
  ASSERT_TRUE(scans.BeginRefresh(model, Quick()));
  model.Remove({1});
  ASSERT_TRUE(ApplyUntil(scans, model, [](const ListScans::Applied& a) { return a.refreshEnded; }));
  EXPECT_EQ(removed.Requests('T'), 1);
  EXPECT_EQ(Names(model), (std::vector<std::string>{"First", "Last"}));
}

// Favourites get a row after every download, listed or not, answering or
// not, whatever game they run.
TEST(ListScans, KeptServersAlwaysGetARow) {
  UdpFakeServer listedSilent(Described("Listed silent"));
  listedSilent.SetAllSilent();
  UdpFakeServer listedOtherGame(Described("Listed other", "de_dust", "Counter-Strike"));
  UdpFakeServer unlistedSilent(Described("Unlisted silent"));
  unlistedSilent.SetAllSilent();
  UdpFakeServer unlistedAnswering(Described("Unlisted answering"));
  UdpFakeServer plain(Described("Plain"));

  std::vector<ListScans::KeptServer> kept;
  for (const UdpFakeServer* server : {&listedSilent, &listedOtherGame, &unlistedSilent, &unlistedAnswering}) {
    kept.push_back({server->Address(), server->Port(), "stored name"});
  }
  ServerListModel model;
  ListScans scans;
  scans.BeginDownload(Quick(), model.ReserveSequences(kDownloadRecordLimit + kept.size()), kept);
  for (const UdpFakeServer* server : {&plain, &listedSilent, &listedOtherGame}) {
    scans.AddRecord(server->Address(), server->Port());
  }
  scans.EndRecords();
  ASSERT_TRUE(ApplyUntil(scans, model, [&](const ListScans::Applied&) { return !scans.DownloadRunning(); }));
  // Listed favourites keep their record's place; the others follow.
  EXPECT_EQ(Names(model), (std::vector<std::string>{"Plain", "stored name", "Listed other", "stored name",
                                                    "Unlisted answering"}));
  EXPECT_EQ(Addresses(model), (std::vector<std::string>{Cell(plain), Cell(listedSilent), Cell(listedOtherGame),
                                                        Cell(unlistedSilent), Cell(unlistedAnswering)}));
  const std::vector<const ServerRow*> rows = InRecordOrder(model);
  EXPECT_FALSE(rows[1]->answered);
  EXPECT_FALSE(rows[3]->answered);
  EXPECT_TRUE(rows[4]->answered);
  EXPECT_EQ(rows[0]->source, RowSource::kDownload);
  EXPECT_EQ(rows[1]->source, RowSource::kFavourite);
  // Each server was asked once: a listed favourite is not queried twice.
  EXPECT_EQ(listedOtherGame.Requests('T'), 1);
}

// A server is its numeric endpoint: a master that lists one twice, spelt
// two ways inet_aton reads alike, gets it one row and one query, and a kept
// server listed under another spelling keeps its record's place once.
TEST(ListScans, ADownloadGivesAnEndpointOneRowHoweverItsAddressIsSpelt) {
  const char* const spellings[] = {"127.0.0.1", "127.0.0.01", "127.1", "127.0.1", "0x7f.0.0.1", "2130706433"};
  for (const char* spelling : spellings) {
    SCOPED_TRACE(spelling);
    for (const bool kept : {false, true}) {
      SCOPED_TRACE(kept ? "kept" : "not kept");
      UdpFakeServer listed(Described("Listed"));
      UdpFakeServer other(Described("Other"));  // the same address, another port
      std::vector<ListScans::KeptServer> keep;
      if (kept) keep.push_back({listed.Address(), listed.Port(), "stored name"});
      ScanOptions once = Quick();
      once.retries = 0;
      ServerListModel model;
      ListScans scans;
      scans.BeginDownload(once, model.ReserveSequences(kDownloadRecordLimit + keep.size()), keep);
      scans.AddRecord(spelling, listed.Port());
      scans.AddRecord(other.Address(), other.Port());
      scans.AddRecord(listed.Address(), listed.Port());
      scans.AddRecord("127.0.0.01", other.Port());
      EXPECT_EQ(scans.DownloadRecords(), 2u);
      scans.EndRecords();
      ASSERT_TRUE(ApplyUntil(scans, model, [&](const ListScans::Applied&) { return !scans.DownloadRunning(); }));
      EXPECT_EQ(Names(model), (std::vector<std::string>{"Listed", "Other"}));
      EXPECT_EQ(Addresses(model), (std::vector<std::string>{Cell(listed), Cell(other)}));
      EXPECT_EQ(InRecordOrder(model)[0]->source, kept ? RowSource::kFavourite : RowSource::kDownload);
      EXPECT_EQ(listed.Requests('T'), 1);
      EXPECT_EQ(other.Requests('T'), 1);
    }
  }
}

// A refresh asks each endpoint once and gives its result to every row of it:
// the answer rewrites them all, silence marks them all.
TEST(ListScans, ARefreshAsksAnEndpointOnceForAllItsRows) {
  UdpFakeServer twice(Described("Twice"));
  UdpFakeServer silent(Described("Silent"));
  silent.SetAllSilent();
  UdpFakeServer single(Described("Single"));
  ServerListModel model;
  for (const UdpFakeServer* server : {&twice, &silent, &single, &twice, &silent}) model.Append(Row(Cell(*server)));
  ScanOptions once = Quick();
  once.retries = 0;
  ListScans scans;
  ASSERT_TRUE(scans.BeginRefresh(model, once));
  std::vector<std::size_t> reported;
  ASSERT_TRUE(ApplyUntil(scans, model, [&](const ListScans::Applied& a) {
    reported.insert(reported.end(), a.refreshSlots.begin(), a.refreshSlots.end());
    return a.refreshEnded;
  }));
  EXPECT_EQ(Names(model), (std::vector<std::string>{"Twice", "old", "Single", "Twice", "old"}));
  for (const std::size_t slot : {1u, 4u}) EXPECT_TRUE(model.Row(slot).silent) << slot;
  std::sort(reported.begin(), reported.end());
  EXPECT_EQ(reported, (std::vector<std::size_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(twice.Requests('T'), 1);
  EXPECT_EQ(silent.Requests('T'), 1);
  EXPECT_EQ(single.Requests('T'), 1);

  // The same for the selected rows; a row selected twice is one row.
  model.Update(model.Row(3).sequence, Row(Cell(twice), "older"));
  model.Update(model.Row(0).sequence, Row(Cell(twice), "older"));
  ASSERT_TRUE(scans.BeginRefresh(model, {3, 0, 3}, once));
  ASSERT_TRUE(ApplyUntil(scans, model, [](const ListScans::Applied& a) { return a.refreshEnded; }));
  EXPECT_EQ(model.Row(0).name, "Twice");
  EXPECT_EQ(model.Row(3).name, "Twice");
  EXPECT_EQ(twice.Requests('T'), 2);
}

TEST(ListScans, RowsGetTheirCountryLookedUpOnTheScansThreads) {
  UdpFakeServer answering(Described("Answering"));
  UdpFakeServer silentKept(Described("Silent kept"));
  silentKept.SetAllSilent();
  UdpFakeServer silent(Described("Silent"));
  silent.SetAllSilent();
  // Every server here is on loopback, which the real lookup gives no
  // country: the lookup's stand-in names one by port, and notes its threads.
  std::mutex mutex;
  std::vector<std::thread::id> threads;
  ListScans scans;
  scans.SetCountryOf([&](const std::string& dotted) {
    std::lock_guard<std::mutex> lock(mutex);
    threads.push_back(std::this_thread::get_id());
    return dotted == "127.0.0.1" ? std::string("ZZ") : std::string();
  });
  ServerListModel model;
  const std::vector<ListScans::KeptServer> kept = {{silentKept.Address(), silentKept.Port(), "kept"}};
  scans.BeginDownload(Quick(), model.ReserveSequences(kDownloadRecordLimit + kept.size()), kept);
  scans.AddRecord(answering.Address(), answering.Port());
  scans.AddRecord(silent.Address(), silent.Port());
  scans.EndRecords();
  ASSERT_TRUE(ApplyUntil(scans, model, [&](const ListScans::Applied&) { return !scans.DownloadRunning(); }));
  // The silent server that is not kept gets no row; the kept one shows its country unanswered.
  ASSERT_EQ(Names(model), (std::vector<std::string>{"Answering", "kept"}));
  for (const ServerRow* row : InRecordOrder(model)) EXPECT_EQ(row->country, "ZZ") << row->name;

  // A refresh's fresh facts bring the country too.
  model.Clear();
  model.Append(Row(Cell(answering)));
  ASSERT_EQ(model.Row(0).country, "");
  ASSERT_TRUE(scans.BeginRefresh(model, Quick()));
  ASSERT_TRUE(ApplyUntil(scans, model, [](const ListScans::Applied& a) { return a.refreshEnded; }));
  EXPECT_EQ(model.Row(0).name, "Answering");
  EXPECT_EQ(model.Row(0).country, "ZZ");

  std::lock_guard<std::mutex> lock(mutex);
  ASSERT_FALSE(threads.empty());
  // This thread applies the results, as the UI thread does: it never looks up.
  for (const std::thread::id& id : threads) EXPECT_NE(id, std::this_thread::get_id());
}

TEST(ListScans, StopAllEndsEveryScanWithoutFurtherResults) {
  // A fake server answers one request at a time: one server per scan.
  UdpFakeServer listed(Described("Listed"));
  UdpFakeServer refreshed(Described("Refreshed"));
  listed.SetDelay(200ms);
  refreshed.SetDelay(200ms);
  ServerListModel model;
  model.Append(Row(Cell(refreshed)));
  ListScans scans;
  scans.BeginDownload(Quick(), model.ReserveSequences(kDownloadRecordLimit));
  scans.AddRecord(listed.Address(), listed.Port());
  ASSERT_TRUE(scans.BeginRefresh(model, Quick()));
  ASSERT_TRUE(listed.WaitForRequests('T', 1, 2000ms));
  ASSERT_TRUE(refreshed.WaitForRequests('T', 1, 2000ms));
  scans.StopAll();
  // Both replies come back after the stop.
  ASSERT_TRUE(listed.WaitForAnswers('T', 1, 5000ms));
  ASSERT_TRUE(refreshed.WaitForAnswers('T', 1, 5000ms));
  const ListScans::Applied applied = scans.ApplyResults(model);
  EXPECT_FALSE(applied.rowsChanged);
  EXPECT_EQ(Names(model), (std::vector<std::string>{"old"}));
}

}  // namespace

namespace {

// "Stop" in the middle of a download and of a refresh: the rows that came
// stay, the queries in flight are dropped, records after it go nowhere, and
// the counts say how far the queries got.
TEST(ListScans, StopKeepsTheRowsThatCameAndDropsTheRest) {
  for (const bool refresh : {false, true}) {
    SCOPED_TRACE(refresh ? "refresh" : "download");
    UdpFakeServer quick(Described("Quick"));
    UdpFakeServer slow(Described("Slow"));
    // Far enough behind the quick one that a busy machine never applies both in one batch.
    slow.SetDelay(1500ms);
    ScanOptions patient = Quick();
    patient.timeout = 3000ms;
    ServerListModel model;
    ListScans scans;
    if (refresh) {
      model.Append(Row(Cell(quick)));
      model.Append(Row(Cell(slow)));
      ASSERT_TRUE(scans.BeginRefresh(model, patient));
    } else {
      scans.BeginDownload(patient, model.ReserveSequences(kDownloadRecordLimit));
      scans.AddRecord(quick.Address(), quick.Port());
      scans.AddRecord(slow.Address(), slow.Port());
    }
    ASSERT_TRUE(slow.WaitForRequests('T', 1, 2000ms));
    ASSERT_TRUE(ApplyUntil(scans, model, [&](const ListScans::Applied&) {
      return refresh ? Names(model).front() == "Quick" : model.Size() == 1;
    }));

    const ListScans::Stopped stopped = scans.StopQueries();
    EXPECT_TRUE(stopped.anything);
    EXPECT_EQ(stopped.queried, 1u);
    EXPECT_EQ(stopped.total, 2u);
    EXPECT_FALSE(scans.DownloadRunning() || scans.RefreshRunning());
    // The master's records that still come, and its end, feed nothing.
    scans.AddRecord(quick.Address(), quick.Port());
    scans.EndRecords();
    ASSERT_TRUE(slow.WaitForAnswers('T', 1, 5000ms));  // the slow server's reply comes after the stop
    // A resend it holds behind that reply would make the next list wait out
    // a second delay: answer it at once.
    slow.SetDelay(0ms);
    const ListScans::Applied after = scans.ApplyResults(model);
    EXPECT_FALSE(after.rowsChanged || after.downloadEnded || after.refreshEnded);
    EXPECT_EQ(Names(model), refresh ? (std::vector<std::string>{"Quick", "old"}) : (std::vector<std::string>{"Quick"}));
    EXPECT_FALSE(scans.StopQueries().anything);  // nothing left to stop

    // The next list starts afresh.
    if (refresh) {
      ASSERT_TRUE(scans.BeginRefresh(model, patient));
      ASSERT_TRUE(ApplyUntil(scans, model, [](const ListScans::Applied& a) { return a.refreshEnded; }));
      EXPECT_EQ(Names(model), (std::vector<std::string>{"Quick", "Slow"}));
    } else {
      model.Clear();
      scans.BeginDownload(patient, model.ReserveSequences(kDownloadRecordLimit));
      scans.AddRecord(slow.Address(), slow.Port());
      scans.EndRecords();
      ASSERT_TRUE(ApplyUntil(scans, model, [&](const ListScans::Applied&) { return !scans.DownloadRunning(); }));
      EXPECT_EQ(Names(model), (std::vector<std::string>{"Slow"}));
    }
  }
}

// A download's rows go to one model and a refresh's to another, as when the
// user refreshes the favourites while the internet list downloads.
TEST(ListScans, DownloadAndRefreshFillTheirOwnModels) {
  UdpFakeServer listed(Described("Listed"));
  UdpFakeServer favourite(Described("Favourite"));
  ServerListModel internet;
  ServerListModel favourites;
  favourites.Append(Row(Cell(favourite)));
  ListScans scans;
  scans.BeginDownload(Quick(), internet.ReserveSequences(kDownloadRecordLimit));
  scans.AddRecord(listed.Address(), listed.Port());
  scans.EndRecords();
  ASSERT_TRUE(scans.BeginRefresh(favourites, Quick()));
  std::vector<std::size_t> downloadSlots;
  std::vector<std::size_t> refreshSlots;
  const auto end = std::chrono::steady_clock::now() + 5000ms;
  while ((scans.DownloadRunning() || scans.RefreshRunning()) && std::chrono::steady_clock::now() < end) {
    const ListScans::Applied a = scans.ApplyResults(internet, favourites);
    downloadSlots.insert(downloadSlots.end(), a.downloadSlots.begin(), a.downloadSlots.end());
    refreshSlots.insert(refreshSlots.end(), a.refreshSlots.begin(), a.refreshSlots.end());
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(Names(internet), (std::vector<std::string>{"Listed"}));
  EXPECT_EQ(Names(favourites), (std::vector<std::string>{"Favourite"}));
  EXPECT_EQ(downloadSlots, (std::vector<std::size_t>{0}));
  EXPECT_EQ(refreshSlots, (std::vector<std::size_t>{0}));
}

}  // namespace
