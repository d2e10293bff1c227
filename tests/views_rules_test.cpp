// The rules window under the test display, against simulated game servers:
// numbered rows in reply order, keys and values as received, and the failure box
// of a server that does not answer, with the window never shown.
#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/listctrl.h>

#include <chrono>
#include <string>
#include <vector>

#include "res/resources.h"
#include "support/udp_fake_server.h"
#include "views/server_rules.h"
#include "window_test_support.h"

namespace {

using namespace std::chrono_literals;
using window_test::AnsweredBoxes;
using window_test::Rows;
using window_test::RunModal;
using Table = std::vector<std::vector<std::string>>;

struct RulesCase {
  const char* name;
  std::vector<RuleRecord> rules;
  int count;  // the reply's rule count; -1: the number of rules
  Table rows;
};

TEST(ServerRules, RowsAreNumberedInReplyOrder) {
  const RulesCase cases[] = {
      {"three rules",
       {{"sv_gravity", "800"}, {"mp_fraglimit", "50"}, {"sv_cheats", "0"}},
       -1,
       {{"1", "sv_gravity", "800"}, {"2", "mp_fraglimit", "50"}, {"3", "sv_cheats", "0"}}},
      {"a count below the rules sent",
       {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}, {"e", "5"}},
       3,
       {{"1", "a", "1"}, {"2", "b", "2"}, {"3", "c", "3"}}},
      {"no rules", {}, -1, {}},
      {"empty value and empty key", {{"mp_motd", ""}, {"", "orphan"}}, -1,
       {{"1", "mp_motd", ""}, {"2", "", "orphan"}}},
      // Parentheses are plain characters of a key or value.
      {"parentheses shown as received",
       {{"odd)key", "v"}, {"weird(key", "its value"}, {"hostname", "Bob's (best) server"}},
       -1,
       {{"1", "odd)key", "v"}, {"2", "weird(key", "its value"}, {"3", "hostname", "Bob's (best) server"}}},
  };
  for (const RulesCase& c : cases) {
    SCOPED_TRACE(c.name);
    ServerDescription server;
    server.rules = c.rules;
    server.ruleCount = c.count;
    UdpFakeServer fake(server);
    AnsweredBoxes boxes;
    ServerRules rules(nullptr, fake.Address(), fake.Port());
    const int result = RunModal(rules, [&] {
      EXPECT_TRUE(rules.IsShown());
      EXPECT_EQ(rules.GetTitle(), "Server Rules");
      EXPECT_EQ(window_test::Columns(*rules.RuleView),
                (std::vector<std::pair<std::string, int>>{{"#", 50}, {"Key", 100}, {"Value", 100}}));
      EXPECT_EQ(Rows(*rules.RuleView), c.rows);
      EXPECT_EQ(wxWindow::FindFocus(), rules.RuleView);
      if (c.rules.size() == 3) window_test::SaveShotIfAsked(rules, "ui-rules");
      window_test::PressKey(rules, WXK_ESCAPE);
    });
    EXPECT_EQ(result, wxID_CANCEL);
    EXPECT_FALSE(rules.IsShown());
    EXPECT_TRUE(boxes.All().empty());
    EXPECT_EQ(fake.Requests('V'), 1);  // read once, never refreshed
  }
}

TEST(ServerRules, FillsItsWindowAndCloses) {
  ServerDescription server;
  server.rules = {{"k", "v"}};
  UdpFakeServer fake(server);
  ServerRules rules(nullptr, fake.Address(), fake.Port());
  EXPECT_TRUE(rules.HasFlag(wxCLOSE_BOX));
  EXPECT_TRUE(rules.HasFlag(wxFRAME_TOOL_WINDOW));
  EXPECT_EQ(rules.FindWindow(res::rules::RuleView), rules.RuleView);
  EXPECT_EQ(rules.GetChildren().size(), 1u);  // no buttons
  const int result = RunModal(rules, [&] {
    const wxRect list = rules.RuleView->GetRect();
    const wxSize client = rules.GetClientSize();
    EXPECT_EQ(list.GetPosition(), wxPoint(0, 0));
    // The list fills the window up to its last dialog unit.
    EXPECT_LE(client.x - list.GetRight(), rules.ConvertDialogToPixels(wxSize(2, 2)).x);
    EXPECT_LE(client.y - list.GetBottom(), rules.ConvertDialogToPixels(wxSize(2, 2)).y);
    rules.Close();  // the close box
  });
  EXPECT_EQ(result, wxID_CANCEL);
}

TEST(ServerRules, ASilentServerGivesTheErrorBoxAndNoWindow) {
  ServerDescription server;
  server.rules = {{"k", "v"}};
  UdpFakeServer fake(server);
  fake.SetSilent('V');
  ServerRules rules(nullptr, fake.Address(), fake.Port());
  bool everShown = false;
  rules.Bind(wxEVT_SHOW, [&](wxShowEvent& event) {
    everShown = everShown || event.IsShown();
    event.Skip();
  });
  // The UI thread goes on handling events through the query's whole wait.
  bool handledBeforeTheBox = false;
  bool boxSeen = false;
  rules.CallAfter([&] { handledBeforeTheBox = !boxSeen; });
  AnsweredBoxes boxes([&](const platform::MessageBoxRequest&) {
    EXPECT_FALSE(rules.IsShown());
    boxSeen = true;
    return platform::BoxResult::Ok;
  });
  window_test::ModalGuard guard(window_test::kViewModalLimit);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(rules.ShowModal(), 0);
  EXPECT_TRUE(handledBeforeTheBox);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(elapsed, 900ms);  // the query's full wait
  EXPECT_LT(elapsed, 5s);
  ASSERT_EQ(boxes.All().size(), 1u);
  EXPECT_EQ(boxes.All()[0].text, "Error retrieving server rules");
  EXPECT_EQ(boxes.All()[0].caption, "Error!");
  EXPECT_EQ(boxes.All()[0].icon, platform::BoxIcon::Error);
  EXPECT_EQ(boxes.All()[0].buttons, platform::BoxButtons::Ok);
  EXPECT_EQ(boxes.All()[0].owner, &rules);
  window_test::PumpFor(100ms);
  EXPECT_FALSE(everShown);
  EXPECT_FALSE(rules.IsShown());
}

// A slow server: the window's own events and the timers of other windows are
// handled while the query waits; the window shows once the rules have come.
TEST(ServerRules, EventsAreHandledWhileASlowServerIsQueried) {
  ServerDescription server;
  server.rules = {{"sv_gravity", "800"}, {"mp_timelimit", "30"}};
  UdpFakeServer fake(server);
  fake.SetDelay(400ms);
  ServerRules rules(nullptr, fake.Address(), fake.Port());
  int ticksWhileWaiting = 0;
  wxTimer ticker;
  ticker.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    if (fake.Requests('V') > 0 && !rules.IsShown() && rules.RuleView->GetItemCount() == 0) ++ticksWhileWaiting;
  });
  ticker.Start(10);
  bool handledWhileWaiting = false;
  rules.CallAfter([&] {
    handledWhileWaiting = fake.WaitForRequests('V', 1, 5000ms) && !rules.IsShown();
  });
  const int result = RunModal(rules, [&] {
    EXPECT_TRUE(rules.IsShown());
    EXPECT_EQ(Rows(*rules.RuleView), (Table{{"1", "sv_gravity", "800"}, {"2", "mp_timelimit", "30"}}));
    EXPECT_EQ(wxWindow::FindFocus(), rules.RuleView);
    EXPECT_FALSE(rules.QueryRunning());
    window_test::PressKey(rules, WXK_ESCAPE);
  });
  ticker.Stop();
  EXPECT_EQ(result, wxID_CANCEL);
  EXPECT_TRUE(handledWhileWaiting);
  // A 10 ms timer over a 400 ms wait: a frozen thread would see none.
  EXPECT_GE(ticksWhileWaiting, 2);
}

TEST(ServerRules, AnUnsentRequestShowsTheQuerysBoxThenTheWindowsOwn) {
  AnsweredBoxes boxes;
  // Nothing can be sent to port 0.
  ServerRules rules(nullptr, "127.0.0.1", 0);
  window_test::ModalGuard guard(window_test::kViewModalLimit);
  EXPECT_EQ(rules.ShowModal(), 0);
  ASSERT_EQ(boxes.All().size(), 2u);
  EXPECT_EQ(boxes.All()[0].text, "-2");
  EXPECT_EQ(boxes.All()[0].caption, "Message");
  EXPECT_EQ(boxes.All()[0].icon, platform::BoxIcon::None);
  EXPECT_EQ(boxes.All()[0].owner, nullptr);
  EXPECT_EQ(boxes.All()[1].text, "Error retrieving server rules");
  EXPECT_EQ(boxes.All()[1].owner, &rules);
  EXPECT_FALSE(rules.IsShown());
}

}  // namespace
