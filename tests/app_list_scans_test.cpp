// The server list's rows without a window: the model's order and look-ups,
// and the download's and refresh's queries applied to it in batches, against
// fake game servers on loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/list_scans.h"
#include "app/server_list_model.h"
#include "support/udp_fake_server.h"

using namespace std::chrono_literals;

namespace {

RowTexts Row(const std::string& address, const std::string& name = "old") {
  return RowTexts{"Dedicated", address, name, "0/16", "dm_lockdown", "1"};
}

std::vector<std::string> Addresses(const ServerListModel& model) {
  std::vector<std::string> cells;
  for (std::size_t i = 0; i < model.Size(); ++i) cells.push_back(model.Row(i).texts[kAddressColumn]);
  return cells;
}

std::vector<std::string> Names(const ServerListModel& model) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < model.Size(); ++i) names.push_back(model.Row(i).texts[2]);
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

TEST(ServerListModel, RowsStayInSequenceOrder) {
  ServerListModel model;
  const std::uint64_t first = model.ReserveSequences(10);
  EXPECT_EQ(model.Insert(first + 5, Row("a:5")), 0u);
  EXPECT_EQ(model.Insert(first + 2, Row("a:2")), 0u);
  EXPECT_EQ(model.Insert(first + 9, Row("a:9")), 2u);
  EXPECT_EQ(model.Insert(first + 3, Row("a:3")), 1u);
  // A row added later goes behind every reserved number.
  EXPECT_EQ(model.Append(Row("typed:1")), 4u);
  EXPECT_EQ(Addresses(model), (std::vector<std::string>{"a:2", "a:3", "a:5", "a:9", "typed:1"}));

  EXPECT_EQ(model.Find(first + 5), std::optional<std::size_t>(2));
  EXPECT_FALSE(model.Find(first + 4).has_value());
  EXPECT_TRUE(model.Update(first + 9, Row("a:9", "new")));
  EXPECT_EQ(model.Row(3).texts[2], "new");
  model.Remove(2);
  EXPECT_FALSE(model.Find(first + 5).has_value());
  EXPECT_FALSE(model.Update(first + 5, Row("a:5", "late")));
  model.Remove(99);  // no such row: nothing happens
  EXPECT_EQ(Addresses(model), (std::vector<std::string>{"a:2", "a:3", "a:9", "typed:1"}));
  // Numbers are never handed out twice, not even after a clear.
  model.Clear();
  EXPECT_GT(model.NextSequence(), first + 10);
}

TEST(ServerListModel, ListsAddressComparesTheCellAsTheFieldBufferHoldsIt) {
  ServerListModel model;
  model.Append(Row("10.0.0.1:27015"));
  model.Append(Row(std::string(1030, 'x')));
  EXPECT_TRUE(model.ListsAddress("10.0.0.1:27015"));
  EXPECT_FALSE(model.ListsAddress("10.0.0.1:2701"));
  EXPECT_FALSE(model.ListsAddress("10.0.0.1:27015 "));
  EXPECT_TRUE(model.ListsAddress(std::string(1023, 'x')));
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
  EXPECT_EQ(Names(model), (std::vector<std::string>{"Slow", "Middle", "Quick", "Other", "typed"}));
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
  ASSERT_TRUE(old.WaitForRequests('T', 1, 2000ms));
  std::this_thread::sleep_for(100ms);  // its reply waits, unapplied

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
    EXPECT_EQ(model.Row(i).texts[2], cases[i].rewritten ? cases[i].name : "old");
    EXPECT_EQ(model.Row(i).texts[kAddressColumn], Cell(*servers[i]));
    EXPECT_EQ(servers[i]->Requests('T'), 1);
  }
  EXPECT_TRUE(scans.BeginRefresh(model, Quick()));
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
  model.Remove(1);
  ASSERT_TRUE(ApplyUntil(scans, model, [](const ListScans::Applied& a) { return a.refreshEnded; }));
  EXPECT_EQ(removed.Requests('T'), 1);
  EXPECT_EQ(Names(model), (std::vector<std::string>{"First", "Last"}));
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
  std::this_thread::sleep_for(400ms);
  const ListScans::Applied applied = scans.ApplyResults(model);
  EXPECT_FALSE(applied.rowsChanged);
  EXPECT_EQ(Names(model), (std::vector<std::string>{"old"}));
}

}  // namespace
