// The list as players use it: sorting by a header click, the filter bar,
// favourites, a window that resizes, and what it remembers for the next run.
#include <gtest/gtest.h>
#include <wx/display.h>
#include <wx/checkbox.h>
#include <wx/listctrl.h>
#include <wx/settings.h>
#include <wx/textctrl.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/favourites.h"
#include "app/main_dlg.h"
#include "query/scan_engine.h"
#include "app/remembered_layout.h"
#include "app/server_list.h"
#include "app_test_support.h"
#include "support/udp_fake_server.h"

namespace {

using namespace app_test;

void ClickHeader(MainDlg& dlg, int column) {
  wxListEvent click(wxEVT_LIST_COL_CLICK, 1000);
  click.SetEventObject(dlg.ServerList);
  click.SetColumn(column);
  dlg.ServerList->GetEventHandler()->ProcessEvent(click);
}

// Types into a filter field as the user does: the field's text event follows.
void TypeFilter(MainDlg& dlg, int id, const std::string& text) {
  static_cast<wxTextCtrl*>(dlg.FindWindow(id))->SetValue(platform::ToWx(text));
}

void Tick(MainDlg& dlg, int id, bool checked) {
  auto* box = static_cast<wxCheckBox*>(dlg.FindWindow(id));
  box->SetValue(checked);
  wxCommandEvent event(wxEVT_CHECKBOX, id);
  event.SetEventObject(box);
  event.SetInt(checked ? 1 : 0);
  dlg.GetEventHandler()->ProcessEvent(event);
}

ServerRow Row(const std::string& address, const std::string& name, int players, int maxPlayers, int ping) {
  ServerRow row = FakeRow(address, name);
  row.players = players;
  row.maxPlayers = maxPlayers;
  row.pingMs = ping;
  return row;
}

using ListView = MainWindowTest;

TEST_F(ListView, HeaderClicksSortThenReverseAndTheSelectionFollowsItsServer) {
  auto dlg = Start();
  ASSERT_TRUE(initialised);
  for (const ServerRow& row : {Row("10.0.0.10:27015", "beta", 3, 16, 40), Row("10.0.0.2:27015", "Alpha", 0, 16, 7),
                               Row("9.0.0.1:27015", "gamma", 16, 16, 120)}) {
    AppendServerRow(dlg->ListControls(), row);
  }
  SelectRows(*dlg->ServerList, {0});  // beta

  ClickHeader(*dlg, 1);
  EXPECT_EQ(ColumnCells(*dlg->ServerList, 1),
            (std::vector<std::string>{"9.0.0.1:27015", "10.0.0.2:27015", "10.0.0.10:27015"}));
  EXPECT_EQ(dlg->ServerList->GetSortIndicator(), 1);
  EXPECT_TRUE(dlg->ServerList->IsAscendingSortIndicator());
  ClickHeader(*dlg, 1);
  EXPECT_EQ(ColumnCells(*dlg->ServerList, 1),
            (std::vector<std::string>{"10.0.0.10:27015", "10.0.0.2:27015", "9.0.0.1:27015"}));
  EXPECT_FALSE(dlg->ServerList->IsAscendingSortIndicator());

  ClickHeader(*dlg, 5);
  EXPECT_EQ(ColumnCells(*dlg->ServerList, 5), (std::vector<std::string>{"7", "40", "120"}));
  ClickHeader(*dlg, 3);
  EXPECT_EQ(ColumnCells(*dlg->ServerList, 2), (std::vector<std::string>{"Alpha", "beta", "gamma"}));
  // The selected server is still the one selected, wherever it went.
  const long selected = FirstSelectedRow(*dlg->ServerList);
  ASSERT_NE(selected, -1);
  EXPECT_EQ(RowOf(*dlg->ServerList, selected)[2], "beta");
  // "Remove" takes that server, not the row that took its old place.
  Choose(*dlg, 32772);
  EXPECT_EQ(ColumnCells(*dlg->ServerList, 2), (std::vector<std::string>{"Alpha", "gamma"}));
}

TEST_F(ListView, FilterHidesAndShowsRowsWhileARefreshRuns) {
  ServerDescription d;
  d.name = "Ravenholm";
  d.maxPlayers = 16;
  UdpFakeServer ravenholm(d);
  d.name = "Kleiner Lab";
  UdpFakeServer kleiner(d);
  d.name = "Slow Citadel";
  UdpFakeServer slow(d);
  // Slow enough that the typing below happens while its query runs, even on a busy machine.
  slow.SetDelay(1500ms);

  MainWindowOptions options = OptionsFor(master);
  options.queryTimeout = 4000ms;
  // A resend would come before the slow reply, which would then be read as
  // the resend's, short of the 1.5 s the pings below look for.
  options.queryRetries = 0;
  auto dlg = Start(options);
  ASSERT_TRUE(initialised);
  for (const UdpFakeServer* server : {&ravenholm, &kleiner, &slow}) {
    AppendServerRow(dlg->ListControls(),
                    Row("127.0.0.1:" + std::to_string(server->Port()), server->Server().name, 0, 16, 1));
  }
  ShowServerCount(dlg->ListControls());

  Press(*dlg, 1030);
  ASSERT_TRUE(dlg->ListQueriesRunning());
  TypeFilter(*dlg, 1100, "RAVEN");
  EXPECT_EQ(ColumnCells(*dlg->ServerList, 2), (std::vector<std::string>{"Ravenholm"}));
  EXPECT_EQ(Label(dlg->ServerCountLabel), "Servers: 1 of 3");
  TypeFilter(*dlg, 1100, "");
  EXPECT_EQ(ColumnCells(*dlg->ServerList, 2), (std::vector<std::string>{"Ravenholm", "Kleiner Lab", "Slow Citadel"}));
  EXPECT_EQ(Label(dlg->ServerCountLabel), "Total Servers: 3");
  // A hidden row is still queried, and its reply still rewrites it.
  TypeFilter(*dlg, 1100, "lab");
  EXPECT_TRUE(dlg->ListQueriesRunning()) << "the refresh should outlast the typing";
  ASSERT_TRUE(PumpUntil([&] { return !dlg->ListQueriesRunning(); }, 8000ms));
  EXPECT_EQ(slow.Requests('T'), 1);
  TypeFilter(*dlg, 1100, "");
  Tick(*dlg, 1101, true);  // hide empty: every server here has no player
  EXPECT_EQ(dlg->ServerList->GetItemCount(), 0);
  EXPECT_EQ(Label(dlg->ServerCountLabel), "Servers: 0 of 3");
  Tick(*dlg, 1101, false);
  // Loopback answers at once, the slow server after 1.5 s: the pings are
  // the refresh's, not the old "1".
  TypeFilter(*dlg, 1104, "1000");
  EXPECT_EQ(ColumnCells(*dlg->ServerList, 2), (std::vector<std::string>{"Ravenholm", "Kleiner Lab"}));
  TypeFilter(*dlg, 1104, "5000");
  ASSERT_EQ(dlg->ServerList->GetItemCount(), 3);
  EXPECT_GE(std::stoi(RowOf(*dlg->ServerList, 2)[5]), 1400);
}

TEST_F(ListView, ListFollowsTheWindowsSizeAndEdgesKeepTheirControls) {
  auto dlg = Start();
  ASSERT_TRUE(initialised);
  const wxSize built = dlg->GetClientSize();
  const wxRect list = dlg->ServerList->GetRect();
  const wxRect options = dlg->FindWindow(1011)->GetRect();
  const wxRect address = dlg->FindWindow(1033)->GetRect();
  const wxRect count = dlg->ServerCountLabel->GetRect();
  const int statusGap = built.x - (dlg->StatusLine->GetRect().GetRight() + 1);

  dlg->SetClientSize(built.x + 200, built.y + 150);
  PumpFor(100ms);
  ASSERT_EQ(dlg->GetClientSize(), wxSize(built.x + 200, built.y + 150));
  EXPECT_EQ(dlg->ServerList->GetRect(), wxRect(list.x, list.y, list.width + 200, list.height + 150));
  EXPECT_EQ(dlg->FindWindow(1011)->GetRect(), wxRect(options.x + 200, options.y, options.width, options.height));
  EXPECT_EQ(dlg->FindWindow(1033)->GetRect(), address);
  EXPECT_EQ(dlg->ServerCountLabel->GetRect(), wxRect(count.x, count.y + 150, count.width, count.height));
  // The status line stays in the bottom right corner.
  const wxRect status = dlg->StatusLine->GetRect();
  EXPECT_EQ(status.GetRight() + 1, built.x + 200 - statusGap);
  EXPECT_GT(status.y, count.y + 100);

  // Never smaller than the original window.
  const wxSize least = dlg->GetMinClientSize();
  dlg->SetClientSize(100, 100);
  PumpFor(100ms);
  EXPECT_EQ(dlg->GetClientSize(), least);
}

// With no size remembered the window opens roomy, centred on the screen
// (1280 x 1024 here), with the original size as its least.
TEST_F(ListView, OpensRoomyWhenNoSizeIsRemembered) {
  auto dlg = Start();
  ASSERT_TRUE(initialised);
  EXPECT_EQ(dlg->GetClientSize(), kOpeningClientSize);
  const wxSize least = dlg->GetMinClientSize();
  EXPECT_LT(least.x, kOpeningClientSize.x);
  EXPECT_LT(least.y, kOpeningClientSize.y);
  const wxRect area = wxDisplay(0u).GetClientArea();
  const wxRect rect = dlg->GetRect();
  EXPECT_NEAR(rect.x + rect.width / 2, area.x + area.width / 2, 2);
  EXPECT_NEAR(rect.y + rect.height / 2, area.y + area.height / 2, 2);
}

TEST_F(ListView, SizeColumnsSortAndFilterAreRememberedForTheNextRun) {
  {
    auto dlg = Start();
    ASSERT_TRUE(initialised);
    dlg->SetClientSize(dlg->GetClientSize() + wxSize(120, 80));
    dlg->ServerList->SetColumnWidth(2, 222);
    ClickHeader(*dlg, 5);
    ClickHeader(*dlg, 5);
    TypeFilter(*dlg, 1100, "lockdown");
    TypeFilter(*dlg, 1104, "80");
    Tick(*dlg, 1102, true);
    PumpFor(50ms);
  }
  const RememberedLayout stored = ReadRememberedLayout(settings.Store());
  ASSERT_TRUE(stored.columns.has_value());
  ASSERT_EQ(stored.columns->size(), 6u);
  EXPECT_EQ((*stored.columns)[2], (ShownColumn{Column::kTitle, 222}));
  EXPECT_EQ(stored.sort, (SortOrder{5, false}));
  EXPECT_EQ(stored.filter.text, "lockdown");
  EXPECT_EQ(stored.filter.maxPing, std::optional<int>(80));
  EXPECT_TRUE(stored.filter.hideFull);
  ASSERT_TRUE(stored.place.has_value());

  auto again = Start();
  ASSERT_TRUE(initialised);
  EXPECT_EQ(again->GetClientSize(), wxSize(stored.place->width, stored.place->height));
  EXPECT_EQ(again->ServerList->GetColumnWidth(2), 222);
  EXPECT_EQ(again->ServerList->Sort(), (SortOrder{5, false}));
  EXPECT_EQ(again->ServerList->GetSortIndicator(), 5);
  EXPECT_EQ(platform::FromWx(again->FilterField->GetValue()), "lockdown");
  EXPECT_EQ(platform::FromWx(again->MaxPingField->GetValue()), "80");
  EXPECT_TRUE(again->HideFullBox->GetValue());
  EXPECT_FALSE(again->HideEmptyBox->GetValue());
  EXPECT_EQ(again->ServerList->Filter(), stored.filter);
}

// Stored while the window is open, soon after each change, so a session that
// ends without closing it keeps them too; values that did not change are not written.
TEST_F(ListView, LayoutChangesAreStoredWhileTheWindowIsOpen) {
  // A filter text stored in another type than the window writes: rewritten only if written.
  settings::RegValue oddText;
  oddText.type = 2;
  oddText.data = std::string("lock\0", 5);
  ASSERT_EQ(settings.Store().WriteValue("FilterText", oddText, true), 0);
  auto dlg = Start();
  ASSERT_TRUE(initialised);
  ASSERT_EQ(platform::FromWx(dlg->FilterField->GetValue()), "lock");
  const auto stored = [&] { return ReadRememberedLayout(settings.Store()); };

  ClickHeader(*dlg, 4);
  Tick(*dlg, 1101, true);
  EXPECT_TRUE(PumpUntil([&] { return stored().sort == SortOrder{4, true} && stored().filter.hideEmpty; }, 5000ms));
  EXPECT_EQ(settings.Store().ReadValue("FilterText")->type, 2u);

  dlg->SetClientSize(dlg->GetClientSize() + wxSize(90, 60));
  TypeFilter(*dlg, 1104, "150");
  const wxSize client = dlg->GetClientSize();
  EXPECT_TRUE(PumpUntil(
      [&] {
        const RememberedLayout now = stored();
        return now.place && now.place->width == client.x && now.place->height == client.y &&
               now.filter.maxPing == std::optional<int>(150);
      },
      5000ms));
  wxListEvent dragged(wxEVT_LIST_COL_END_DRAG, 1000);
  dragged.SetEventObject(dlg->ServerList);
  dragged.SetColumn(1);
  dlg->ServerList->SetColumnWidth(1, 177);
  dlg->ServerList->GetEventHandler()->ProcessEvent(dragged);
  EXPECT_TRUE(PumpUntil([&] { return stored().columns && (*stored().columns)[1].width == 177; }, 5000ms));
  EXPECT_EQ(platform::FromWx(dlg->FilterField->GetValue()), "lock");
  EXPECT_EQ(settings.Store().ReadValue("FilterText")->type, 2u);
}

TEST_F(ListView, StoredPlaceOffEveryScreenOrTooSmallIsIgnored) {
  struct Case {
    const char* name;
    int x, y, width, height;
  };
  const Case cases[] = {
      {"off every screen", 50000, 50000, 600, 500},
      {"smaller than the window can be", 10, 10, 50, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings.WriteNumber("WindowX", c.x);
    settings.WriteNumber("WindowY", c.y);
    settings.WriteNumber("WindowWidth", c.width);
    settings.WriteNumber("WindowHeight", c.height);
    auto dlg = Start();
    ASSERT_TRUE(initialised);
    EXPECT_NE(dlg->GetClientSize(), wxSize(c.width, c.height));
    EXPECT_GE(dlg->GetClientSize().x, dlg->GetMinClientSize().x);
    const wxPoint where = dlg->GetPosition();
    EXPECT_LT(where.x, 20000);
  }
}

TEST_F(ListView, FavouritesAreMarkedKeptAndListedAfterEveryDownload) {
  ServerDescription d;
  d.name = "Listed Server";
  UdpFakeServer listed(d);
  d.name = "Old Favourite";
  UdpFakeServer gone(d);
  const std::string listedCell = "127.0.0.1:" + std::to_string(listed.Port());
  const std::string goneCell = "127.0.0.1:" + std::to_string(gone.Port());
  master.ServeList(FakeList(std::vector<std::string>{"(127.0.0.1)(" + std::to_string(listed.Port()) + ")"}));

  auto dlg = Start();
  ASSERT_TRUE(initialised);
  AppendServerRow(dlg->ListControls(), Row(goneCell, "Old Favourite", 1, 16, 5));
  AppendServerRow(dlg->ListControls(), Row("127.0.0.1:9", "Not A Favourite", 1, 16, 5));
  SelectRows(*dlg->ServerList, {0});
  Choose(*dlg, 32780);
  EXPECT_EQ(RowOf(*dlg->ServerList, 0)[0], std::string(kFavouriteMark) + "Dedicated");
  EXPECT_EQ(RowOf(*dlg->ServerList, 1)[0], "Dedicated");
  const std::vector<Favourite> stored = ReadFavourites(settings.Store());
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].Key(), goneCell);
  EXPECT_EQ(stored[0].name, "Old Favourite");

  Tick(*dlg, 1103, true);
  EXPECT_EQ(ColumnCells(*dlg->ServerList, 2), (std::vector<std::string>{"Old Favourite"}));
  Tick(*dlg, 1103, false);

  // The master no longer lists it, and it has stopped answering: it is listed
  // after the master's servers all the same, under its last name.
  gone.SetAllSilent();
  Press(*dlg, 1010);
  ASSERT_TRUE(PumpUntil([&] { return dlg->GetNewListButton->IsEnabled(); }, 8000ms));
  EXPECT_EQ(ColumnCells(*dlg->ServerList, 1), (std::vector<std::string>{listedCell, goneCell}));
  EXPECT_EQ(RowOf(*dlg->ServerList, 1)[2], "Old Favourite");
  EXPECT_EQ(gone.Requests('T'), 1 + kDefaultQueryRetries);  // asked again at each resend
  EXPECT_EQ(Label(dlg->ServerCountLabel), "Total Servers: 2");

  SelectRows(*dlg->ServerList, {1});
  Choose(*dlg, 32781);
  EXPECT_TRUE(ReadFavourites(settings.Store()).empty());
  EXPECT_EQ(RowOf(*dlg->ServerList, 1)[0], "");
}

// Another window on the same settings file adds and renames favourites
// meanwhile: this window's add and remove change only what they name.
TEST_F(ListView, FavouritesOfAnotherWindowOnTheSameFileSurvive) {
  auto dlg = Start();
  ASSERT_TRUE(initialised);
  AppendServerRow(dlg->ListControls(), Row("10.0.0.1:27015", "Mine", 1, 16, 5));
  AppendServerRow(dlg->ListControls(), Row("10.0.0.2:27015", "Also mine", 1, 16, 5));
  SelectRows(*dlg->ServerList, {0, 1});
  Choose(*dlg, 32780);

  // The other window, as it writes: one added, one of ours renamed.
  FavouriteChange other;
  other.add.push_back({"10.9.9.9", 27015, "Theirs"});
  other.names["10.0.0.2:27015"] = "Renamed there";
  ASSERT_TRUE(ApplyFavouriteChange(settings.Store(), other).has_value());

  SelectRows(*dlg->ServerList, {0});
  Choose(*dlg, 32781);
  const std::vector<Favourite> stored = ReadFavourites(settings.Store());
  EXPECT_EQ(stored, (std::vector<Favourite>{{"10.0.0.2", 27015, "Renamed there"}, {"10.9.9.9", 27015, "Theirs"}}));
  // The list marks what is stored now, the other window's favourite included.
  EXPECT_EQ(dlg->ServerList->Favourites(), (FavouriteKeys{"10.0.0.2:27015", "10.9.9.9:27015"}));
}

// The header's menu chooses the columns; the Players cell shows the bots
// while their own column is hidden; the choice is stored.
TEST_F(ListView, ColumnsChosenFromTheHeaderMenuAreShownAndStored) {
  auto dlg = Start();
  ASSERT_TRUE(initialised);
  ServerRow row = Row("10.0.0.1:27015", "Bots here", 6, 16, 5);
  row.bots = 4;
  row.password = true;
  row.vac = true;
  row.system = "Linux";
  row.gamePort = 27016;
  row.description = "Half-Life 2 Deathmatch";
  AppendServerRow(dlg->ListControls(), row);
  EXPECT_EQ(RowOf(*dlg->ServerList, 0)[3], "6/16 (4 bots)");

  for (const Column column : {Column::kBots, Column::kSystem, Column::kGamePort, Column::kGame}) {
    dlg->ServerList->ToggleColumn(column);
  }
  std::vector<std::string> titles;
  for (int i = 0; i < dlg->ServerList->GetColumnCount(); ++i) {
    wxListItem item;
    item.SetMask(wxLIST_MASK_TEXT);
    dlg->ServerList->GetColumn(i, item);
    titles.push_back(platform::FromWx(item.GetText()));
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"Type", "Address", "Title", "Players", "Map", "Ping", "Bots", "System",
                                              "Game port", "Game"}));
  EXPECT_EQ(RowOf(*dlg->ServerList, 0),
            (std::vector<std::string>{"Dedicated", "10.0.0.1:27015", "Bots here", "6/16", "dm_lockdown", "5", "4",
                                      "Linux", "27016", "Half-Life 2 Deathmatch"}));
  // A header click sorts by the column shown there.
  ClickHeader(*dlg, 7);
  EXPECT_EQ(dlg->ServerList->Sort(), (SortOrder{static_cast<int>(Column::kSystem), true}));
  EXPECT_EQ(dlg->ServerList->GetSortIndicator(), 7);
  // Each toggled: the hidden ones come at the end, the shown ones go.
  for (int number = 0; number < kColumnCount; ++number) dlg->ServerList->ToggleColumn(static_cast<Column>(number));
  const auto shown = [&] {
    std::vector<Column> columns;
    for (const ShownColumn& c : dlg->ServerList->Columns()) columns.push_back(c.column);
    return columns;
  };
  EXPECT_EQ(shown(), (std::vector<Column>{Column::kLock, Column::kVac, Column::kLastAnswered, Column::kCountry}));
  // The list shows the lock as a picture, in its column only.
  EXPECT_EQ(RowOf(*dlg->ServerList, 0)[0], "");
  // The last shown column cannot go.
  for (const Column column : {Column::kLock, Column::kVac, Column::kCountry, Column::kLastAnswered}) {
    dlg->ServerList->ToggleColumn(column);
  }
  EXPECT_EQ(shown(), (std::vector<Column>{Column::kLastAnswered}));
  // Stored when the layout is next stored, and shown so at the next start.
  dlg.reset();
  const RememberedLayout stored = ReadRememberedLayout(settings.Store());
  ASSERT_TRUE(stored.columns.has_value());
  ASSERT_EQ(stored.columns->size(), 1u);
  EXPECT_EQ((*stored.columns)[0].column, Column::kLastAnswered);
}

}  // namespace

namespace {

using namespace app_test;

// A server that stops answering keeps its row, greyed, with a dash for its
// ping and below the answering rows; its next answer brings the row back.
TEST_F(ListView, ARowWhoseServerStopsAnsweringIsGreyedUntilItAnswersAgain) {
  ServerDescription d;
  d.name = "Steady";
  UdpFakeServer steady(d);
  d.name = "Fading";
  UdpFakeServer fading(d);
  MainWindowOptions options = OptionsFor(master);
  options.queryTimeout = 400ms;
  auto dlg = Start(options);
  ASSERT_TRUE(initialised);
  // Fading first, with the lower ping, so that only the silence moves it down.
  AppendServerRow(dlg->ListControls(), Row("127.0.0.1:" + std::to_string(fading.Port()), "Fading", 0, 16, 1));
  AppendServerRow(dlg->ListControls(), Row("127.0.0.1:" + std::to_string(steady.Port()), "Steady", 0, 16, 2));
  ServerListView& list = *dlg->ServerList;
  ClickHeader(*dlg, 5);  // by ping, upwards
  const wxColour grey = wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT);
  const auto greyed = [&](long row) { return list.GetItemTextColour(row) == grey; };
  ASSERT_EQ(ColumnCells(list, 2), (std::vector<std::string>{"Fading", "Steady"}));
  EXPECT_FALSE(greyed(0));
  EXPECT_FALSE(greyed(1));

  fading.SetAllSilent();
  Press(*dlg, 1030);
  ASSERT_TRUE(PumpUntil([&] { return !dlg->ListQueriesRunning(); }, 8000ms));
  ASSERT_EQ(ColumnCells(list, 2), (std::vector<std::string>{"Steady", "Fading"}));
  EXPECT_FALSE(greyed(0));
  EXPECT_TRUE(greyed(1));
  const std::vector<std::string> faded = RowOf(list, 1);
  EXPECT_EQ(faded[1], "127.0.0.1:" + std::to_string(fading.Port()));
  EXPECT_EQ(faded[3], "0/16");  // its last facts stay
  EXPECT_EQ(faded[5], "\xE2\x80\x94");
  // Sorted down the other way, it still goes last.
  ClickHeader(*dlg, 5);
  EXPECT_EQ(ColumnCells(list, 2), (std::vector<std::string>{"Steady", "Fading"}));
  EXPECT_TRUE(greyed(1));

  fading.SetAllSilent(false);
  Press(*dlg, 1030);
  ASSERT_TRUE(PumpUntil([&] { return !dlg->ListQueriesRunning(); }, 8000ms));
  ASSERT_EQ(list.GetItemCount(), 2);
  for (long row = 0; row < 2; ++row) {
    EXPECT_FALSE(greyed(row)) << row;
    const std::string ping = RowOf(list, row)[5];
    EXPECT_EQ(ping.find_first_not_of("0123456789"), std::string::npos) << ping;
  }
}

}  // namespace
