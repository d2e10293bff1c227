// The server information window under the test display, against simulated
// game servers on loopback: what it shows, how it refreshes and stops, and
// its buttons and keys.
#include <gtest/gtest.h>
#include <unistd.h>
#include <wx/button.h>
#include <wx/display.h>
#include <wx/listctrl.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "res/resources.h"
#include "settings/join_history.h"
#include "settings/server_passwords.h"
#include "support/udp_fake_server.h"
#include "views/join_server.h"
#include "views/server_rules.h"
#include "views/server_view.h"
#include "views/view_windows.h"
#include "window_test_support.h"

namespace {

using namespace std::chrono_literals;
using window_test::PrivateSettings;
using window_test::PumpFor;
using window_test::PumpUntil;
using window_test::Rows;
using window_test::RunModal;
using window_test::Text;
namespace id = res::serverview;

// A short wait for replies keeps tests of silent servers quick.
constexpr auto kShortTimeout = 250ms;

// Builds the fixture most tests share: two players against a maximum of 16, so the Players box
// reads "2/16". The type byte 'd' is shown as "Dedicated" in the first test.
ServerDescription TwoPlayerServer() {
  ServerDescription server;
  server.name = "Lambda Lounge";
  server.map = "dm_lockdown";
  server.game = "Half-Life 2";
  server.typeByte = 'd';
  server.maxPlayers = 16;
  // Each player is index, name, score and seconds played. The later tests show 45.9 as "45s",
  // because the fraction is dropped, and 3600 as "1h:0m:0s". A negative score such as -2 is shown
  // as received.
  server.players = {{7, "gordon", 12, 45.9f}, {3, "alyx", -2, 3600.0f}};
  return server;
}

// Every read-only text box the window fills. The loops below use it to check that each box is a
// non-editable wxTextCtrl, and that after a failed first refresh each box except Ping stays empty.
const int kBoxes[] = {id::Address, id::Name, id::Game, id::Map,
                      id::Players, id::Type, id::System, id::Ping};

// Handles events until the refresh that runs has set the window's fields.
bool WaitForRefresh(const ServerView& view, std::chrono::milliseconds limit = 5000ms) {
  // Pumps events rather than sleeping, because the refresh delivers its results through the event
  // loop. Returns false if the limit passes while a refresh is still running.
  return PumpUntil([&] { return !view.RefreshRunning(); }, limit);
}

// Checks one full refresh against a server whose players come in an order unrelated to their
// indexes.
TEST(ServerView, ShowsTheServerAndItsPlayersInReplyOrder) {
  // The time column turns seconds into text: 45 gives "45s", 125 gives "2m:5s", 3599 gives
  // "59m:59s" and 3600 gives "1h:0m:0s". Negative times keep their sign in each part, so -90 gives
  // "0h:-1m:-30s".
  ServerDescription server = TwoPlayerServer();
  // Indexes out of row order, and the times of the time column.
  server.players = {{9, "first", 3, 45.0f},     {2, "second", 0, 125.0f}, {200, "third", 7, 3599.0f},
                    {0, "fourth", 1, 3600.0f},  {5, "fifth", 0, -30.0f},  {6, "sixth", 0, -90.0f}};
  UdpFakeServer fake(server);
  // The address in the window's own "host:port" form, expected both in the title and in the
  // Address box.
  const std::string where = "127.0.0.1:" + std::to_string(fake.Port());

  // A 60 s interval keeps a second refresh from starting while the test runs.
  ServerView view(nullptr, fake.Address(), fake.Port(), 60000);
  RunModal(view, [&] {
    ASSERT_TRUE(WaitForRefresh(view));
    EXPECT_TRUE(view.IsShown());
    EXPECT_EQ(view.GetTitle(), "Server Information - " + where);
    EXPECT_EQ(Text(view, id::Address), where);
    EXPECT_EQ(Text(view, id::Name), "Lambda Lounge");
    EXPECT_EQ(Text(view, id::Game), "Half-Life 2");
    EXPECT_EQ(Text(view, id::Map), "dm_lockdown");
    // The 6 matches the six players given above, and the 16 is maxPlayers.
    EXPECT_EQ(Text(view, id::Players), "6/16");
    EXPECT_EQ(Text(view, id::Type), "Dedicated");
    EXPECT_EQ(Text(view, id::System), "Windows");
    // The ping to loopback varies from run to run, so only its form is checked: non-empty and
    // digits only.
    const std::string ping = Text(view, id::Ping);
    EXPECT_FALSE(ping.empty());
    EXPECT_EQ(ping.find_first_not_of("0123456789"), std::string::npos) << ping;
    for (int box : kBoxes) {
      // A null result means the id names a window that is missing or is not a text box.
      const auto* edit = dynamic_cast<wxTextCtrl*>(view.FindWindow(box));
      ASSERT_NE(edit, nullptr) << box;
      EXPECT_FALSE(edit->IsEditable()) << box;
    }

    EXPECT_EQ(window_test::Columns(*view.PlayerList),
              (std::vector<std::pair<std::string, int>>{
                  {"#", 25}, {"Name", 200}, {"Score", 50}, {"Time", 70}}));
    // The rows keep the reply's order (indexes 9, 2, 200, 0, 5, 6), so the list is not sorted by
    // index.
    EXPECT_EQ(Rows(*view.PlayerList), (std::vector<std::vector<std::string>>{
                                          {"9", "first", "3", "45s"},
                                          {"2", "second", "0", "2m:5s"},
                                          {"200", "third", "7", "59m:59s"},
                                          {"0", "fourth", "1", "1h:0m:0s"},
                                          {"5", "fifth", "0", "-30s"},
                                          {"6", "sixth", "0", "0h:-1m:-30s"},
                                      }));
    // HasFlag is true if either bit of the mask is set, so this checks that neither rule style is
    // on.
    EXPECT_FALSE(view.PlayerList->HasFlag(wxLC_HRULES | wxLC_VRULES));
    EXPECT_EQ(wxWindow::FindFocus(), view.PlayerList);
    // The refresh timer is already running after the first refresh, even with the long interval.
    EXPECT_TRUE(view.RefreshTimer().IsRunning());
    window_test::SaveShotIfAsked(view, "ui-serverview");
    view.EndModal(0);
  });
}

// Checks how the controls follow a resize of the window.
TEST(ServerView, PlayerListGrowsWithTheWindow) {
  UdpFakeServer fake(TwoPlayerServer());
  wxDialog owner(nullptr, wxID_ANY, "owner");
  ServerView view(&owner, fake.Address(), fake.Port(), 60000);
  const wxSize built = view.GetClientSize();
  const wxRect players = view.PlayerList->GetRect();
  const wxRect join = view.FindWindow(id::Join)->GetRect();
  // Growing the client area by 100×60 must widen and heighten the player list by exactly that
  // much. Join must only move down by 60, so the list is tied to every edge and Join to the
  // bottom.
  view.SetClientSize(built + wxSize(100, 60));
  EXPECT_EQ(view.PlayerList->GetRect(), wxRect(players.x, players.y, players.width + 100, players.height + 60));
  EXPECT_EQ(view.FindWindow(id::Join)->GetRect(), wxRect(join.x, join.y + 60, join.width, join.height));
  // A shrink to 50×50 is refused below the width the window was built with. Only the width is
  // checked.
  view.SetClientSize(wxSize(50, 50));
  EXPECT_GE(view.GetClientSize().x, built.x);
}

TEST(ServerView, WindowFrameStaysOnTopCentredWithJoinAsDefault) {
  UdpFakeServer fake(TwoPlayerServer());
  wxDialog owner(nullptr, wxID_ANY, "owner");
  ServerView view(&owner, fake.Address(), fake.Port(), 60000);
  EXPECT_EQ(view.GetParent(), &owner);
  EXPECT_TRUE(view.HasFlag(wxSTAY_ON_TOP));
  EXPECT_TRUE(view.HasFlag(wxCLOSE_BOX));
  EXPECT_TRUE(view.HasFlag(wxRESIZE_BORDER));
  // The address is added to the title only once the window opens.
  EXPECT_EQ(view.GetTitle(), "Server Information");  // until it opens
  EXPECT_FALSE(view.RefreshTimer().IsRunning());
  // Building the window alone sends no request and starts no timer.
  EXPECT_EQ(fake.Requests('T'), 0);  // nothing is asked before it opens

  auto* join = dynamic_cast<wxButton*>(view.FindWindow(id::Join));
  ASSERT_NE(join, nullptr);
  EXPECT_EQ(view.GetDefaultItem(), join);
  EXPECT_EQ(join->GetLabel(), "Join");
  EXPECT_EQ(view.FindWindow(id::Close)->GetLabel(), "Close");
  EXPECT_EQ(view.FindWindow(id::Rules)->GetLabel(), "Rules ->");

  // The window is centred on its display's client area. Two pixels of slack covers the rounding of
  // halving odd sizes.
  const wxRect screen = wxDisplay(&view).GetClientArea();
  const wxRect frame = view.GetScreenRect();
  const wxPoint middle(frame.x + frame.width / 2, frame.y + frame.height / 2);
  const wxPoint screenMiddle(screen.x + screen.width / 2, screen.y + screen.height / 2);
  EXPECT_LE(std::abs(middle.x - screenMiddle.x), 2);
  EXPECT_LE(std::abs(middle.y - screenMiddle.y), 2);
}

// Initialise starts the refresh cycle without a modal run, so the test can pump events itself.
TEST(ServerView, AValueChangedOnTheServerShowsOnTheNextTick) {
  ServerDescription server = TwoPlayerServer();
  UdpFakeServer fake(server);
  ServerView view(nullptr, fake.Address(), fake.Port(), 1000);
  view.Initialise();
  ASSERT_TRUE(WaitForRefresh(view));
  ASSERT_EQ(Text(view, id::Name), "Lambda Lounge");
  EXPECT_EQ(view.RefreshTimer().GetInterval(), 1000);

  server.name = "Renamed";
  server.map = "dm_overwatch";
  server.players = {{4, "barney", 99, 61.0f}};
  // Changes what the fake server answers, without restarting it, from the next request on.
  fake.SetServer(server);
  ASSERT_TRUE(PumpUntil([&] { return Text(view, id::Name) == "Renamed"; }));
  EXPECT_EQ(Text(view, id::Map), "dm_overwatch");
  // The player list can lag behind the name, because the players are asked for after the
  // information.
  ASSERT_TRUE(PumpUntil([&] { return view.PlayerList->GetItemCount() == 1; }));
  EXPECT_EQ(Rows(*view.PlayerList),
            (std::vector<std::vector<std::string>>{{"4", "barney", "99", "1m:1s"}}));
  EXPECT_TRUE(view.RefreshTimer().IsRunning());
  // Each tick asks for the information and the players.
  EXPECT_TRUE(PumpUntil([&] { return fake.Requests('T') >= 3; }));
  // The information request of a tick is sent before its players request, so the player count may
  // trail the information count by one.
  EXPECT_GE(fake.Requests('U'), fake.Requests('T') - 1);
}

// A server that stops answering keeps its last values, the caption says
// since when, and the window goes on asking: the next answer brings the new
// values and takes the words away.
TEST(ServerView, AServerThatStopsAnsweringKeepsItsValuesSaysSinceWhenAndIsAskedOn) {
  // Checks that values survive a silent server and that the window recovers when the server
  // answers again.
  ServerDescription server = TwoPlayerServer();
  UdpFakeServer fake(server);
  const std::string caption = "Server Information - 127.0.0.1:" + std::to_string(fake.Port());
  ServerView view(nullptr, fake.Address(), fake.Port(), 1000);
  // A short reply wait makes the silent ticks fail quickly.
  view.SetQueryTimeout(kShortTimeout);
  view.Initialise();
  ASSERT_TRUE(WaitForRefresh(view));
  ASSERT_TRUE(view.RefreshTimer().IsRunning());
  // Waiting for the second tick's request and then for its refresh to end makes sure the silence
  // falls on a later refresh, not on one already in flight.
  ASSERT_TRUE(PumpUntil([&] { return fake.Requests('T') >= 2; }));
  ASSERT_TRUE(WaitForRefresh(view));  // the second refresh ends before the server goes quiet
  // 0 means the server is answering; any other value is the time of the first missed reply.
  EXPECT_EQ(view.NotAnsweringSince(), 0);
  EXPECT_EQ(view.GetTitle(), caption);

  // Taken before the silence, this time is a lower bound for the since time.
  const std::time_t before = std::time(nullptr);
  fake.SetAllSilent();
  ASSERT_TRUE(PumpUntil([&] { return view.NotAnsweringSince() != 0; }));
  const std::time_t since = view.NotAnsweringSince();
  EXPECT_GE(since, before);
  EXPECT_LE(since, std::time(nullptr));
  // While the server is silent, the title gains " - " and the text for the since time.
  EXPECT_EQ(view.GetTitle(), caption + " - " + NotAnsweringText(since));
  // Only the ping is replaced; name, player count and players keep their last answered values.
  EXPECT_EQ(Text(view, id::Ping), kNoPingText);
  EXPECT_EQ(Text(view, id::Name), "Lambda Lounge");
  EXPECT_EQ(Text(view, id::Players), "2/16");
  EXPECT_EQ(Rows(*view.PlayerList), (std::vector<std::vector<std::string>>{
                                        {"7", "gordon", "12", "45s"},
                                        {"3", "alyx", "-2", "1h:0m:0s"}}));
  // Asked on at the interval; the time stays that of the first missed reply.
  EXPECT_TRUE(view.RefreshTimer().IsRunning());
  // Two more unanswered requests must leave the since time unchanged, because it marks the first
  // miss, not the latest.
  const int missed = fake.Requests('T');
  ASSERT_TRUE(PumpUntil([&] { return fake.Requests('T') >= missed + 2; }));
  ASSERT_TRUE(WaitForRefresh(view));
  EXPECT_EQ(view.NotAnsweringSince(), since);

  server.name = "Back Again";
  server.players = {{4, "barney", 99, 61.0f}};
  fake.SetServer(server);
  // Once the server answers again, the since time goes back to 0 and the suffix leaves the title.
  fake.SetAllSilent(false);
  ASSERT_TRUE(PumpUntil([&] { return Text(view, id::Name) == "Back Again"; }));
  EXPECT_EQ(view.NotAnsweringSince(), 0);
  EXPECT_EQ(view.GetTitle(), caption);
  EXPECT_EQ(Text(view, id::Players), "1/16");
  const std::string ping = Text(view, id::Ping);
  EXPECT_FALSE(ping.empty());
  EXPECT_EQ(ping.find_first_not_of("0123456789"), std::string::npos) << ping;
  ASSERT_TRUE(PumpUntil([&] { return view.PlayerList->GetItemCount() == 1; }));
  EXPECT_TRUE(view.RefreshTimer().IsRunning());
}

// A server that is silent from the start: there are no last values to keep.
TEST(ServerView, AFirstRefreshThatFailsLeavesTheFactsEmptyAndKeepsAsking) {
  UdpFakeServer fake(TwoPlayerServer());
  fake.SetAllSilent();
  ServerView view(nullptr, fake.Address(), fake.Port(), 1000);
  view.SetQueryTimeout(kShortTimeout);
  RunModal(view, [&] {
    ASSERT_TRUE(WaitForRefresh(view));
    ASSERT_NE(view.NotAnsweringSince(), 0);
    EXPECT_EQ(view.GetTitle(), "Server Information - 127.0.0.1:" + std::to_string(fake.Port()) + " - " +
                                   NotAnsweringText(view.NotAnsweringSince()));
    // Every box except Ping stays empty, and Ping shows the no-ping text.
    for (int box : kBoxes) EXPECT_EQ(Text(view, box), box == id::Ping ? kNoPingText : "") << box;
    EXPECT_EQ(view.PlayerList->GetItemCount(), 0);
    // A failed information query ends the refresh, so no players request follows.
    EXPECT_EQ(fake.Requests('U'), 0);  // it stopped before the players
    // The timer keeps running after a failure, so the next tick asks again.
    EXPECT_TRUE(view.RefreshTimer().IsRunning());
    fake.SetAllSilent(false);
    ASSERT_TRUE(PumpUntil([&] { return Text(view, id::Name) == "Lambda Lounge"; }));
    EXPECT_EQ(view.GetTitle(), "Server Information - 127.0.0.1:" + std::to_string(fake.Port()));
    ASSERT_TRUE(PumpUntil([&] { return view.PlayerList->GetItemCount() == 2; }));
    view.EndModal(0);
  });
}

// The information query is answered while the players query is not.
TEST(ServerView, AServerThatAnswersInfoButNotPlayersShowsAnEmptyList) {
  UdpFakeServer fake(TwoPlayerServer());
  fake.SetSilent('U');
  ServerView view(nullptr, fake.Address(), fake.Port(), 1000);
  view.SetQueryTimeout(kShortTimeout);
  view.Initialise();
  ASSERT_TRUE(WaitForRefresh(view));
  EXPECT_EQ(Text(view, id::Name), "Lambda Lounge");
  EXPECT_EQ(Text(view, id::Players), "2/16");
  // The answered information fills its boxes even though the player list stays empty.
  EXPECT_EQ(view.PlayerList->GetItemCount(), 0);
  EXPECT_TRUE(view.RefreshTimer().IsRunning());

  // Players that were shown go when a later player query fails.
  fake.SetSilent('U', false);
  ASSERT_TRUE(PumpUntil([&] { return view.PlayerList->GetItemCount() == 2; }));
  fake.SetSilent('U');
  // Unlike the information boxes, the player list is cleared when a later players query fails,
  // rather than keeping its last rows.
  ASSERT_TRUE(PumpUntil([&] { return view.PlayerList->GetItemCount() == 0; }));
  EXPECT_TRUE(view.RefreshTimer().IsRunning());
}

// Checks how a stored interval becomes the timer's period.
TEST(ServerView, IntervalRules) {
  // Missing (read as 0), zero or negative: 5 seconds; under a second: a second.
  const std::pair<std::int32_t, int> cases[] = {
      {-5000, 5000}, {-1, 5000}, {0, 5000}, {9, 1000}, {250, 1000}, {1500, 1500}};
  UdpFakeServer fake(TwoPlayerServer());
  for (const auto& [stored, period] : cases) {
    SCOPED_TRACE(stored);
    ServerView view(nullptr, fake.Address(), fake.Port(), stored);
    EXPECT_EQ(view.UpdateIntervalMs(), period);
    view.Initialise();
    ASSERT_TRUE(WaitForRefresh(view));
    ASSERT_TRUE(view.RefreshTimer().IsRunning());
    EXPECT_EQ(view.RefreshTimer().GetInterval(), period);
    // The timer repeats rather than firing once.
    EXPECT_FALSE(view.RefreshTimer().IsOneShot());
  }
}

// An empty name does not end the list: the rows after it still appear, in order.
TEST(ServerView, PlayersWithEmptyNamesShowAndThoseAfterThemToo) {
  ServerDescription server = TwoPlayerServer();
  server.players = {{1, "", 0, 5.0f}, {2, "ready", 4, 61.0f}, {3, "", 0, 1.0f}, {4, "last", 2, 2.0f}};
  UdpFakeServer fake(server);
  ServerView view(nullptr, fake.Address(), fake.Port(), 60000);
  view.Initialise();
  ASSERT_TRUE(WaitForRefresh(view));
  EXPECT_EQ(Rows(*view.PlayerList), (std::vector<std::vector<std::string>>{
                                        {"1", "", "0", "5s"},
                                        {"2", "ready", "4", "1m:1s"},
                                        {"3", "", "0", "1s"},
                                        {"4", "last", "2", "2s"}}));
}

// The window's clock: how often a 10 ms timer fired.
class TimerWatch {
 public:
  // Counts ticks of a 10 ms timer, as a measure of whether the UI thread keeps handling events.
  // The handler is bound before the timer starts so that no tick is missed.
  TimerWatch() {
    timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { ++fired_; });
    timer_.Start(10);
  }
  // Stops the timer so no tick runs once the watch is being destroyed.
  ~TimerWatch() { timer_.Stop(); }
  int Fired() const { return fired_; }

 private:
  wxTimer timer_;
  int fired_ = 0;
};

// Checks a server slower than the tick interval: ticks that arrive during a refresh are skipped,
// not queued.
TEST(ServerView, AnswersWhileASlowServerDelaysItsRepliesAndSkipsTicks) {
  UdpFakeServer fake(TwoPlayerServer());
  ServerView view(nullptr, fake.Address(), fake.Port(), 1000);
  // A 5 s reply wait is longer than the 1.4 s delay, so the slow replies still count as answers.
  view.SetQueryTimeout(5000ms);
  view.Initialise();
  ASSERT_TRUE(WaitForRefresh(view));
  ASSERT_TRUE(view.RefreshTimer().IsRunning());

  // Each query now takes 1.4 s, so a refresh spans two ticks of 1 s or more.
  fake.SetDelay(1400ms);
  // The request count before the delay starts, used as the base for the counts below.
  const int asked = fake.Requests('T');
  TimerWatch watch;
  bool handled = false;
  // Waits for exactly one new information request: the first slow refresh has begun.
  ASSERT_TRUE(PumpUntil([&] { return fake.Requests('T') == asked + 1; }, 3000ms));
  // Queued while the slow query waits. It being handled shows that the event loop runs during the
  // query.
  view.CallAfter([&] { handled = true; });
  // Two or more ticks arrive during the 1.4 s query pair and are counted as skipped.
  ASSERT_TRUE(PumpUntil([&] { return view.SkippedTicks() >= 2; }, 10000ms));
  EXPECT_TRUE(handled);
  // Skipped ticks asked nothing: one refresh, one information request.
  EXPECT_EQ(fake.Requests('T'), asked + 1);
  ASSERT_TRUE(PumpUntil([&] { return fake.Requests('T') == asked + 2; }, 5000ms));
  // Nothing was queued either: the next tick after the refresh asks once.
  PumpFor(300ms);
  EXPECT_EQ(fake.Requests('T'), asked + 2);
  // The window went on answering (the call above was handled mid-query and
  // its timer kept firing); how smoothly is no business of a test on a
  // shared machine.
  EXPECT_GT(watch.Fired(), 100);
}

// Checks that destroying the window does not wait for a reply still on its way.
TEST(ServerView, ClosingWhileAQueryRunsReturnsAtOnce) {
  UdpFakeServer fake(TwoPlayerServer());
  // Replies take 800 ms, so the window is gone before any reply arrives.
  fake.SetDelay(800ms);
  const auto start = std::chrono::steady_clock::now();
  {
    ServerView view(nullptr, fake.Address(), fake.Port(), 1000);
    view.Initialise();
    ASSERT_TRUE(fake.WaitForRequests('T', 1, 2000ms));
    EXPECT_TRUE(view.RefreshRunning());
  }
  // Well under the 800 ms delay, so the destructor did not wait for the reply.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 600ms);
  // The refresh answers into no window; the players are asked for no more.
  PumpFor(1500ms);
  // The late information reply reaches no window, so the refresh goes no further and never asks
  // for the players.
  EXPECT_EQ(fake.Requests('U'), 0);
}

// Waits for the recording launcher's file and returns its arguments.
std::vector<std::string> RecordedArgs(const std::string& path) {
  // The recording launcher runs as a separate process, so the file is polled for up to 10 s. An
  // empty vector means it never appeared.
  std::vector<std::string> args;
  if (!PumpUntil([&] { return !ReadWholeFile(path).empty(); }, 10000ms)) return args;
  const std::string text = ReadWholeFile(path);
  // The arguments follow the line that begins with "argc ". Each one ends with a NUL, and a final
  // piece without a NUL is dropped.
  std::size_t pos = text.find("argc ");
  pos = text.find('\n', pos) + 1;
  while (pos < text.size()) {
    const std::size_t zero = text.find('\0', pos);
    if (zero == std::string::npos) break;
    args.push_back(text.substr(pos, zero - pos));
    pos = zero + 1;
  }
  return args;
}

TEST(ServerView, JoinStartsTheGameWithTheAddressBoxAndStaysOpen) {
  PrivateSettings settings;
  // GamePath points at the recording launcher, so pressing Join writes the launch arguments
  // instead of starting a game.
  ASSERT_EQ(settings.Store().WriteString("GamePath", TARNWICK_RECORD_ARGS), 0);
  ASSERT_EQ(settings.Store().WriteString("CommandLine", "-novid"), 0);
  UdpFakeServer fake(TwoPlayerServer());
  const std::string where = "127.0.0.1:" + std::to_string(fake.Port());
  // The CommandLine setting goes after the fixed arguments and before +connect and the address.
  const std::vector<std::string> expected = {TARNWICK_RECORD_ARGS, "-applaunch", "220", "-novid",
                                             "+connect", where};

  ServerView view(nullptr, fake.Address(), fake.Port(), 60000);
  RunModal(view, [&] {
    ASSERT_TRUE(WaitForRefresh(view));
    struct Way {
      const char* name;
      std::function<void()> press;
    };
    // The Join button and Enter in the player list must launch with the same arguments.
    const Way ways[] = {
        {"button", [&] { window_test::Press(view, id::Join); }},
        {"Enter in the player list",
         [&] {
           view.PlayerList->SetFocus();
           window_test::PressKey(view, WXK_RETURN);
         }},
    };
    for (const Way& way : ways) {
      SCOPED_TRACE(way.name);
      // Each way gets a fresh folder, so a file left by one way cannot satisfy the next way's
      // wait.
      TempDir out;
      const std::string record = out.File("args");
      // Set before the press so that the launched process inherits it and knows where to write.
      setenv("TARNWICK_RECORD_ARGS_TO", record.c_str(), 1);
      way.press();
      EXPECT_EQ(RecordedArgs(record), expected);
      // Joining leaves the window open and modal.
      EXPECT_TRUE(view.IsModal());
      EXPECT_TRUE(view.IsShown());
    }
    unsetenv("TARNWICK_RECORD_ARGS_TO");
    view.EndModal(0);
  });
}

// Checks which address Join uses when no information has come back.
TEST(ServerView, JoinAfterAFailedFirstRefreshUsesTheWindowsAddress) {
  PrivateSettings settings;
  ASSERT_EQ(settings.Store().WriteString("GamePath", TARNWICK_RECORD_ARGS), 0);
  UdpFakeServer fake(TwoPlayerServer());
  fake.SetAllSilent();
  const std::string where = "127.0.0.1:" + std::to_string(fake.Port());
  ServerView view(nullptr, fake.Address(), fake.Port(), 60000);
  view.SetQueryTimeout(kShortTimeout);
  RunModal(view, [&] {
    ASSERT_TRUE(WaitForRefresh(view));
    // A failed first refresh never fills the Address box, yet Join still connects to the address
    // the window was opened with.
    EXPECT_EQ(Text(view, id::Address), "");  // the box stays empty
    TempDir out;
    const std::string record = out.File("args");
    setenv("TARNWICK_RECORD_ARGS_TO", record.c_str(), 1);
    window_test::Press(view, id::Join);
    EXPECT_EQ(RecordedArgs(record),
              (std::vector<std::string>{TARNWICK_RECORD_ARGS, "-applaunch", "220", "+connect", where}));
    unsetenv("TARNWICK_RECORD_ARGS_TO");
    view.EndModal(0);
  });
}

// A launcher that cannot be started is named in a box with the reason; the
// window stays, nothing starts and the history keeps no join.
TEST(ServerView, JoinWithALauncherThatCannotStartSaysWhy) {
  // Checks the message boxes for launchers that cannot be started.
  PrivateSettings settings;
  UdpFakeServer fake(TwoPlayerServer());
  const std::string folder = settings.Home();
  const std::string missing = folder + "/missing";
  const std::string plain = folder + "/plain";
  // A script without execute permission fails with Permission denied, and the folder itself fails
  // with Is a directory.
  WriteWholeFile(plain, "#!/bin/sh\n");
  struct Case {
    std::string gamePath;
    std::string box;
  };
  const std::vector<Case> cases = {
      {missing, "Could not start " + missing + ": No such file or directory"},
      {plain, "Could not start " + plain + ": Permission denied"},
      {folder, "Could not start " + folder + ": Is a directory"},
  };
  window_test::AnsweredBoxes boxes;
  ServerView view(nullptr, fake.Address(), fake.Port(), 60000);
  RunModal(view, [&] {
    ASSERT_TRUE(WaitForRefresh(view));
    for (const Case& c : cases) {
      SCOPED_TRACE(c.gamePath);
      settings.Write("GamePath", c.gamePath);
      // Cleared before each press, so each case sees only its own box.
      boxes.Clear();
      window_test::Press(view, id::Join);
      EXPECT_EQ(boxes.Texts(), std::vector<std::string>{c.box});
      EXPECT_TRUE(view.IsShown());
      boxes.Clear();
      // Calling JoinServer directly returns false and raises the same error box as the button.
      EXPECT_FALSE(JoinServer(&view, JoinTarget{fake.Address(), fake.Port(), 0, "x", false}));
      ASSERT_EQ(boxes.All().size(), 1u);
      EXPECT_EQ(boxes.All()[0].text, c.box);
      EXPECT_EQ(boxes.All()[0].icon, platform::BoxIcon::Error);
    }
    // No failed start adds an entry to the join history.
    EXPECT_TRUE(ReadJoinHistory(settings.Store()).empty());
    view.EndModal(0);
  });
}

// With the Steam URL chosen, Join opens steam://connect/ through xdg-open on
// PATH (here the recording stand-in), with the remembered password encoded.
TEST(ServerView, JoinThroughTheSteamUrlOpensItWithXdgOpen) {
  PrivateSettings settings;
  UdpFakeServer fake(TwoPlayerServer());
  const std::string where = "127.0.0.1:" + std::to_string(fake.Port());
  const std::string xdgOpen = settings.Bin() + "/xdg-open";
  // The recording launcher, linked as xdg-open in the settings' bin folder, records the URL it is
  // given.
  ASSERT_EQ(::symlink(TARNWICK_RECORD_ARGS, xdgOpen.c_str()), 0);
  // GamePath names a missing file, so the successful joins below show that the URL route does not
  // use it.
  settings.Write("GamePath", settings.Home() + "/missing");
  settings.WriteNumber("JoinThroughSteamUrl", 1);
  // The password encodes space as %20, "/" as %2F and "%" as %25, giving "a%20b%2F%25".
  ASSERT_EQ(RememberPassword(settings.Store(), where, "a b/%"), 0);
  window_test::AnsweredBoxes boxes;
  ServerView view(nullptr, fake.Address(), fake.Port(), 60000);
  RunModal(view, [&] {
    ASSERT_TRUE(WaitForRefresh(view));
    TempDir out;
    const std::string record = out.File("args");
    setenv("TARNWICK_RECORD_ARGS_TO", record.c_str(), 1);
    window_test::Press(view, id::Join);
    // The button join carries no password part. This fixture's server reports no password.
    EXPECT_EQ(RecordedArgs(record), (std::vector<std::string>{xdgOpen, "steam://connect/" + where}));
    // Removed so that RecordedArgs waits for the second launch's file, not the first.
    std::remove(record.c_str());
    // A target marked as needing a password adds the remembered password as a last URL segment.
    EXPECT_TRUE(JoinServer(&view, JoinTarget{fake.Address(), fake.Port(), 0, "x", true}));
    EXPECT_EQ(RecordedArgs(record),
              (std::vector<std::string>{xdgOpen, "steam://connect/" + where + "/a%20b%2F%25"}));
    unsetenv("TARNWICK_RECORD_ARGS_TO");
    EXPECT_EQ(ReadJoinHistory(settings.Store()).size(), 1u);

    // No xdg-open: the same box, naming it.
    ASSERT_EQ(::unlink(xdgOpen.c_str()), 0);
    // With xdg-open removed, the same error box names it.
    EXPECT_FALSE(JoinServer(&view, JoinTarget{fake.Address(), fake.Port(), 0, "x", false}));
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Could not start xdg-open: No such file or directory"});
    view.EndModal(0);
  });
}

// "Join when a slot frees" hands the server, as its last reply named it, to
// the main window's one wait; the window stays open.
TEST(ServerView, JoinWhenASlotFreesGoesToTheOneWait) {
  // Checks that Join when a slot frees hands the server to the slot wait.
  ServerDescription full = TwoPlayerServer();
  full.playerCount = 16;
  full.password = 1;
  full.extraFields = true;
  // With extra fields, the reply carries a game port, which must become the target's join port.
  full.gamePort = 27999;
  UdpFakeServer fake(full);
  std::vector<JoinTarget> waits;
  // Replaces the starter with a recorder so the test can read the target. It is reset at the end
  // so later tests get the default.
  SetSlotWaitStarter([&](const JoinTarget& target) { waits.push_back(target); });
  ServerView view(nullptr, fake.Address(), fake.Port(), 60000);
  view.SetQueryTimeout(kShortTimeout);
  RunModal(view, [&] {
    ASSERT_TRUE(WaitForRefresh(view));
    window_test::Press(view, id::JoinWhenSlotFrees);
    ASSERT_EQ(waits.size(), 1u);
    EXPECT_EQ(waits[0].address, "127.0.0.1");
    EXPECT_EQ(waits[0].port, fake.Port());
    EXPECT_EQ(waits[0].joinPort, 27999);
    EXPECT_EQ(waits[0].name, "Lambda Lounge");
    // Comes from the server's password field in its last reply.
    EXPECT_TRUE(waits[0].needsPassword);
    EXPECT_TRUE(view.IsModal());
    view.EndModal(0);
  });
  SetSlotWaitStarter(nullptr);
}

// Checks that every way of closing ends the window the same way.
TEST(ServerView, CloseEscapeAndTheCloseBoxEndTheWindow) {
  UdpFakeServer fake(TwoPlayerServer());
  struct Way {
    const char* name;
    std::function<void(ServerView&)> close;
  };
  const Way ways[] = {
      {"Close", [](ServerView& v) { window_test::Press(v, id::Close); }},
      {"Escape", [](ServerView& v) { window_test::PressKey(v, WXK_ESCAPE); }},
      {"close box", [](ServerView& v) { v.Close(); }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    ServerView view(nullptr, fake.Address(), fake.Port(), 1000);
    const int result = RunModal(view, [&] {
      ASSERT_TRUE(WaitForRefresh(view));
      ASSERT_TRUE(view.RefreshTimer().IsRunning());
      way.close(view);
    });
    // Close, Escape and the close box all end the run with 0, hide the window and stop its timer.
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(view.IsShown());
    EXPECT_FALSE(view.RefreshTimer().IsRunning());
  }
}

// Checks the rules window opened from the server window.
TEST(ServerView, RulesOpensOverTheClientAreaWhileRefreshesGoOn) {
  ServerDescription server = TwoPlayerServer();
  server.rules = {{"sv_gravity", "800"}, {"mp_timelimit", "30"}};
  UdpFakeServer fake(server);
  ServerView view(nullptr, fake.Address(), fake.Port(), 1000);
  bool rulesSeen = false;
  // The rules window reads its rules before its modal run: looked for until that run has begun.
  wxTimer untilRules;
  RunModal(view, [&] {
    untilRules.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
      ServerRules* rules = window_test::FindTopLevel<ServerRules>();
      if (rules == nullptr || !rules->IsModal()) return;
      untilRules.Stop();
      rulesSeen = true;
      EXPECT_TRUE(rules->IsModal());
      EXPECT_EQ(rules->GetParent(), &view);
      // The rules window's top-left corner sits on the server window's client origin.
      EXPECT_EQ(rules->GetPosition(), view.ClientToScreen(wxPoint(0, 0)));
      EXPECT_EQ(Rows(*rules->RuleView), (std::vector<std::vector<std::string>>{
                                            {"1", "sv_gravity", "800"}, {"2", "mp_timelimit", "30"}}));
      const int asked = fake.Requests('T');
      // Two more information requests while the rules window is modal show that the server
      // window's ticks go on under it.
      EXPECT_TRUE(PumpUntil([&] { return fake.Requests('T') >= asked + 2; }));
      rules->EndModal(wxID_CANCEL);
    });
    untilRules.Start(5);
    // Blocks until the handler above ends the rules window.
    window_test::Press(view, id::Rules);
    EXPECT_TRUE(view.IsModal());
    view.EndModal(0);
  });
  EXPECT_TRUE(rulesSeen);
  // The rules are asked for only once.
  EXPECT_EQ(fake.Requests('V'), 1);
}

// Checks that the public entry point opens and runs the server window.
TEST(ServerView, OpenServerViewWindowRunsTheWindowForTheAddress) {
  UdpFakeServer fake(TwoPlayerServer());
  wxDialog owner(nullptr, wxID_ANY, "owner");
  window_test::ModalGuard guard(window_test::kViewModalLimit);
  bool seen = false;
  // Runs inside the window's modal loop, which is the only point where the open window can be
  // inspected.
  owner.CallAfter([&] {
    ServerView* view = window_test::FindTopLevel<ServerView>();
    ASSERT_NE(view, nullptr);
    seen = true;
    EXPECT_EQ(view->GetParent(), &owner);
    EXPECT_EQ(view->Address(), "127.0.0.1");
    EXPECT_EQ(view->Port(), fake.Port());
    ASSERT_TRUE(WaitForRefresh(*view));
    // The interval passed to the entry point reaches the timer unchanged.
    EXPECT_EQ(view->RefreshTimer().GetInterval(), 1500);
    EXPECT_EQ(Text(*view, id::Name), "Lambda Lounge");
    view->EndModal(0);
  });
  // Returns only after the handler above ends the window.
  OpenServerViewWindow(&owner, "127.0.0.1", fake.Port(), 1500);
  EXPECT_TRUE(seen);
}

}  // namespace
