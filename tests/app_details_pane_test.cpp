// The details pane in a frame under the test display, watching fake game
// servers on loopback: what it shows, when it asks, and what it drops.
#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/uiaction.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/details_pane.h"
#include "support/udp_fake_server.h"
#include "window_test_support.h"

namespace {

using namespace std::chrono_literals;
using window_test::ColumnCells;
using window_test::PumpUntil;
using window_test::Rows;
using Cells = std::vector<std::vector<std::string>>;

// A short wait for replies keeps tests of silent servers quick.
constexpr auto kShortTimeout = 250ms;

ServerDescription Lounge() {
  ServerDescription server;
  server.name = "Lambda Lounge";
  server.players = {{7, "gordon", 12, 45.9f}, {3, "alyx", -2, 3600.0f}, {9, "barney", 100, 61.0f}};
  server.rules = {{"mp_timelimit", "30"}, {"sv_gravity", "600"}};
  return server;
}

ServerDescription Outpost() {
  ServerDescription server;
  server.name = "Outpost";
  server.players = {{1, "kleiner", 3, 10.0f}};
  server.rules = {{"mp_fraglimit", "50"}};
  return server;
}

ServerEndpoint EndpointOf(const UdpFakeServer& fake) { return {fake.Address(), fake.Port()}; }

std::string Where(const UdpFakeServer& fake) { return std::string(fake.Address()) + ":" + std::to_string(fake.Port()); }

// A frame holding one pane, as the main window holds it below its list.
struct PaneFrame {
  explicit PaneFrame(std::int32_t updateIntervalMs = 60000) {
    frame = new wxFrame(nullptr, wxID_ANY, "details");
    pane = new DetailsPane(frame, updateIntervalMs);
    frame->SetClientSize(640, 240);
    frame->Show();
  }
  ~PaneFrame() { delete frame; }  // nothing when Close went first
  PaneFrame(const PaneFrame&) = delete;
  PaneFrame& operator=(const PaneFrame&) = delete;

  void Close() {
    delete frame;
    frame = nullptr;
    pane = nullptr;
  }

  wxFrame* frame;
  DetailsPane* pane;
};

void ClickHeader(wxListView& list, int column) {
  wxListEvent event(wxEVT_LIST_COL_CLICK, list.GetId());
  event.SetEventObject(&list);
  event.m_col = column;
  list.GetEventHandler()->ProcessEvent(event);
}

TEST(DetailsPane, ShowsThePlayersAndRulesOfTheSelectedServer) {
  UdpFakeServer fake(Lounge());
  PaneFrame f;
  DetailsPane& pane = *f.pane;
  EXPECT_EQ(pane.StatusText(), kDetailsNothingSelected);
  EXPECT_EQ(window_test::Columns(*pane.PlayerList),
            (std::vector<std::pair<std::string, int>>{{"Name", 180}, {"Score", 60}, {"Time", 80}}));
  EXPECT_EQ(window_test::Columns(*pane.RuleView), (std::vector<std::pair<std::string, int>>{{"Key", 160}, {"Value", 160}}));

  int shown = 0;
  pane.onPlayersShown = [&] {
    ++shown;
    // Players come first, before the rules are asked for.
    EXPECT_EQ(pane.RuleView->GetItemCount(), 0);
    EXPECT_EQ(pane.PlayerList->GetItemCount(), 3);
  };
  pane.Watch(EndpointOf(fake));
  EXPECT_EQ(pane.StatusText(), "Asking " + Where(fake) + "...");
  EXPECT_EQ(fake.Requests('U'), 0);  // nothing is asked before the selection settles

  ASSERT_TRUE(PumpUntil([&] { return pane.RuleView->GetItemCount() == 2; }));
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(Rows(*pane.PlayerList), (Cells{{"gordon", "12", "45s"}, {"alyx", "-2", "1h:0m:0s"}, {"barney", "100", "1m:1s"}}));
  EXPECT_EQ(Rows(*pane.RuleView), (Cells{{"mp_timelimit", "30"}, {"sv_gravity", "600"}}));
  EXPECT_EQ(pane.StatusText(), Where(fake) + ": 3 players, 2 rules");
  EXPECT_EQ(fake.Requests('U'), 1);
  EXPECT_EQ(fake.Requests('V'), 1);
  EXPECT_TRUE(pane.Watcher().SettledAt().has_value());

  // A header click sorts by its column; a second click reverses.
  const struct {
    int column;
    std::vector<std::string> names;
  } clicks[] = {
      {1, {"alyx", "gordon", "barney"}},  // score, as numbers
      {1, {"barney", "gordon", "alyx"}},
      {2, {"gordon", "barney", "alyx"}},  // time, as seconds
      {2, {"alyx", "barney", "gordon"}},
      {0, {"alyx", "barney", "gordon"}},
      {0, {"gordon", "barney", "alyx"}},
  };
  for (const auto& click : clicks) {
    ClickHeader(*pane.PlayerList, click.column);
    EXPECT_EQ(ColumnCells(*pane.PlayerList, 0), click.names) << "column " << click.column;
  }
  window_test::SaveShotIfAsked(*f.frame, "ui-details-pane");
}

TEST(DetailsPane, NoneOrSeveralSelectedShowsNothing) {
  UdpFakeServer fake(Lounge());
  PaneFrame f;
  DetailsPane& pane = *f.pane;
  pane.SetSettleDelay(10ms);
  pane.Watch(EndpointOf(fake));
  ASSERT_TRUE(PumpUntil([&] { return pane.RuleView->GetItemCount() == 2; }));
  pane.Watch(std::nullopt);
  EXPECT_EQ(pane.StatusText(), kDetailsNothingSelected);
  EXPECT_EQ(pane.PlayerList->GetItemCount(), 0);
  EXPECT_EQ(pane.RuleView->GetItemCount(), 0);
  EXPECT_FALSE(pane.Watcher().NextDue().has_value());
}

TEST(DetailsPane, ASilentServerSaysSoAndKeepsNoPlayersOfAnother) {
  UdpFakeServer answering(Lounge());
  UdpFakeServer silent(Outpost());
  silent.SetAllSilent();
  PaneFrame f;
  DetailsPane& pane = *f.pane;
  pane.SetQueryTimeout(kShortTimeout);
  pane.SetSettleDelay(10ms);

  pane.Watch(EndpointOf(answering));
  ASSERT_TRUE(PumpUntil([&] { return pane.RuleView->GetItemCount() == 2; }));
  pane.Watch(EndpointOf(silent));
  ASSERT_TRUE(PumpUntil([&] { return pane.StatusText() == "No answer from " + Where(silent); }));
  EXPECT_EQ(pane.PlayerList->GetItemCount(), 0);
  EXPECT_EQ(pane.RuleView->GetItemCount(), 0);
  EXPECT_EQ(silent.Requests('V'), 0);  // no rules asked of a server that gave no players

  // One that stops answering while selected loses its players too, and shows
  // them again when it answers again.
  pane.SetUpdateInterval(1000);
  pane.Watch(EndpointOf(answering));
  ASSERT_TRUE(PumpUntil([&] { return pane.RuleView->GetItemCount() == 2; }));
  answering.SetAllSilent();
  ASSERT_TRUE(PumpUntil([&] { return pane.StatusText() == "No answer from " + Where(answering); }));
  EXPECT_EQ(pane.PlayerList->GetItemCount(), 0);
  EXPECT_EQ(pane.RuleView->GetItemCount(), 0);
  answering.SetAllSilent(false);
  ASSERT_TRUE(PumpUntil([&] { return pane.RuleView->GetItemCount() == 2; }));
  EXPECT_EQ(pane.PlayerList->GetItemCount(), 3);
}

TEST(DetailsPane, RulesThatDoNotComeLeaveThePlayers) {
  UdpFakeServer fake(Lounge());
  fake.SetSilent('V');
  PaneFrame f;
  DetailsPane& pane = *f.pane;
  pane.SetQueryTimeout(kShortTimeout);
  pane.SetSettleDelay(10ms);
  pane.Watch(EndpointOf(fake));
  ASSERT_TRUE(PumpUntil([&] { return pane.StatusText() == Where(fake) + ": 3 players, no answer for rules"; }));
  EXPECT_EQ(pane.PlayerList->GetItemCount(), 3);
  EXPECT_EQ(pane.RuleView->GetItemCount(), 0);
}

TEST(DetailsPane, TheOldServersLateAnswerNeverShows) {
  // The first server answers only after the second has.
  UdpFakeServer slow(Lounge());
  slow.SetDelay(600ms);
  UdpFakeServer fast(Outpost());
  PaneFrame f;
  DetailsPane& pane = *f.pane;
  pane.SetSettleDelay(10ms);
  std::vector<Cells> seen;
  pane.onPlayersShown = [&] { seen.push_back(Rows(*pane.PlayerList)); };

  pane.Watch(EndpointOf(slow));
  ASSERT_TRUE(PumpUntil([&] { return slow.Requests('U') == 1; }));
  pane.Watch(EndpointOf(fast));
  EXPECT_EQ(pane.PlayerList->GetItemCount(), 0);
  ASSERT_TRUE(PumpUntil([&] { return pane.DroppedAnswers() == 1 && pane.RuleView->GetItemCount() == 1; }));
  const Cells kleiner{{"kleiner", "3", "10s"}};
  EXPECT_EQ(seen, std::vector<Cells>{kleiner});
  EXPECT_EQ(Rows(*pane.PlayerList), kleiner);
  EXPECT_EQ(Rows(*pane.RuleView), (Cells{{"mp_fraglimit", "50"}}));
  EXPECT_EQ(pane.StatusText(), Where(fast) + ": 1 player, 1 rule");
  EXPECT_EQ(slow.Requests('V'), 0);  // its query went no further
}

TEST(DetailsPane, AsksAgainAtTheIntervalAndSkipsTicksWhileAsking) {
  ServerDescription server = Lounge();
  UdpFakeServer fake(server);
  PaneFrame f(250);  // under the shortest interval: a second
  DetailsPane& pane = *f.pane;
  EXPECT_EQ(pane.Watcher().Interval(), 1000ms);
  pane.SetSettleDelay(10ms);
  pane.Watch(EndpointOf(fake));
  ASSERT_TRUE(PumpUntil([&] { return pane.RuleView->GetItemCount() == 2; }));

  // A change on the server shows on a later tick; selecting it again keeps
  // the beat.
  server.players = {{4, "vortigaunt", 99, 5.0f}};
  fake.SetServer(server);
  pane.Watch(EndpointOf(fake));
  ASSERT_TRUE(PumpUntil([&] { return ColumnCells(*pane.PlayerList, 0) == std::vector<std::string>{"vortigaunt"}; }));
  ASSERT_TRUE(PumpUntil([&] { return fake.Requests('U') >= 3 && fake.Requests('V') >= 3; }, 10000ms));
  EXPECT_EQ(pane.Watcher().SkippedTicks(), 0);

  // Replies slower than the interval: ticks are skipped, never piled up.
  fake.SetDelay(1500ms);
  pane.SetQueryTimeout(5000ms);
  const int asked = fake.Requests('U');
  ASSERT_TRUE(PumpUntil([&] { return pane.Watcher().SkippedTicks() >= 2; }, 10000ms));
  // Three ticks or more went by: the query running then and one more at most.
  EXPECT_LE(fake.Requests('U') - asked, 2);
}

TEST(DetailsPane, ClosingWhileAQueryRunsCallsNothingAfter) {
  UdpFakeServer fake(Lounge());
  fake.SetDelay(300ms);
  auto shown = std::make_shared<int>(0);
  std::weak_ptr<const void> queries;
  {
    PaneFrame f;
    f.pane->SetSettleDelay(10ms);
    f.pane->onPlayersShown = [shown] { ++*shown; };
    f.pane->Watch(EndpointOf(fake));
    ASSERT_TRUE(PumpUntil([&] { return fake.Requests('U') == 1; }));
    queries = f.pane->QueriesToken();
    f.Close();
  }
  // The query's worker ends once its late answer finds no pane.
  ASSERT_TRUE(PumpUntil([&] { return queries.expired(); }));
  EXPECT_EQ(*shown, 0);
  EXPECT_EQ(fake.Requests('V'), 0);
}

TEST(DetailsPane, StopDropsWhatIsStillToComeAndWatchesNoMore) {
  UdpFakeServer fake(Lounge());
  fake.SetDelay(300ms);
  PaneFrame f;
  DetailsPane& pane = *f.pane;
  pane.SetSettleDelay(10ms);
  pane.Watch(EndpointOf(fake));
  ASSERT_TRUE(PumpUntil([&] { return fake.Requests('U') == 1; }));
  pane.Stop();
  ASSERT_TRUE(PumpUntil([&] { return pane.DroppedAnswers() == 1; }));
  EXPECT_EQ(pane.PlayersShown(), 0);
  EXPECT_EQ(pane.PlayerList->GetItemCount(), 0);
  pane.Watch(EndpointOf(fake));
  EXPECT_FALSE(pane.Watcher().Selected().has_value());
  EXPECT_FALSE(pane.Watcher().NextDue().has_value());
}

// The generic list control takes the focus on an inner window of its own.
bool FocusIn(const wxWindow* list) {
  const wxWindow* focus = wxWindow::FindFocus();
  return focus != nullptr && (focus == list || focus->GetParent() == list);
}

// The Tab key on the display (GTK moves the focus itself, so a navigation
// event would not show what the key does).
void Tab(bool forward) {
  wxUIActionSimulator keys;
  keys.Char(WXK_TAB, forward ? wxMOD_NONE : wxMOD_SHIFT);
}

// Takes the display's keyboard focus.
TEST(DetailsPaneInput, TabReachesBothLists) {
  PaneFrame f;
  DetailsPane& pane = *f.pane;
  ASSERT_TRUE(PumpUntil([&] { return f.frame->IsShownOnScreen(); }));
  pane.PlayerList->SetFocus();
  ASSERT_TRUE(PumpUntil([&] { return FocusIn(pane.PlayerList); }, 2000ms));
  Tab(true);
  EXPECT_TRUE(PumpUntil([&] { return FocusIn(pane.RuleView); }, 2000ms));
  Tab(false);
  EXPECT_TRUE(PumpUntil([&] { return FocusIn(pane.PlayerList); }, 2000ms));
}

}  // namespace
