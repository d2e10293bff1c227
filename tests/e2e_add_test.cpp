// A server typed into the main window's address field and added: the real
// master hears of it only when a Half-Life 2 server answers at that address.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "e2e_harness.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

// The main window's address field and "Add" button, in dialog units.
constexpr int kAddressField[] = {36, 12, 116, 12};
constexpr int kAddButton[] = {156, 11, 18, 14};

const char kServers[] =
    "[server]\nname = Answers\nmap = dm_lockdown\n"
    "[server]\nname = Silent\nanswers = none\n"
    "[server]\nname = Other Game\ngame = Counter-Strike: Source\n";

bool TypeAndAdd(const Window& main, const std::string& address) {
  return ClickControl(main, kAddressField[0], kAddressField[1], kAddressField[2], kAddressField[3]) &&
         SendKeys(main, "ctrl+a") && SendKeys(main, "BackSpace") && TypeText(main, address) &&
         ClickControl(main, kAddButton[0], kAddButton[1], kAddButton[2], kAddButton[3]);
}

using AddServer = EndToEnd;

TEST_F(AddServer, ReachesTheMasterOnlyWhenAHalfLife2ServerAnswers) {
  TempDir work;
  SimProcess sim;
  ASSERT_TRUE(StartSim(sim, work, kServers)) << sim.Error();
  ASSERT_EQ(sim.Servers().size(), 3u);
  const int answers = sim.Servers()[0].port;
  const int silent = sim.Servers()[1].port;
  const int otherGame = sim.Servers()[2].port;
  MasterProcess master;
  ASSERT_TRUE(StartMaster(master, work)) << master.Error();
  BrowserHome home;
  home.WriteConfigured();
  Browser browser(home);
  ASSERT_TRUE(browser.Started());
  const Window main = FindWindow(browser, "Tarnwick", 20s);
  ASSERT_TRUE(main) << "no main window\n" << browser.Output();

  struct Refused {
    const char* name;
    int port;
  };
  const Refused refusals[] = {{"a server that does not answer", silent}, {"a server of another game", otherGame}};
  for (const Refused& r : refusals) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(TypeAndAdd(main, "127.0.0.1:" + std::to_string(r.port)));
    const Window box = FindWindow(browser, "WinSock Error!", 10s);
    ASSERT_TRUE(box) << "no refusal box\n" << browser.Output();
    EXPECT_TRUE(WaitForLines(SimLog(work), RequestText('T', r.port), 1, 1s)) << "never asked";
    ASSERT_TRUE(SendKeys(box, "Return"));
    ASSERT_TRUE(WaitUntilGone(browser, "WinSock Error!", 5s));
  }

  const std::string added = "#ADDSERVER#(127.0.0.1)(" + std::to_string(answers) + ")";
  ASSERT_TRUE(TypeAndAdd(main, "127.0.0.1:" + std::to_string(answers)));
  ASSERT_TRUE(WaitForMessages(master, added, 1, 10s)) << MessagesText(master) << browser.Output();
  // The master checks the server itself and lists it.
  EXPECT_TRUE(master.WaitForLog("added 127.0.0.1:" + std::to_string(answers), 5s)) << MessagesText(master);
  EXPECT_FALSE(FindWindow(browser, "WinSock Error!", 0ms));

  // The refused ones were never reported, and the added one once.
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(MessagesText(master).find("#ADDSERVER#(127.0.0.1)(" + std::to_string(silent) + ")"), std::string::npos);
  EXPECT_EQ(MessagesText(master).find("#ADDSERVER#(127.0.0.1)(" + std::to_string(otherGame) + ")"),
            std::string::npos);
  EXPECT_EQ(CountMessages(master, added), 1);
  EXPECT_TRUE(browser.Running()) << browser.Output();
}

}  // namespace
}  // namespace e2e
