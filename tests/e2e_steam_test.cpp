// The real browser with "Steam master" as its list source, pointed at the
// reference master's Steam side: "Get new list" fills the window with the
// simulator's servers of today, and no word goes to the Tarnwick master.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "e2e_harness.h"
#include "support/steam_list_client.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

// Controls in dialog units: "Get new list" and the list's first row.
constexpr int kGetNewList[] = {10, 46, 45, 14};

// Three of today's Deathmatch servers and one of 2004, which the filter leaves out.
const char kServers[] =
    "[server]\nname = Today One\ndialect = today\nmap = dm_lockdown\n"
    "[server]\nname = Old Times\nmap = dm_lockdown\ngame_dir = hl2\n"
    "[server]\nname = Today Two\ndialect = today\nmap = dm_overwatch\n"
    "[server]\nname = Today Three\ndialect = today\nmap = dm_runoff\n";

using SteamSource = EndToEnd;

TEST_F(SteamSource, GetNewListFillsTheWindowFromTheMastersSteamSide) {
  TempDir work;
  SimProcess sim;
  ASSERT_TRUE(StartSim(sim, work, kServers)) << sim.Error();
  std::vector<std::string> seed;
  std::vector<int> todays;
  for (const SimProcess::Server& server : sim.Servers()) {
    seed.push_back("127.0.0.1:" + std::to_string(server.port));
    if (server.name.rfind("Today", 0) == 0) todays.push_back(server.port);
  }
  ASSERT_EQ(todays.size(), 3u);
  MasterProcess master;
  ASSERT_TRUE(StartMaster(master, work, seed, {"--steam-port", "0", "--steam-limit", "0", "--recheck-seconds", "1"}))
      << master.Error();
  ASSERT_GT(master.SteamPort(), 0);

  // The master knows what its servers run once its first re-check reached them.
  SteamClient probe(master.SteamPort());
  std::optional<std::vector<SteamAddress>> listed;
  for (int i = 0; i < 100 && !(listed && listed->size() == 3); ++i) {
    listed = probe.List("\\gamedir\\hl2mp");
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(listed && listed->size() == 3) << "the master never learned its servers' folders";

  BrowserHome home;
  home.WriteSettings({"\"Version\"=\"1\"", "\"MasterServer\"=\"localhost\"", "\"GamePath\"=\"/nonexistent/steam\"",
                      "\"CommandLine\"=\"\"", "\"ServerViewUpdateInterval\"=dword:000003e8",
                      "\"GetListOnStartup\"=dword:00000000", "\"GameProfile\"=\"Half-Life 2: Deathmatch\"",
                      "\"ListSource\"=\"Steam master\"",
                      "\"SteamMaster\"=\"127.0.0.1:" + std::to_string(master.SteamPort()) + "\""});
  Browser browser(home);
  ASSERT_TRUE(browser.Started());
  const Window main = FindWindow(browser, "Tarnwick", 20s);
  ASSERT_TRUE(main) << "no main window\n" << browser.Output();

  ASSERT_TRUE(ClickControl(main, kGetNewList[0], kGetNewList[1], kGetNewList[2], kGetNewList[3]));
  // Rows come in the master's order, by port here: the first is today's lowest.
  const int first = *std::min_element(todays.begin(), todays.end());
  const std::string title = "Server Information - 127.0.0.1:" + std::to_string(first);
  Window view;
  for (int i = 0; i < 20 && !view; ++i) {
    std::this_thread::sleep_for(250ms);
    ASSERT_TRUE(ClickControl(main, kFirstRow[0], kFirstRow[1], kFirstRow[2], kFirstRow[3]) &&
                SendKeys(main, "Return"));
    view = FindWindow(browser, title, 1s);
  }
  ASSERT_TRUE(view) << "no server window for the first of today's servers\n" << browser.Output();

  // Not a word to the Tarnwick master: no splash connection, version check or keep-alive.
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(MessagesText(master), "");
  EXPECT_TRUE(browser.Running()) << browser.Output();
}

}  // namespace
}  // namespace e2e
