// The main window with the Steam master as its list source: no connection to
// the Tarnwick master, the list paged from a fake Steam master and queried as
// it comes, and a master that stops answering half-way.
#include <gtest/gtest.h>
#include <wx/textctrl.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/main_dlg.h"
#include "app/server_list.h"
#include "app_test_support.h"
#include "support/fake_steam_master.h"
#include "tools/tarnwick-sim/sim_process.h"

namespace {

using namespace app_test;

std::vector<SteamAddress> Addresses(const SimProcess& sim) {
  std::vector<SteamAddress> addresses;
  for (const SimProcess::Server& server : sim.Servers()) {
    addresses.push_back(SteamAddress{{127, 0, 0, 1}, static_cast<std::uint16_t>(server.port)});
  }
  return addresses;
}

struct SteamList : MainWindowTest {
  SimProcess sim;
  void SetUp() override {
    MainWindowTest::SetUp();
    // Two pages of 231 and more, 30 of them silent.
    ASSERT_TRUE(sim.Start(TARNWICK_SIM_BIN, {"--count", "300", "--base-port", "0", "--dead", "30"})) << sim.Error();
    settings.Write("ListSource", "Steam master");
    settings.Write("SteamFilter", "\\gamedir\\hl2mp");
  }
};

TEST_F(SteamList, GetNewListPagesTheSteamMasterAndNeverTalksToTheTarnwickMaster) {
  FakeSteamMaster steam(Addresses(sim));
  settings.Write("SteamMaster", steam.Endpoint());
  auto dlg = Start();
  ASSERT_TRUE(initialised);
  EXPECT_EQ(Label(dlg->StatusLine), "Status: List: Steam master");

  Press(*dlg, 1010);
  ASSERT_TRUE(PumpUntil([&] { return dlg->GetNewListButton->IsEnabled(); }, 10000ms));
  EXPECT_EQ(dlg->ServerList->GetItemCount(), 270);
  EXPECT_EQ(Label(dlg->ServerCountLabel), "Total Servers: 270");
  EXPECT_EQ(Label(dlg->StatusLine), "Status: List: Steam master");
  // Two pages, the second ending the list; each asked with the filter.
  ASSERT_EQ(steam.RequestCount(), 2);
  for (const FakeSteamMaster::Request& request : steam.Requests()) EXPECT_EQ(request.request.filter, "\\gamedir\\hl2mp");

  // "Add" checks and lists a server but reports it to no master.
  const SimProcess::Server& first = sim.Servers().front();
  ClearRows(*dlg->ServerList);
  dlg->AddressField->ChangeValue(platform::ToWx(first.address + ":" + std::to_string(first.port)));
  Press(*dlg, 1035);
  ASSERT_TRUE(PumpUntil([&] { return dlg->ServerList->GetItemCount() == 1 && dlg->AddButton->IsEnabled(); }, 5000ms));
  PumpFor(1500ms);
  // Not one message, not even a keep-alive, went to the Tarnwick master.
  EXPECT_TRUE(master.Messages().empty());
}

TEST_F(SteamList, MasterThatStopsAnsweringLeavesWhatItListedAndSaysHowFarItGot) {
  FakeSteamMaster steam(Addresses(sim));
  steam.StopAnsweringFrom(1);
  settings.Write("SteamMaster", steam.Endpoint());
  MainWindowOptions options = OptionsFor(master);
  options.steamLimits.pageWait = 200ms;
  auto dlg = Start(options);
  ASSERT_TRUE(initialised);

  Press(*dlg, 1010);
  ASSERT_TRUE(PumpUntil([&] { return dlg->GetNewListButton->IsEnabled(); }, 10000ms));
  EXPECT_EQ(Label(dlg->StatusLine), "Status: Steam master stopped answering after 231 servers");
  // The first page's servers, less its silent ones.
  int silentOnFirstPage = 0;
  for (std::size_t i = 0; i < 231; ++i) silentOnFirstPage += sim.Servers()[i].answers == "-" ? 1 : 0;
  EXPECT_EQ(dlg->ServerList->GetItemCount(), 231 - silentOnFirstPage);
  EXPECT_EQ(steam.RequestCount(), 1 + 3);  // the second page asked three times
}

}  // namespace
