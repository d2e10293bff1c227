// What the browser says to the master and asks the game servers while it
// runs, read from the logs of the real master and the simulated servers.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "e2e_harness.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Three that answer, one on the menu background map (queried, never
// listed) and one that never answers (costs the query's whole wait).
const char kServers[] =
    "[server]\nname = First\nmap = dm_lockdown\nplayer = 1, 3, 60, Alyx\n"
    "[server]\nname = Background\nmap = background01\n"
    "[server]\nname = Second\nmap = dm_overwatch\ndelay_ms = 30\n"
    "[server]\nname = Silent\nanswers = none\n"
    "[server]\nname = Third\nmap = dm_runoff\ntype = l\n";

using StartupFetch = EndToEnd;

TEST_F(StartupFetch, QueriesEveryListedServerAndAnswersEachRecordWithOk) {
  TempDir work;
  SimProcess sim;
  ASSERT_TRUE(StartSim(sim, work, kServers)) << sim.Error();
  std::vector<std::string> seed;
  for (const SimProcess::Server& server : sim.Servers()) seed.push_back("127.0.0.1:" + std::to_string(server.port));
  ASSERT_EQ(seed.size(), 5u);
  MasterProcess master;
  ASSERT_TRUE(StartMaster(master, work, seed)) << master.Error();

  BrowserHome home;
  home.WriteConfigured(/*getListOnStartup=*/true);
  Browser browser(home);
  ASSERT_TRUE(browser.Started());
  ASSERT_TRUE(FindWindow(browser, "Tarnwick", 20s)) << "no main window\n" << browser.Output();

  // One "#OK#" per record, after which the master sends "#DONE#".
  ASSERT_TRUE(WaitForMessages(master, "#OK#", 5, 20s)) << MessagesText(master);
  EXPECT_EQ(CountMessages(master, "#GETSERVERS#"), 1);
  // Nothing more comes once the list is done: no extra "#OK#", no second download.
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(CountMessages(master, "#OK#"), 5) << MessagesText(master);
  EXPECT_EQ(CountMessages(master, "#GETSERVERS#"), 1);

  // Every listed server was asked for its information, in the master's order:
  // each record is queried before the next one is asked for.
  std::vector<int> askedPorts;
  for (const std::string& line : LinesWith(SimLog(work), "request T port ")) {
    const int port = std::stoi(line.substr(std::string("request T port ").size()));
    if (std::find(askedPorts.begin(), askedPorts.end(), port) == askedPorts.end()) askedPorts.push_back(port);
  }
  std::vector<int> listedPorts;
  for (const SimProcess::Server& server : sim.Servers()) listedPorts.push_back(server.port);
  EXPECT_EQ(askedPorts, listedPorts) << ReadWholeFile(SimLog(work));
  EXPECT_TRUE(browser.Running()) << browser.Output();
}

using KeepAlive = EndToEnd;

TEST_F(KeepAlive, PingsTheMasterAboutOnceASecond) {
  TempDir work;
  MasterProcess master;
  ASSERT_TRUE(StartMaster(master, work)) << master.Error();
  BrowserHome home;
  home.WriteConfigured();
  Browser browser(home);
  ASSERT_TRUE(browser.Started());
  ASSERT_TRUE(FindWindow(browser, "Tarnwick", 20s)) << "no main window\n" << browser.Output();

  // The keep-alive starts with the main window; time five periods of it.
  ASSERT_TRUE(WaitForMessages(master, "#PING#", 2, 10s)) << MessagesText(master);
  const auto start = Clock::now();
  ASSERT_TRUE(WaitForMessages(master, "#PING#", 7, 15s)) << MessagesText(master);
  const auto fivePeriods = Clock::now() - start;
  EXPECT_GE(fivePeriods, 4s);
  EXPECT_LE(fivePeriods, 7s);
  // Pings are all it sends: the version once at the start, no list.
  EXPECT_EQ(CountMessages(master, "#VERSION#"), 1);
  EXPECT_EQ(CountMessages(master, "#GETSERVERS#"), 0);
  EXPECT_TRUE(browser.Running()) << browser.Output();
}

}  // namespace
}  // namespace e2e
