// The server list at work: the download from the fake master with fake game
// servers behind it, the refresh, removing rows, the context menu, opening a
// server's window and joining a server.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/clipbrd.h>
#include <wx/listctrl.h>
#include <wx/menu.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "app/favourites.h"
#include "app/main_dlg.h"
#include "util/country_lookup.h"
#include "platform/password_prompt.h"
#include "settings/join_history.h"
#include "settings/server_passwords.h"
#include "app/server_list.h"
#include "query/scan_engine.h"
#include "query/query_dialect.h"
#include "app_test_support.h"
#include "support/udp_fake_server.h"
#include "views/server_view.h"

namespace {

using namespace app_test;

using Rows2 = std::vector<std::vector<std::string>>;

std::string Record(const UdpFakeServer& server) { return "(127.0.0.1)(" + std::to_string(server.Port()) + ")"; }
std::string Cell(const UdpFakeServer& server) { return "127.0.0.1:" + std::to_string(server.Port()); }

ServerDescription Described(const std::string& name, const std::string& map = "dm_lockdown") {
  ServerDescription d;
  d.name = name;
  d.map = map;
  d.maxPlayers = 16;
  return d;
}

// The row AddServerRow writes for server, less the ping.
std::vector<std::string> Expected(const UdpFakeServer& server, const std::string& type = "Dedicated") {
  const ServerDescription d = server.Server();
  const int players = d.playerCount >= 0 ? d.playerCount : static_cast<int>(d.players.size());
  return {type, Cell(server), d.name, std::to_string(players) + "/" + std::to_string(d.maxPlayers), d.map};
}

std::vector<std::string> WithoutPing(std::vector<std::string> row) {
  if (!row.empty()) row.pop_back();
  return row;
}

// Fills the list as an earlier download would have, count text included.
void Prefill(MainDlg& dlg, const std::vector<std::string>& addresses) {
  for (const std::string& address : addresses) AppendServerRow(dlg.ListControls(), FakeRow(address));
  ShowServerCount(dlg.ListControls());
}

using ServerList = MainWindowTest;

TEST_F(ServerList, DownloadFillsTheListRowByRowWhileTheWindowResponds) {
  UdpFakeServer answering(Described("Answering"));
  UdpFakeServer silent(Described("Silent"));
  silent.SetAllSilent();
  UdpFakeServer background(Described("Menu", "background01"));
  UdpFakeServer late(Described("Late"));
  // The queries run side by side: replies apart in time come apart as rows.
  answering.SetDelay(150ms);
  late.SetDelay(600ms);
  master.ServeList(FakeList(std::vector<std::string>{Record(answering), Record(silent), Record(background), Record(late)}));

  // Room for the slow replies even on a busy machine.
  MainWindowOptions options = OptionsFor(master);
  options.queryTimeout = 1000ms;
  auto dlg = Start(options);
  ASSERT_TRUE(initialised);
  Prefill(*dlg, {"10.0.0.1:27015"});

  Press(*dlg, 1010);
  EXPECT_FALSE(dlg->GetNewListButton->IsEnabled());
  // The old rows go once the list begins; the first answering server shows
  // while the silent one's query still runs, and the label tells the progress.
  ASSERT_TRUE(PumpUntil([&] { return dlg->ServerList->GetItemCount() == 1 &&
                                     dlg->ServerList->GetItemText(0, 1) == Cell(answering); }, 5000ms));
  EXPECT_EQ(Label(dlg->ServerCountLabel).rfind("Querying ", 0), 0u) << Label(dlg->ServerCountLabel);
  EXPECT_FALSE(dlg->GetNewListButton->IsEnabled());
  ASSERT_TRUE(PumpUntil([&] { return dlg->GetNewListButton->IsEnabled(); }, 8000ms));
  // 500 ms after the download's end, timer 2 brings the button back and stops.
  EXPECT_FALSE(dlg->ListButtonTimer().IsRunning());
  EXPECT_EQ(master.Count("#OK#"), 4u);

  const Rows2 rows = Rows(*dlg->ServerList);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(WithoutPing(rows[0]), Expected(answering));
  EXPECT_EQ(WithoutPing(rows[1]), Expected(late));
  EXPECT_EQ(Label(dlg->ServerCountLabel), "Total Servers: 2");
  // The stored retries (none stored: the default) reach the scan: the silent
  // server is asked again, the answering one once.
  EXPECT_EQ(silent.Requests('T'), 1 + kDefaultQueryRetries);
  EXPECT_EQ(background.Requests('T'), 1);
}

TEST_F(ServerList, ListButtonComesBackHalfASecondAfterTheDownload) {
  master.ServeList(FakeList(std::vector<std::string>{}));
  auto dlg = Start();
  ASSERT_TRUE(initialised);
  const std::size_t pingsBefore = master.Count("#PING#");
  Press(*dlg, 1010);
  ASSERT_TRUE(PumpUntilReceived(master, "#GETSERVERS#", 1, 3000ms));
  ASSERT_TRUE(PumpUntil([&] { return dlg->ListButtonTimer().IsRunning(); }, 3000ms));
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(PumpUntil([&] { return dlg->GetNewListButton->IsEnabled(); }, 3000ms));
  const auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_GE(waited, 450ms);
  EXPECT_LT(waited, 1500ms);
  EXPECT_EQ(Label(dlg->ServerCountLabel), "Total Servers: 0");
  // The tick of timer 2 runs a keep-alive of its own.
  EXPECT_TRUE(PumpUntilReceived(master, "#PING#", pingsBefore + 1, 2000ms));
}

TEST_F(ServerList, DownloadEndings) {
  UdpFakeServer a(Described("A"));
  UdpFakeServer b(Described("B"));
  UdpFakeServer quiet(Described("Quiet"));
  quiet.SetAllSilent();
  struct Case {
    const char* name;
    std::function<void(FakeMaster&)> script;
    Rows2 rowsAfter;  // addresses and names only
    std::string countAfter;
  };
  const std::vector<std::string> earlier = {"10.0.0.1:27015", "10.0.0.2:27015", "10.0.0.3:27015"};
  const Rows2 earlierRows = {{"10.0.0.1:27015", "Row"}, {"10.0.0.2:27015", "Row"}, {"10.0.0.3:27015", "Row"}};
  const Case cases[] = {
      {"an empty list", [&](FakeMaster& m) { m.ServeList(FakeList(std::vector<std::string>{})); }, {}, "Total Servers: 0"},
      {"first reply is not the list",
       [&](FakeMaster& m) { m.Always("#GETSERVERS#", FakeMasterReply().Message("#SENDINGLIST")); }, earlierRows,
       "Total Servers: 3"},
      {"no first reply in time", [&](FakeMaster& m) { m.Always("#GETSERVERS#", FakeMasterReply()); }, earlierRows,
       "Total Servers: 3"},
      {"cut short after two records",
       [&](FakeMaster& m) {
         FakeList list({Record(a), Record(b), Record(quiet)});
         list.closeBefore = 2;
         m.ServeList(list);
       },
       {{Cell(a), "A"}, {Cell(b), "B"}}, "Total Servers: 2"},
      // The count always tells the rows there are, "#DONE#" or not.
      {"cut short with no row added",
       [&](FakeMaster& m) {
         FakeList list({Record(quiet), Record(a)});
         list.closeBefore = 1;
         m.ServeList(list);
       },
       {}, "Total Servers: 0"},
      {"a record that names no server",
       [&](FakeMaster& m) { m.ServeList(FakeList(std::vector<std::string>{"no parentheses", Record(a)})); }, {{Cell(a), "A"}},
       "Total Servers: 1"},
      // One server is one row, however the master spells its address.
      {"a server listed twice, spelt two ways",
       [&](FakeMaster& m) {
         m.ServeList(FakeList({Record(a), "(127.0.0.01)(" + std::to_string(a.Port()) + ")", Record(b)}));
       },
       {{Cell(a), "A"}, {Cell(b), "B"}}, "Total Servers: 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMaster listMaster;
    AnswerStartUp(listMaster);
    c.script(listMaster);
    auto dlg = Start(OptionsFor(listMaster));
    ASSERT_TRUE(initialised);
    Prefill(*dlg, earlier);
    Press(*dlg, 1010);
    ASSERT_TRUE(PumpUntilReceived(listMaster, "#GETSERVERS#", 1, 3000ms));
    // Every ending brings the button back.
    ASSERT_TRUE(PumpUntil([&] { return dlg->GetNewListButton->IsEnabled(); }, 8000ms));
    Rows2 rows;
    for (const auto& row : Rows(*dlg->ServerList)) rows.push_back({row[1], row[2]});
    EXPECT_EQ(rows, c.rowsAfter);
    EXPECT_EQ(Label(dlg->ServerCountLabel), c.countAfter);
    EXPECT_TRUE(boxes.All().empty());
  }
}

TEST_F(ServerList, DownloadAtStartUpOnlyWhenTheSettingIsOne) {
  struct Case {
    const char* name;
    std::optional<std::int32_t> value;
    bool downloads;
  };
  const Case cases[] = {
      {"1", 1, true}, {"0", 0, false}, {"2", 2, false}, {"missing", std::nullopt, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMaster listMaster;
    AnswerStartUp(listMaster);
    // The list takes a while, so the download still runs when the window shows.
    listMaster.Always("#GETSERVERS#", FakeMasterReply().Pause(300ms).Message("#SENDINGLIST#").Message("#DONE#"));
    PrivateSettings fresh{PrivateSettings::Scope::kSettingsOnly};
    fresh.Write("GamePath", "/nonexistent/launcher");
    if (c.value) fresh.WriteNumber("GetListOnStartup", *c.value);
    auto dlg = Start(OptionsFor(listMaster));
    ASSERT_TRUE(initialised);
    EXPECT_EQ(dlg->GetNewListButton->IsEnabled(), !c.downloads);
    if (c.downloads) {
      EXPECT_TRUE(PumpUntilReceived(listMaster, "#GETSERVERS#", 1, 3000ms));
      EXPECT_TRUE(PumpUntil([&] { return dlg->GetNewListButton->IsEnabled(); }, 5000ms));
    } else {
      PumpFor(400ms);
      EXPECT_EQ(listMaster.Count("#GETSERVERS#"), 0u);
      EXPECT_EQ(Label(dlg->ServerCountLabel), "Total Servers: 0");
    }
  }
}

TEST_F(ServerList, RefreshRewritesAnsweringRowsAndKeepsTheOthers) {
  struct Case {
    const char* name;
    std::function<void(UdpFakeServer&)> change;
    bool rewritten;
  };
  const Case cases[] = {
      {"renamed", [](UdpFakeServer& s) { s.SetServer(Described("Renamed", "dm_runoff")); }, true},
      {"down", [](UdpFakeServer& s) { s.SetAllSilent(); }, false},
      {"now on the background map", [](UdpFakeServer& s) { s.SetServer(Described("Menu", "background01")); }, true},
      {"another game",
       [](UdpFakeServer& s) {
         ServerDescription d = Described("Other", "de_dust");
         d.game = "Counter-Strike: Source";
         s.SetServer(d);
       },
       false},
      {"unchanged", [](UdpFakeServer&) {}, true},
  };
  std::vector<std::unique_ptr<UdpFakeServer>> servers;
  for (const Case& c : cases) servers.push_back(std::make_unique<UdpFakeServer>(Described(c.name)));

  auto dlg = Start();
  ASSERT_TRUE(initialised);
  for (const auto& server : servers) AddServerRow(dlg->Self(), server->Address(), server->Port(), 300ms);
  ASSERT_EQ(dlg->ServerList->GetItemCount(), static_cast<int>(servers.size()));
  // The old ping cells, recognisable.
  for (long row = 0; row < dlg->ServerList->GetItemCount(); ++row) SetPing(*dlg->ServerList, row, 9999);
  dlg->ServerCountLabel->SetLabelText("left alone");
  const Rows2 before = Rows(*dlg->ServerList);

  for (std::size_t i = 0; i < servers.size(); ++i) {
    cases[i].change(*servers[i]);
    servers[i]->SetDelay(20ms);
  }
  Press(*dlg, 1030);
  // The refresh runs in the background; its button waits for its end.
  EXPECT_FALSE(dlg->FindWindow(1030)->IsEnabled());
  ASSERT_TRUE(PumpUntil([&] { return !dlg->ListQueriesRunning(); }, 5000ms));
  EXPECT_TRUE(dlg->FindWindow(1030)->IsEnabled());

  const Rows2 after = Rows(*dlg->ServerList);
  ASSERT_EQ(after.size(), servers.size());
  for (std::size_t i = 0; i < servers.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    if (cases[i].rewritten) {
      EXPECT_EQ(WithoutPing(after[i]), Expected(*servers[i]));
      EXPECT_NE(after[i][5], "9999");
    } else {
      // The old facts stay; a server that did not answer shows no ping.
      EXPECT_EQ(WithoutPing(after[i]), WithoutPing(before[i]));
      EXPECT_EQ(after[i][5], std::string(cases[i].name) == "down" ? "\xE2\x80\x94" : "9999");
    }
    // Once by the download, once by the refresh, and again at each resend while down.
    EXPECT_EQ(servers[i]->Requests('T'), std::string(cases[i].name) == "down" ? 2 + kDefaultQueryRetries : 2);
  }
  EXPECT_EQ(Label(dlg->ServerCountLabel), "left alone");
}

TEST_F(ServerList, ColumnClicksNeverSort) {
  auto dlg = Start();
  ASSERT_TRUE(initialised);
  Prefill(*dlg, {"10.0.0.3:1", "10.0.0.1:1", "10.0.0.2:1"});
  const Rows2 before = Rows(*dlg->ServerList);
  for (int column = 0; column < 6; ++column) {
    wxListEvent click(wxEVT_LIST_COL_CLICK, 1000);
    click.SetEventObject(dlg->ServerList);
    click.SetColumn(column);
    dlg->ServerList->GetEventHandler()->ProcessEvent(click);
  }
  PumpFor(50ms);
  EXPECT_EQ(Rows(*dlg->ServerList), before);
}

TEST_F(ServerList, RemoveTakesTheFirstSelectedRow) {
  struct Case {
    const char* name;
    std::vector<long> selected;
    std::vector<std::string> left;
  };
  const Case cases[] = {
      {"two selected: the upper goes", {1, 2}, {"10.0.0.1:1", "10.0.0.3:1"}},
      {"the last one", {2}, {"10.0.0.1:1", "10.0.0.2:1"}},
      {"none selected", {}, {"10.0.0.1:1", "10.0.0.2:1", "10.0.0.3:1"}},
  };
  auto dlg = Start();
  ASSERT_TRUE(initialised);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearRows(*dlg->ServerList);
    Prefill(*dlg, {"10.0.0.1:1", "10.0.0.2:1", "10.0.0.3:1"});
    SelectRows(*dlg->ServerList, c.selected);
    dlg->ServerCountLabel->SetLabelText("stale");
    Choose(*dlg, 32772);
    std::vector<std::string> left;
    for (const auto& row : Rows(*dlg->ServerList)) left.push_back(row[1]);
    EXPECT_EQ(left, c.left);
    // The count is written again in every case.
    EXPECT_EQ(Label(dlg->ServerCountLabel), "Total Servers: " + std::to_string(c.left.size()));
  }
}

// A right click in the list as the mouse gives it: on a row (as wx's list
// handles it) or below the last one.
void RightClickAt(wxListView& list, long row) {
  wxWindow* rows = list.GetTargetWindow();
  wxPoint at;
  if (row >= 0) {
    wxRect rect;
    ASSERT_TRUE(list.GetItemRect(row, rect));
    at = rows->ScreenToClient(list.ClientToScreen(rect.GetPosition() + wxPoint(40, rect.height / 2)));
  } else {
    at = wxPoint(40, rows->GetClientSize().y - 5);
  }
  wxMouseEvent down(wxEVT_RIGHT_DOWN);
  down.SetPosition(at);
  down.SetEventObject(rows);
  down.m_rightDown = true;
  rows->GetEventHandler()->ProcessEvent(down);
}

// The pop-up menu takes the pointer and keyboard of the whole display while it
// is open, so its tests are in a suite of their own that takes turns with the
// other tests using the display's input (see tarnwick_add_test).
using ServerListInput = MainWindowTest;

// The menu opens at the cursor on any right click in the list, with or
// without a row under it. On a row that was not selected it becomes the only
// selection; on no row the selection is cleared first.
TEST_F(ServerListInput, ContextMenuOnAnyRightClick) {
  struct Case {
    const char* name;
    bool emptyList;
    std::vector<long> selected;
    long clickedRow;  // -1: below the last row
    std::vector<long> selectedWhenOpen;
  };
  const Case cases[] = {
      {"on a selected row", false, {0, 1}, 1, {0, 1}},
      {"on a row not selected", false, {1, 2}, 0, {0}},
      {"below the last row", false, {0, 2}, -1, {}},
      {"in an empty list", true, {}, -1, {}},
  };
  auto dlg = Start();
  ASSERT_TRUE(initialised);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearRows(*dlg->ServerList);
    if (!c.emptyList) Prefill(*dlg, {"10.0.0.1:1", "10.0.0.2:1", "10.0.0.3:1"});
    SelectRows(*dlg->ServerList, c.selected);
    PumpFor(30ms);

    PopupWatcher watcher(*dlg);
    std::vector<std::pair<int, std::string>> items;
    std::vector<long> selectedWhenOpen;
    watcher.onOpen = [&](wxMenu& menu) {
      for (wxMenuItem* item : menu.GetMenuItems()) {
        items.emplace_back(platform::ResourceCommandId(item->GetId()), platform::FromWx(item->GetItemLabelText()));
      }
      for (long row = dlg->ServerList->GetFirstSelected(); row != -1; row = dlg->ServerList->GetNextSelected(row)) {
        selectedWhenOpen.push_back(row);
      }
      EXPECT_TRUE(DismissPopup(menu));
    };
    ModalGuard guard(10000ms);
    RightClickAt(*dlg->ServerList, c.clickedRow);
    PumpFor(50ms);
    EXPECT_EQ(watcher.opened, 1);
    EXPECT_EQ(items, (std::vector<std::pair<int, std::string>>{{32775, "View Info"},
                                                                {32774, "Join"},
                                                                {32786, "Join when a slot frees"},
                                                                {32787, "Cancel waiting for a slot"},
                                                                {32772, "Remove"},
                                                                {32780, "Add to favourites"},
                                                                {32781, "Remove from favourites"},
                                                                {32782, "Refresh"},
                                                                {32783, "Copy address"},
                                                                {32784, "Stop"},
                                                                {32785, "Forget password"}}));
    EXPECT_EQ(selectedWhenOpen, c.selectedWhenOpen);
    EXPECT_EQ(dlg->ServerList->GetItemCount(), c.emptyList ? 0 : 3);
  }
}

// The row menu from the keyboard: the Menu key in the list opens it for the
// selected rows, and its commands work as from the mouse.
TEST_F(ServerListInput, TheMenuKeyOpensTheRowMenu) {
  auto dlg = Start();
  ASSERT_TRUE(initialised);
  Prefill(*dlg, {"10.0.0.1:1", "10.0.0.2:1"});
  SelectRows(*dlg->ServerList, {1});
  PopupWatcher watcher(*dlg);
  watcher.onOpen = [&](wxMenu& menu) { EXPECT_TRUE(ActivatePopupItem(menu, platform::WxCommandId(32772))); };
  ModalGuard guard(10000ms);
  dlg->ServerList->SetFocus();
  ASSERT_TRUE(PumpUntil([&] {
    const wxWindow* focus = wxWindow::FindFocus();
    return focus != nullptr && (focus == dlg->ServerList || focus->GetParent() == dlg->ServerList);
  }, 3000ms));
  PressKey(*dlg, WXK_WINDOWS_MENU);
  ASSERT_TRUE(PumpUntil([&] { return dlg->ServerList->GetItemCount() == 1; }, 3000ms));
  EXPECT_EQ(dlg->ServerList->GetItemText(0, 1), "10.0.0.1:1");
  EXPECT_EQ(watcher.opened, 1);
}

// Choosing an item of the opened menu reaches the window's command; in an
// empty list "View Info" and "Join" do nothing.
TEST_F(ServerListInput, ContextMenuCommandsReachTheWindow) {
  auto dlg = Start();
  ASSERT_TRUE(initialised);
  Prefill(*dlg, {"10.0.0.1:1", "10.0.0.2:1"});
  SelectRows(*dlg->ServerList, {0});
  PopupWatcher watcher(*dlg);
  watcher.onOpen = [&](wxMenu& menu) { EXPECT_TRUE(ActivatePopupItem(menu, platform::WxCommandId(32772))); };
  ModalGuard guard(10000ms);
  RightClickAt(*dlg->ServerList, 0);
  ASSERT_TRUE(PumpUntil([&] { return dlg->ServerList->GetItemCount() == 1; }, 3000ms));
  EXPECT_EQ(dlg->ServerList->GetItemText(0, 1), "10.0.0.2:1");
  EXPECT_EQ(Label(dlg->ServerCountLabel), "Total Servers: 1");

  ClearRows(*dlg->ServerList);
  for (int command : {32775, 32774}) {
    watcher.onOpen = [&](wxMenu& menu) { EXPECT_TRUE(ActivatePopupItem(menu, platform::WxCommandId(command))); };
    RightClickAt(*dlg->ServerList, -1);
    PumpFor(100ms);
    EXPECT_EQ(FindTopLevel<ServerView>(), nullptr);
  }
  EXPECT_EQ(watcher.opened, 3);
}

// "View Info" and a double click open the server window for the first
// selected row, with the update interval stored at that moment.
TEST_F(ServerList, ViewInfoAndDoubleClickOpenTheServerWindow) {
  UdpFakeServer first(Described("First"));
  UdpFakeServer second(Described("Second"));
  auto dlg = Start();
  ASSERT_TRUE(initialised);
  Prefill(*dlg, {Cell(first), Cell(second)});

  struct Opened {
    std::string address;
    int port = 0;
    std::int32_t interval = 0;
    bool ownedByMain = false;
  };
  std::vector<Opened> opened;
  wxTimer closer;
  closer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    ServerView* view = FindTopLevel<ServerView>();
    if (view == nullptr || !view->IsModal()) return;
    opened.push_back({view->Address(), view->Port(), view->UpdateIntervalMs(), view->GetParent() == dlg.get()});
    view->EndModal(wxID_CANCEL);
  });
  closer.Start(20);

  struct Case {
    const char* name;
    std::function<void()> act;
    std::vector<long> selected;
    std::int32_t interval;
    std::optional<int> openedPort;
  };
  const Case cases[] = {
      {"View Info", [&] { Choose(*dlg, 32775); }, {1}, 3000, second.Port()},
      {"double click",
       [&] {
         wxListEvent activated(wxEVT_LIST_ITEM_ACTIVATED, 1000);
         activated.SetEventObject(dlg->ServerList);
         activated.SetIndex(0);
         dlg->ServerList->GetEventHandler()->ProcessEvent(activated);
       },
       {0}, 7000, first.Port()},
      {"two selected: the upper", [&] { Choose(*dlg, 32775); }, {0, 1}, 5000, first.Port()},
      {"none selected", [&] { Choose(*dlg, 32775); }, {}, 5000, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    opened.clear();
    settings.WriteNumber("ServerViewUpdateInterval", c.interval);
    SelectRows(*dlg->ServerList, c.selected);
    ModalGuard guard(10000ms);
    c.act();
    PumpFor(50ms);
    if (c.openedPort) {
      ASSERT_EQ(opened.size(), 1u);
      EXPECT_EQ(opened[0].address, "127.0.0.1");
      EXPECT_EQ(opened[0].port, *c.openedPort);
      EXPECT_EQ(opened[0].interval, c.interval);
      EXPECT_TRUE(opened[0].ownedByMain);
    } else {
      EXPECT_TRUE(opened.empty());
    }
  }
}

// What the stand-in launcher recorded: its arguments, or nothing.
std::optional<std::vector<std::string>> WaitForLaunch(const std::string& path, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    const std::string text = ReadWholeFile(path);
    const std::size_t argcAt = text.find("argc ");
    if (argcAt != std::string::npos) {
      const std::size_t lineEnd = text.find('\n', argcAt);
      std::vector<std::string> argv;
      std::size_t pos = lineEnd + 1;
      for (std::size_t zero = text.find('\0', pos); zero != std::string::npos; zero = text.find('\0', pos)) {
        argv.push_back(text.substr(pos, zero - pos));
        pos = zero + 1;
      }
      return argv;
    }
    std::this_thread::sleep_for(20ms);
  }
  return std::nullopt;
}

// The stand-in launcher as GamePath while it lives, recording each start's
// arguments to a file of the test's settings folder.
class RecordedLaunches {
 public:
  explicit RecordedLaunches(const PrivateSettings& settings) : path_(settings.Dir().File("launched")) {
    setenv("TARNWICK_RECORD_ARGS_TO", path_.c_str(), 1);
    settings.Write("GamePath", TARNWICK_RECORD_ARGS);
  }
  ~RecordedLaunches() { unsetenv("TARNWICK_RECORD_ARGS_TO"); }
  RecordedLaunches(const RecordedLaunches&) = delete;
  RecordedLaunches& operator=(const RecordedLaunches&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

TEST_F(ServerList, JoinLaunchesTheFirstSelectedRow) {
  const RecordedLaunches launches(settings);
  const std::string& record = launches.Path();
  settings.Write("CommandLine", "-novid -console");
  auto dlg = Start();
  ASSERT_TRUE(initialised);
  Prefill(*dlg, {"10.0.0.1:27015", "10.0.0.2:27016", "10.0.0.3:27017"});

  // No row selected: nothing starts.
  Choose(*dlg, 32774);
  EXPECT_FALSE(WaitForLaunch(record, 1000ms).has_value());

  SelectRows(*dlg->ServerList, {1, 2});
  Choose(*dlg, 32774);
  const std::optional<std::vector<std::string>> argv = WaitForLaunch(record, 10000ms);
  ASSERT_TRUE(argv.has_value());
  EXPECT_EQ(*argv, (std::vector<std::string>{TARNWICK_RECORD_ARGS, "-applaunch", "220", "-novid", "-console",
                                             "+connect", "10.0.0.2:27016"}));
}

// The port players connect to is a fact of the row, not of a cache that
// forgets: a server that names a game port is joined there even after the
// program has talked to thousands of others.
TEST_F(ServerList, JoinConnectsToTheGamePortTheRowHolds) {
  const RecordedLaunches launches(settings);
  const std::string& record = launches.Path();
  ServerDescription d = Described("Game port elsewhere");
  d.extraFields = true;
  d.gamePort = 27999;
  UdpFakeServer server(d);
  auto dlg = Start();
  ASSERT_TRUE(initialised);
  AddServerRow(dlg->Self(), server.Address(), server.Port(), 1000ms);
  ASSERT_EQ(dlg->ServerList->GetItemCount(), 1);
  // As when more servers than it keeps have been queried since.
  ForgetAllServers();
  SelectRows(*dlg->ServerList, {0});
  Choose(*dlg, 32774);
  const std::optional<std::vector<std::string>> argv = WaitForLaunch(record, 10000ms);
  ASSERT_TRUE(argv.has_value());
  EXPECT_EQ(argv->back(), "127.0.0.1:27999");
}

// F5 and "Refresh" in the row menu query the selected rows only; the others
// keep their facts and their servers hear nothing.
TEST_F(ServerList, RefreshOfASelectionAsksOnlyItsServers) {
  std::vector<std::unique_ptr<UdpFakeServer>> servers;
  for (const char* name : {"First", "Second", "Third"}) servers.push_back(std::make_unique<UdpFakeServer>(Described(name)));
  auto dlg = Start();
  ASSERT_TRUE(initialised);
  for (const auto& server : servers) AppendServerRow(dlg->ListControls(), FakeRow(Cell(*server), "old"));
  EXPECT_FALSE(dlg->RefreshSelectedRows());  // nothing selected: nothing asked

  SelectRows(*dlg->ServerList, {0, 2});
  PressKey(*dlg, WXK_F5);
  ASSERT_TRUE(PumpUntil([&] { return !dlg->ListQueriesRunning(); }, 5000ms));
  EXPECT_EQ(ColumnCells(*dlg->ServerList, 2), (std::vector<std::string>{"First", "old", "Third"}));
  EXPECT_EQ(servers[1]->Requests('T'), 0);

  SelectRows(*dlg->ServerList, {1});
  Choose(*dlg, 32782);
  ASSERT_TRUE(PumpUntil([&] { return !dlg->ListQueriesRunning(); }, 5000ms));
  EXPECT_EQ(ColumnCells(*dlg->ServerList, 2), (std::vector<std::string>{"First", "Second", "Third"}));
  EXPECT_EQ(servers[0]->Requests('T'), 1);
}

std::string ClipboardText() {
  std::string text;
  if (wxTheClipboard->Open()) {
    wxTextDataObject data;
    if (wxTheClipboard->GetData(data)) text = platform::FromWx(data.GetText());
    wxTheClipboard->Close();
  }
  return text;
}

// Ctrl+C in the list and "Copy address" in its menu copy each selected row's
// address, one a line; Ctrl+C in a text field is left to the field.
TEST_F(ServerList, CopyAddressPutsTheSelectedAddressesOnTheClipboard) {
  auto dlg = Start();
  ASSERT_TRUE(initialised);
  Prefill(*dlg, {"10.0.0.1:27015", "10.0.0.2:27016", "10.0.0.3:27017"});
  SelectRows(*dlg->ServerList, {0, 2});
  dlg->ServerList->SetFocus();
  wxKeyEvent copy(wxEVT_CHAR_HOOK);
  copy.m_keyCode = 'C';
  copy.m_controlDown = true;
  copy.SetEventObject(dlg.get());
  dlg->GetEventHandler()->ProcessEvent(copy);
  EXPECT_EQ(ClipboardText(), "10.0.0.1:27015\n10.0.0.3:27017");

  SelectRows(*dlg->ServerList, {1});
  Choose(*dlg, 32783);
  EXPECT_EQ(ClipboardText(), "10.0.0.2:27016");

  dlg->AddressField->SetFocus();
  dlg->GetEventHandler()->ProcessEvent(copy);
  EXPECT_EQ(ClipboardText(), "10.0.0.2:27016");
}

}  // namespace

namespace {

// "Stop" in the middle of a download, then of a refresh: the rows that came
// stay, the rest never come, and the count and the status line say how far
// the queries got. The buttons follow.
TEST_F(ServerList, StopEndsTheQueriesAndKeepsTheRowsThatCame) {
  UdpFakeServer quick(Described("Quick"));
  UdpFakeServer slow(Described("Slow"));
  slow.SetDelay(1500ms);
  master.ServeList(FakeList(std::vector<std::string>{Record(quick), Record(slow)}));
  MainWindowOptions options = OptionsFor(master);
  options.queryTimeout = 3000ms;
  auto dlg = Start(options);
  ASSERT_TRUE(initialised);
  EXPECT_FALSE(dlg->StopButton->IsEnabled());  // nothing to stop yet

  Press(*dlg, 1010);
  ASSERT_TRUE(PumpUntil([&] { return dlg->ServerList->GetItemCount() == 1; }, 5000ms));
  ASSERT_TRUE(slow.WaitForRequests('T', 1, 2000ms));
  EXPECT_TRUE(dlg->StopButton->IsEnabled());
  EXPECT_FALSE(dlg->RefreshListButton->IsEnabled());
  Press(*dlg, 1108);
  EXPECT_EQ(Label(dlg->ServerCountLabel), "Stopped: 1 of 2 servers queried");
  EXPECT_EQ(Label(dlg->StatusLine), "Status: Stopped: 1 of 2 servers queried");
  EXPECT_FALSE(dlg->ListQueriesRunning());
  EXPECT_FALSE(dlg->StopButton->IsEnabled());
  EXPECT_TRUE(dlg->RefreshListButton->IsEnabled());
  // The master's list was read whole: "Get new list" comes back.
  ASSERT_TRUE(PumpUntil([&] { return dlg->GetNewListButton->IsEnabled(); }, 5000ms));
  PumpFor(1700ms);  // past the slow server's reply
  EXPECT_EQ(ColumnCells(*dlg->ServerList, 2), (std::vector<std::string>{"Quick"}));

  // A refresh of the row, stopped the same way from the row menu.
  quick.SetDelay(1500ms);
  ASSERT_TRUE(dlg->RefreshAllRows());
  ASSERT_TRUE(quick.WaitForRequests('T', 2, 2000ms));
  Choose(*dlg, 32784);
  EXPECT_EQ(Label(dlg->ServerCountLabel), "Stopped: 0 of 1 servers queried");
  EXPECT_FALSE(dlg->ListQueriesRunning());
  EXPECT_FALSE(dlg->StopListQueries());  // nothing runs now
  EXPECT_EQ(dlg->ServerList->GetItemCount(), 1);
}

}  // namespace

namespace {

// Everything a file descriptor 2 write puts on standard error while alive.
class StderrCapture {
 public:
  StderrCapture() : file_(std::tmpfile()) {
    std::fflush(stderr);
    saved_ = ::dup(2);
    ::dup2(::fileno(file_), 2);
  }
  ~StderrCapture() { Restore(); }
  std::string Text() {
    Restore();
    std::string text;
    std::rewind(file_);
    for (int c = std::fgetc(file_); c != EOF; c = std::fgetc(file_)) text.push_back(static_cast<char>(c));
    return text;
  }

 private:
  void Restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
    saved_ = -1;
  }
  std::FILE* file_;
  int saved_ = -1;
};

// Join on a server that needs a password asks for it (unless remembered) and
// hands it to the game as two arguments of its own; a remembered password
// lives only in the owner's settings file, reaches no log and no status
// line, and "Forget password" takes it away. Each join goes to the history.
TEST_F(ServerList, JoinAsksForAPasswordAndRemembersItWhenTold) {
  const RecordedLaunches launches(settings);
  const std::string& record = launches.Path();
  ServerDescription d = Described("Locked");
  d.password = 1;
  UdpFakeServer server(d);
  std::vector<std::optional<platform::PasswordAnswer>> answers = {
      std::nullopt, platform::PasswordAnswer{"open sesame", true}, platform::PasswordAnswer{"again", false}};
  std::vector<std::string> asked;
  platform::SetPasswordPromptHandler([&](const platform::PasswordRequest& request) {
    asked.push_back(request.server);
    std::optional<platform::PasswordAnswer> answer = answers.front();
    answers.erase(answers.begin());
    return answer;
  });
  auto dlg = Start();
  ASSERT_TRUE(initialised);
  AddServerRow(dlg->Self(), server.Address(), server.Port(), 1000ms);
  ASSERT_EQ(dlg->ServerList->GetItemCount(), 1);
  const std::string secret = "open sesame";
  const auto join = [&] {
    std::remove(record.c_str());
    SelectRows(*dlg->ServerList, {0});
    Choose(*dlg, 32774);
    return WaitForLaunch(record, 3000ms);
  };
  const std::vector<std::string> connect = {"+connect", Cell(server)};
  StderrCapture errors;

  EXPECT_FALSE(join().has_value());  // cancelled: nothing starts
  const std::optional<std::vector<std::string>> first = join();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(std::vector<std::string>(first->end() - 4, first->end()),
            (std::vector<std::string>{"+connect", Cell(server), "+password", secret}));
  const std::optional<std::vector<std::string>> second = join();  // remembered: not asked
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->back(), secret);
  EXPECT_EQ(asked, (std::vector<std::string>{"Locked", "Locked"}));

  EXPECT_EQ(RememberedPassword(settings.Store(), Cell(server)), secret);
  struct stat info {};
  ASSERT_EQ(::stat(settings.Store().FilePath().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  SelectRows(*dlg->ServerList, {0});
  Choose(*dlg, 32785);  // "Forget password"
  EXPECT_EQ(RememberedPassword(settings.Store(), Cell(server)), std::nullopt);
  const std::optional<std::vector<std::string>> third = join();
  ASSERT_TRUE(third.has_value());
  EXPECT_EQ(third->back(), "again");
  EXPECT_EQ(asked.size(), 3u);
  platform::SetPasswordPromptHandler(nullptr);
  EXPECT_EQ(errors.Text().find("sesame"), std::string::npos);
  EXPECT_EQ(Label(dlg->StatusLine).find("sesame"), std::string::npos);

  // The joins are in the history, which the History list shows and queries.
  ASSERT_EQ(ReadJoinHistory(settings.Store()).size(), 1u);
  Pick(*dlg, 1112);
  EXPECT_EQ(dlg->ShownSource(), BrowseSource::kHistory);
  ASSERT_TRUE(PumpUntil([&] { return !dlg->ListQueriesRunning(); }, 5000ms));
  EXPECT_EQ(ColumnCells(*dlg->ServerList, 1), (std::vector<std::string>{Cell(server)}));
  EXPECT_EQ(ColumnCells(*dlg->ServerList, 3), (std::vector<std::string>{"0/16"}));
  EXPECT_EQ(server.Requests('T'), 2);  // the add, and the history's own query
}

}  // namespace

namespace {

// Each list source keeps its own rows: switching shows them at once; the
// favourites are listed and asked when first shown; a download that runs
// while another source is shown fills the Internet list, not the one shown.
TEST_F(ServerList, EachListSourceKeepsItsOwnRows) {
  UdpFakeServer favourite(Described("Favourite"));
  UdpFakeServer listed(Described("Listed"));
  listed.SetDelay(300ms);
  ASSERT_EQ(WriteFavourites(settings.Store(), {{"127.0.0.1", favourite.Port(), "Stored name"}}), 0);
  master.ServeList(FakeList(std::vector<std::string>{Record(listed)}));
  MainWindowOptions options = OptionsFor(master);
  options.queryTimeout = 2000ms;  // room for the delayed reply on a busy machine
  auto dlg = Start(options);
  ASSERT_TRUE(initialised);
  Prefill(*dlg, {"10.0.0.1:27015", "10.0.0.2:27015"});
  EXPECT_EQ(dlg->ShownSource(), BrowseSource::kInternet);

  Pick(*dlg, 1111);
  // At once the stored name; then what the server answers.
  EXPECT_EQ(ColumnCells(*dlg->ServerList, 1), (std::vector<std::string>{Cell(favourite)}));
  ASSERT_TRUE(PumpUntil([&] { return ColumnCells(*dlg->ServerList, 2) == std::vector<std::string>{"Favourite"}; },
                        5000ms));
  EXPECT_EQ(Label(dlg->ServerCountLabel), "Total Servers: 1");

  Pick(*dlg, 1110);
  EXPECT_EQ(ColumnCells(*dlg->ServerList, 1), (std::vector<std::string>{"10.0.0.1:27015", "10.0.0.2:27015"}));
  EXPECT_EQ(Label(dlg->ServerCountLabel), "Total Servers: 2");

  // "Get new list" shows the Internet list; switching away leaves its download running there.
  Pick(*dlg, 1111);
  Press(*dlg, 1010);
  EXPECT_EQ(dlg->ShownSource(), BrowseSource::kInternet);
  ASSERT_TRUE(PumpUntil([&] { return listed.Requests('T') == 1; }, 5000ms));
  Pick(*dlg, 1111);
  ASSERT_TRUE(PumpUntil([&] { return !dlg->ListQueriesRunning(); }, 5000ms));
  EXPECT_EQ(ColumnCells(*dlg->ServerList, 2), (std::vector<std::string>{"Favourite"}));
  // Asked when first shown and by the download, which keeps it; showing the
  // list again asks nothing.
  EXPECT_EQ(favourite.Requests('T'), 2);
  Pick(*dlg, 1110);
  // The favourite is kept in every download, after the master's servers.
  EXPECT_EQ(ColumnCells(*dlg->ServerList, 2), (std::vector<std::string>{"Listed", "Favourite"}));
}

}  // namespace

namespace {

// "Join when a slot frees" on a full server: the status line tells the wait,
// the game starts once (and only once) a slot is free, and a cancelled wait
// starts nothing. Reserved slots count as taken.
TEST_F(ServerList, SlotWaitJoinsOnceWhenASlotFrees) {
  const RecordedLaunches launches(settings);
  const std::string& record = launches.Path();
  settings.WriteNumber("ReservedSlots", 1);
  ServerDescription d = Described("Full");
  d.playerCount = 16;
  d.maxPlayers = 16;
  UdpFakeServer server(d);
  auto dlg = Start();
  ASSERT_TRUE(initialised);
  AddServerRow(dlg->Self(), server.Address(), server.Port(), 1000ms);
  SelectRows(*dlg->ServerList, {0});

  // Cancelled: the server is asked no more and nothing starts.
  Choose(*dlg, 32786);
  ASSERT_TRUE(PumpUntil([&] { return Label(dlg->StatusLine) == "Status: Waiting for a slot on Full (16/16)"; }, 5000ms));
  EXPECT_EQ(dlg->SlotWaitTimer().GetInterval(), 5000);  // the server window's interval
  Choose(*dlg, 32787);
  EXPECT_EQ(Label(dlg->StatusLine).find("Waiting"), std::string::npos);
  EXPECT_FALSE(dlg->SlotWaitRunning());
  EXPECT_FALSE(dlg->SlotWaitTimer().IsRunning());

  settings.WriteNumber("ServerViewUpdateInterval", 1000);  // below the wait's 2 s
  Choose(*dlg, 32786);
  EXPECT_EQ(dlg->SlotWaitTimer().GetInterval(), 2000);
  ASSERT_TRUE(PumpUntil([&] { return Label(dlg->StatusLine) == "Status: Waiting for a slot on Full (16/16)"; }, 5000ms));
  d.playerCount = 15;  // one free, but reserved
  server.SetServer(d);
  ASSERT_TRUE(PumpUntil([&] { return Label(dlg->StatusLine) == "Status: Waiting for a slot on Full (15/16)"; }, 8000ms));
  EXPECT_TRUE(dlg->SlotWaitRunning());
  EXPECT_FALSE(std::ifstream(record).good());
  d.playerCount = 14;
  server.SetServer(d);
  ASSERT_TRUE(PumpUntil([&] { return !dlg->SlotWaitRunning(); }, 8000ms));
  const std::optional<std::vector<std::string>> argv = WaitForLaunch(record, 8000ms);
  ASSERT_TRUE(argv.has_value());
  EXPECT_EQ(argv->back(), Cell(server));
  EXPECT_FALSE(dlg->SlotWaitRunning());
  // Exactly once: no second start however long the window stays.
  std::remove(record.c_str());
  PumpFor(2500ms);
  EXPECT_FALSE(std::ifstream(record).good());
  EXPECT_EQ(ReadJoinHistory(settings.Store()).front().name, "Full");
}

}  // namespace

namespace {

// The LAN list shows the servers that answer its search (here on loopback
// only, on the test server's port), and Refresh List searches again.
TEST_F(ServerList, LanListShowsTheServersThatAnswerItsSearch) {
  UdpFakeServer local(Described("Local"));
  MainWindowOptions options = OptionsFor(master);
  options.lan.firstPort = options.lan.lastPort = local.Port();
  options.lan.broadcast = false;  // nothing leaves loopback
  options.lan.wait = 500ms;
  auto dlg = Start(options);
  ASSERT_TRUE(initialised);
  Prefill(*dlg, {"10.0.0.1:27015"});

  Pick(*dlg, 1113);
  EXPECT_TRUE(dlg->ListQueriesRunning());
  ASSERT_TRUE(PumpUntil([&] { return !dlg->ListQueriesRunning(); }, 5000ms));
  EXPECT_EQ(ColumnCells(*dlg->ServerList, 1), (std::vector<std::string>{Cell(local)}));
  EXPECT_EQ(ColumnCells(*dlg->ServerList, 2), (std::vector<std::string>{"Local"}));
  EXPECT_EQ(Label(dlg->ServerCountLabel), "Total Servers: 1");

  local.SetAllSilent();
  ASSERT_TRUE(dlg->RefreshAllRows());
  ASSERT_TRUE(PumpUntil([&] { return !dlg->ListQueriesRunning(); }, 5000ms));
  EXPECT_EQ(dlg->ServerList->GetItemCount(), 0);
  Pick(*dlg, 1110);
  EXPECT_EQ(ColumnCells(*dlg->ServerList, 1), (std::vector<std::string>{"10.0.0.1:27015"}));
}

// The country field filters the rows by their country codes, any case, and
// a flag shows where Debian's flag pictures are installed.
TEST_F(ServerList, CountryFieldFiltersByCountry) {
  auto dlg = Start();
  ASSERT_TRUE(initialised);
  const std::pair<const char*, const char*> rows[] = {
      {"10.0.0.1:27015", "DE"}, {"10.0.0.2:27015", "FR"}, {"10.0.0.3:27015", ""}};
  for (const auto& [key, country] : rows) {
    ServerRow row = FakeRow(key);
    row.country = country;
    AppendServerRow(dlg->ListControls(), row);
  }
  auto* field = dynamic_cast<wxTextCtrl*>(dlg->FindWindow(1109));
  ASSERT_NE(field, nullptr);
  field->SetValue("de, Fr");
  EXPECT_EQ(ColumnCells(*dlg->ServerList, 1), (std::vector<std::string>{"10.0.0.1:27015", "10.0.0.2:27015"}));
  field->SetValue("");
  EXPECT_EQ(dlg->ServerList->GetItemCount(), 3);
  EXPECT_EQ(dlg->ServerList->FlagPicture("XX"), -1);
  if (!CountryFlagPath("DE").empty()) {
    EXPECT_GE(dlg->ServerList->FlagPicture("DE"), 0);
    EXPECT_EQ(dlg->ServerList->FlagPicture("DE"), dlg->ServerList->FlagPicture("DE"));
  }
}

}  // namespace

namespace {

// A list first shown while another list's refresh runs shows its stored
// servers at once and is asked the next time it is shown.
TEST_F(ServerList, AListFirstShownDuringAnotherRefreshIsAskedWhenNextShown) {
  UdpFakeServer favourite(Described("Favourite"));
  UdpFakeServer slow(Described("Slow"));
  slow.SetDelay(600ms);
  ASSERT_EQ(WriteFavourites(settings.Store(), {{"127.0.0.1", favourite.Port(), "Stored name"}}), 0);
  MainWindowOptions options = OptionsFor(master);
  options.queryTimeout = 2000ms;
  auto dlg = Start(options);
  ASSERT_TRUE(initialised);
  AppendServerRow(dlg->ListControls(), FakeRow(Cell(slow), "old"));
  ASSERT_TRUE(dlg->RefreshAllRows());

  Pick(*dlg, 1111);
  EXPECT_EQ(ColumnCells(*dlg->ServerList, 2), (std::vector<std::string>{"Stored name"}));
  ASSERT_TRUE(PumpUntil([&] { return !dlg->ListQueriesRunning(); }, 5000ms));
  EXPECT_EQ(favourite.Requests('T'), 0);
  EXPECT_EQ(ColumnCells(*dlg->ServerList, 2), (std::vector<std::string>{"Stored name"}));

  Pick(*dlg, 1110);
  EXPECT_EQ(ColumnCells(*dlg->ServerList, 2), (std::vector<std::string>{"Slow"}));
  Pick(*dlg, 1111);
  ASSERT_TRUE(PumpUntil([&] { return !dlg->ListQueriesRunning(); }, 5000ms));
  EXPECT_EQ(ColumnCells(*dlg->ServerList, 2), (std::vector<std::string>{"Favourite"}));
  EXPECT_EQ(favourite.Requests('T'), 1);
}

}  // namespace
