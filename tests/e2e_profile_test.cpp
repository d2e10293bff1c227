// The real browser with the profile "Half-Life 2: Deathmatch" and a server of
// today's dialect: added, listed, refreshed, viewed with its players and its
// split rules, and joined at its game port.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "e2e_harness.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

// Controls in dialog units: the main window's address field, "Add" and
// "Refresh List"; the server window's "Rules ->" and "Join".
constexpr int kAddressField[] = {36, 12, 116, 12};
constexpr int kAddButton[] = {156, 11, 18, 14};
constexpr int kRefreshList[] = {104, 45, 43, 15};
constexpr int kRulesButton[] = {210, 100, 45, 11};
constexpr int kJoinButton[] = {48, 300, 44, 14};

std::string TodaysServer() {
  std::string text = "[server]\nname = Today DM\ndialect = today\ngame_port = 27999\nsplit_size = 200\n";
  for (int i = 0; i < 40; ++i) text += "rule = tw_rule_" + std::to_string(i) + " = value " + std::to_string(i) + "\n";
  text += "player = 1, 10, 95.5, Alyx\nplayer = 2, 3, 40, Barney\n";
  return text;
}

bool Click(const Window& w, const int (&c)[4]) { return ClickControl(w, c[0], c[1], c[2], c[3]); }

using DeathmatchProfile = EndToEnd;

TEST_F(DeathmatchProfile, AddsListsRefreshesViewsAndJoinsATodaysServer) {
  TempDir work;
  SimProcess sim;
  ASSERT_TRUE(StartSim(sim, work, TodaysServer())) << sim.Error();
  const int port = sim.Servers().at(0).port;
  const std::string address = "127.0.0.1:" + std::to_string(port);
  MasterProcess master;
  ASSERT_TRUE(StartMaster(master, work)) << master.Error();
  BrowserHome home;
  home.WriteSettings({"\"Version\"=\"1\"", "\"MasterServer\"=\"localhost\"",
                      std::string("\"GamePath\"=\"") + TARNWICK_RECORD_ARGS + "\"", "\"CommandLine\"=\"\"",
                      "\"ServerViewUpdateInterval\"=dword:000003e8", "\"GetListOnStartup\"=dword:00000000",
                      "\"GameProfile\"=\"Half-Life 2: Deathmatch\""});
  const std::string record = work.File("join-record");
  setenv("TARNWICK_RECORD_ARGS_TO", record.c_str(), 1);
  Browser browser(home);
  unsetenv("TARNWICK_RECORD_ARGS_TO");
  ASSERT_TRUE(browser.Started());
  const Window main = FindWindow(browser, "Tarnwick", 20s);
  ASSERT_TRUE(main) << "no main window\n" << browser.Output();

  // Added: the check takes it under this profile, and the master hears of it.
  ASSERT_TRUE(Click(main, kAddressField) && SendKeys(main, "ctrl+a") && SendKeys(main, "BackSpace") &&
              TypeText(main, address) && Click(main, kAddButton));
  ASSERT_TRUE(WaitForMessages(master, "#ADDSERVER#(127.0.0.1)(" + std::to_string(port) + ")", 1, 10s))
      << MessagesText(master) << browser.Output();
  EXPECT_FALSE(FindWindow(browser, "WinSock Error!", 0ms));

  // Refreshed: "Refresh List" asks it again, through its challenge.
  const std::string log = SimLog(work);
  const std::string infoAnswered = RequestText('T', port);
  // Three requests a query (the 6-byte one ignored, a challenge, the reply):
  // the add's check, then the query of its row.
  ASSERT_TRUE(WaitForLines(log, infoAnswered, 6, 5s)) << ReadWholeFile(log);
  // The row goes in on the UI thread a moment after its reply, and a refresh
  // of an empty list asks nothing: click until the refresh's requests come.
  bool refreshed = false;
  for (int click = 0; click < 10 && !refreshed; ++click) {
    ASSERT_TRUE(Click(main, kRefreshList));
    refreshed = WaitForLines(log, infoAnswered, 9, 2s);
  }
  EXPECT_TRUE(refreshed) << ReadWholeFile(log);

  // Viewed: the listed row opens the server window, which asks for players.
  ASSERT_TRUE(Click(main, kFirstRow) && SendKeys(main, "Return"));
  const Window view = FindWindow(browser, "Server Information - " + address, 10s);
  ASSERT_TRUE(view) << "no server window\n" << browser.Output();
  EXPECT_TRUE(WaitForLines(log, RequestText('U', port), 2, 5s)) << ReadWholeFile(log);

  // Its rules come split in fragments and are read whole.
  ASSERT_TRUE(Click(view, kRulesButton));
  const Window rules = FindWindow(browser, "Server Rules", 10s);
  ASSERT_TRUE(rules) << browser.Output();
  EXPECT_TRUE(WaitForLines(log, RequestText('V', port), 2, 5s)) << ReadWholeFile(log);
  int rulesSent = 0;
  for (const std::string& line : LinesWith(log, RequestText('V', port))) {
    rulesSent += line.find("gets reply") != std::string::npos ? 1 : 0;
  }
  // The details pane under the list asks for the selected row's rules too,
  // at the update interval: at least the window's own request was answered.
  EXPECT_GE(rulesSent, 1) << ReadWholeFile(log);
  EXPECT_FALSE(FindWindow(browser, "Error", 0ms));
  ASSERT_TRUE(SendKeys(rules, "Escape"));  // it is modal: the server window waits for it
  ASSERT_TRUE(WaitUntilGone(browser, "Server Rules", 5s));

  // Joined at the game port the server gave, with app 320.
  ASSERT_TRUE(Click(view, kJoinButton));
  struct stat info {};
  for (int i = 0; i < 200 && ::stat(record.c_str(), &info) != 0; ++i) std::this_thread::sleep_for(50ms);
  const std::string args = ReadWholeFile(record);
  EXPECT_NE(args.find(std::string("-applaunch") + '\0' + "320" + '\0' + "+connect" + '\0' + "127.0.0.1:27999"),
            std::string::npos)
      << args;
  EXPECT_TRUE(browser.Running()) << browser.Output();
}

}  // namespace
}  // namespace e2e
