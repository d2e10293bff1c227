// The browser's start, seen from outside: its windows, the messages the
// master receives, the settings file it leaves and its exit status.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "e2e_harness.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

// Where the controls are, in dialog units (x, y, width, height).
struct Rect {
  int x, y, w, h;
};
constexpr Rect kOptionsOk{65, 259, 41, 15};  // below the list source's rows, the retries and the Steam URL box

enum class Answer { No, YesThenOk };

struct FirstRunCase {
  const char* name;
  Answer answer;
};

// Steam's own settings in the home, as the Steam client leaves them, so the
// options window finds a launcher whatever this machine has installed.
constexpr const char* kSteamExe = "/opt/steam-for-tests/steam.sh";
void WriteSteamSettings(const BrowserHome& home) {
  std::filesystem::create_directories(home.Path() + "/.steam");
  WriteWholeFile(home.Path() + "/.steam/registry.vdf",
                 std::string("\"Registry\"\n{\n\t\"HKCU\"\n\t{\n\t\t\"Software\"\n\t\t{\n\t\t\t\"Valve\"\n"
                             "\t\t\t{\n\t\t\t\t\"Steam\"\n\t\t\t\t{\n\t\t\t\t\t\"SteamExe\"\t\t\"") +
                     kSteamExe + "\"\n\t\t\t\t}\n\t\t\t}\n\t\t}\n\t}\n}\n");
}

using FirstRun = EndToEnd;

TEST_F(FirstRun, AsksToConfigureTheOptionsBeforeTheMainWindowShows) {
  const FirstRunCase cases[] = {
      {"answered No: straight on to the main window", Answer::No},
      {"answered Yes: the options window, whose OK stores every option", Answer::YesThenOk},
  };
  for (const FirstRunCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir work;
    MasterProcess master;
    ASSERT_TRUE(StartMaster(master, work)) << master.Error();
    BrowserHome home;  // no settings of its own
    WriteSteamSettings(home);
    Browser browser(home);
    ASSERT_TRUE(browser.Started());

    const Window question = FindWindow(browser, "Configure Options?", 20s);
    ASSERT_TRUE(question) << "no options question\n" << browser.Output();
    // The start-up has been through the master and the splash by now, and
    // the main window is not shown yet.
    EXPECT_EQ(CountMessages(master, "#VERSION#"), 1) << MessagesText(master);
    EXPECT_FALSE(FindWindow(browser, "Tarnwick", 0ms));
    auto settings = home.ReadSettings();
    EXPECT_EQ(settings["Version"], "\"1\"");
    EXPECT_EQ(settings["MasterServer"], "\"localhost\"");
    EXPECT_EQ(settings.count("GamePath"), 0u);

    if (c.answer == Answer::No) {
      ASSERT_TRUE(SendKeys(question, "alt+n"));
    } else {
      ASSERT_TRUE(SendKeys(question, "alt+y"));
      const Window options = FindWindow(browser, "Options", 10s);
      ASSERT_TRUE(options) << "no options window\n" << browser.Output();
      ASSERT_TRUE(ClickControl(options, kOptionsOk.x, kOptionsOk.y, kOptionsOk.w, kOptionsOk.h));
      EXPECT_TRUE(WaitUntilGone(browser, "Options", 5s));
    }
    const Window main = FindWindow(browser, "Tarnwick", 10s);
    ASSERT_TRUE(main) << "no main window\n" << browser.Output();
    EXPECT_FALSE(FindWindow(browser, "Configure Options?", 0ms));

    settings = home.ReadSettings();
    EXPECT_EQ(settings["Version"], "\"1\"");
    EXPECT_EQ(settings["MasterServer"], "\"localhost\"");
    if (c.answer == Answer::No) {
      EXPECT_EQ(settings.count("GamePath"), 0u);
      EXPECT_EQ(settings.count("GetListOnStartup"), 0u);
    } else {
      // The options as the window opened with them: Steam's launcher, the
      // default interval of 5 seconds, rate of 1000 queries a second and 2
      // retries, the check box clear.
      EXPECT_EQ(settings["GamePath"], std::string("\"") + kSteamExe + "\"");
      EXPECT_EQ(settings["CommandLine"], "\"\"");
      EXPECT_EQ(settings["ServerViewUpdateInterval"], "dword:00001388");
      EXPECT_EQ(settings["GetListOnStartup"], "dword:00000000");
      EXPECT_EQ(settings["QueriesPerSecond"], "dword:000003e8");
      EXPECT_EQ(settings["QueryRetries"], "dword:00000002");
    }

    // Closing the main window ends the program.
    ASSERT_TRUE(CloseWindow(main));
    const auto status = browser.WaitForExit(10s);
    ASSERT_TRUE(status.has_value()) << "still running after the window was closed";
    EXPECT_EQ(*status, 0);
  }
}

using NoMaster = EndToEnd;

// Without a master: the box, then the window all the same; a master that
// comes up later is found by the tries in the background (every 10 s).
TEST_F(NoMaster, ShowsTheFailureBoxThenOpensAndFindsAMasterThatComesUp) {
  BrowserHome home;
  home.WriteConfigured();
  Browser browser(home);
  ASSERT_TRUE(browser.Started());

  // Nothing listens on the master port in this private network.
  const Window box = FindWindow(browser, "WinSock Error!", 20s);
  ASSERT_TRUE(box) << "no failure box\n" << browser.Output();
  EXPECT_FALSE(FindWindow(browser, "Tarnwick", 0ms));
  EXPECT_TRUE(browser.Running()) << "ended before the box was answered";

  ASSERT_TRUE(SendKeys(box, "Return"));
  const Window main = FindWindow(browser, "Tarnwick", 20s);
  ASSERT_TRUE(main) << "no main window after the box\n" << browser.Output();

  TempDir work;
  MasterProcess master;
  ASSERT_TRUE(StartMaster(master, work)) << master.Error();
  // The connection the tries in the background make is kept alive from then on.
  EXPECT_TRUE(WaitForMessages(master, "#PING#", 1, 30s)) << browser.Output();

  ASSERT_TRUE(CloseWindow(main));
  const auto status = browser.WaitForExit(10s);
  ASSERT_TRUE(status.has_value()) << "still running after the window was closed";
  EXPECT_EQ(*status, 0);
}

}  // namespace
}  // namespace e2e
