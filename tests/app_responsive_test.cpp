// The window keeps answering while its queries run: a refresh of many rows,
// some of them silent, and "Add" of a slow server. "Answering" means its
// timers fire and a queued click is handled before the queries are over.
#include <gtest/gtest.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/main_dlg.h"
#include "app/server_list.h"
#include "app_test_support.h"
#include "support/udp_fake_server.h"
#include "tools/tarnwick-sim/sim_process.h"

namespace {

using namespace app_test;

// Counts the ticks of a 10 ms timer while it lives.
class TickCounter {
 public:
  TickCounter() {
    timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { ++ticks; });
    timer_.Start(10);
  }
  ~TickCounter() { timer_.Stop(); }
  int ticks = 0;

 private:
  wxTimer timer_;
};

// A click as the user makes it: queued, handled by the event loop.
void QueueClick(MainDlg& dlg, int id) {
  auto* click = new wxCommandEvent(wxEVT_BUTTON, id);
  click->SetEventObject(dlg.FindWindow(id));
  dlg.GetEventHandler()->QueueEvent(click);
}

using Responsive = MainWindowTest;

TEST_F(Responsive, WindowAnswersWhileARefreshOfManyRowsRuns) {
  SimProcess sim;
  ASSERT_TRUE(sim.Start(TARNWICK_SIM_BIN, {"--count", "200", "--base-port", "0", "--dead", "50"})) << sim.Error();
  ASSERT_EQ(sim.Servers().size(), 200u);

  MainWindowOptions options = OptionsFor(master);
  options.queryTimeout = 1000ms;
  auto dlg = Start(options);
  ASSERT_TRUE(initialised);
  for (const SimProcess::Server& server : sim.Servers()) {
    AppendServerRow(dlg->ListControls(), FakeRow(server.address + ":" + std::to_string(server.port), "old"));
  }
  ShowServerCount(dlg->ListControls());

  TickCounter counter;
  Press(*dlg, 1030);
  // The silent servers hold the refresh for a second; the window goes on.
  ASSERT_TRUE(dlg->ListQueriesRunning());
  QueueClick(*dlg, 1049);  // the "?" box
  ASSERT_TRUE(PumpUntil([&] { return !boxes.All().empty(); }, 900ms));
  EXPECT_TRUE(dlg->ListQueriesRunning()) << "the click waited for the refresh";
  EXPECT_EQ(boxes.All()[0].caption, "Help");

  // A row removed meanwhile stays removed: here the first silent one.
  long silentRow = -1;
  for (long row = 0; row < dlg->ServerList->GetItemCount(); ++row) {
    if (sim.Servers()[static_cast<std::size_t>(row)].answers == "-") {
      silentRow = row;
      break;
    }
  }
  ASSERT_GE(silentRow, 0);
  const std::string removedCell = dlg->ServerList->ShownRow(silentRow)->Key();
  SelectRows(*dlg->ServerList, {silentRow});
  Choose(*dlg, 32772);

  ASSERT_TRUE(PumpUntil([&] { return !dlg->ListQueriesRunning(); }, 10000ms));
  // About 100 in the second the silent servers take; a frozen window gets none.
  EXPECT_GT(counter.ticks, 20) << "the timer hardly fired during the refresh";

  ASSERT_EQ(dlg->ServerList->GetItemCount(), 199);
  int rewritten = 0;
  for (long row = 0; row < dlg->ServerList->GetItemCount(); ++row) {
    const std::vector<std::string> cells = RowOf(*dlg->ServerList, row);
    EXPECT_NE(cells[1], removedCell);
    if (cells[2] != "old") ++rewritten;
  }
  EXPECT_EQ(rewritten, 150);
  EXPECT_EQ(Label(dlg->ServerCountLabel), "Total Servers: 199");
}

TEST_F(Responsive, WindowAnswersWhileASlowServerIsAdded) {
  ServerDescription d;
  d.name = "Slow To Answer";
  UdpFakeServer slow(d);
  slow.SetDelay(400ms);

  MainWindowOptions options = OptionsFor(master);
  options.queryTimeout = 1500ms;
  auto dlg = Start(options);
  ASSERT_TRUE(initialised);
  dlg->AddressField->ChangeValue(platform::ToWx("127.0.0.1:" + std::to_string(slow.Port())));

  TickCounter counter;
  const auto pressed = std::chrono::steady_clock::now();
  Press(*dlg, 1035);
  EXPECT_LT(std::chrono::steady_clock::now() - pressed, 300ms);
  EXPECT_FALSE(dlg->AddButton->IsEnabled());
  QueueClick(*dlg, 1049);
  ASSERT_TRUE(PumpUntil([&] { return !boxes.All().empty(); }, 300ms));
  EXPECT_EQ(dlg->ServerList->GetItemCount(), 0) << "the click waited for the add";

  // Verified, reported and listed, as before: two queries.
  ASSERT_TRUE(PumpUntil([&] { return dlg->ServerList->GetItemCount() == 1 && dlg->AddButton->IsEnabled(); }, 5000ms));
  EXPECT_GT(counter.ticks, 20);
  EXPECT_EQ(RowOf(*dlg->ServerList, 0)[2], "Slow To Answer");
  EXPECT_EQ(Label(dlg->ServerCountLabel), "Total Servers: 1");
  EXPECT_EQ(slow.Requests('T'), 2);
  EXPECT_TRUE(PumpUntilReceived(master, "#ADDSERVER#(127.0.0.1)(" + std::to_string(slow.Port()) + ")", 1, 3000ms));
  ASSERT_EQ(boxes.All().size(), 1u);  // only the help box
}

}  // namespace
