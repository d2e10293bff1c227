// `make run`'s script with this build's programs: it brings up a local master
// with simulated servers (or uses one that already listens), opens the
// browser filled from it, and stops what it started when the window closes.
#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "e2e_harness.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

const std::string kRunScript = std::string(TARNWICK_SOURCE_DIR) + "/scripts/run";

// A build folder of its own for the script, which keeps its settings there,
// and a home of its own with, unless told otherwise, a stand-in Steam on PATH.
struct RunBuild {
  TempDir dir;
  TempDir home;
  explicit RunBuild(bool withSteam = true) {
    for (const char* name : {"tarnwick", "tarnwick-master", "tarnwick-sim"}) {
      std::filesystem::create_symlink(BuiltProgram(name), dir.File(name));
    }
    std::filesystem::create_directories(home.File("bin"));
    if (withSteam) {
      WriteWholeFile(Steam(), "#!/bin/sh\n");
      std::filesystem::permissions(Steam(), std::filesystem::perms::owner_all);
    }
  }
  std::string SettingsFile() const { return dir.File("run-config/tarnwick/registry.reg"); }
  std::string Steam() const { return home.File("bin/steam"); }
  std::vector<std::string> Env() const {
    return {"HOME=" + home.Path(), "PATH=" + home.File("bin") + ":/usr/local/bin:/usr/bin:/bin"};
  }
};

// The browser the script started, once it runs.
pid_t WaitForBrowser(Program& script) {
  for (int i = 0; i < 200 && script.Running(); ++i) {
    const std::vector<pid_t> browsers = ChildrenRunning(script.Pid(), "tarnwick");
    if (!browsers.empty()) return browsers.front();
    std::this_thread::sleep_for(50ms);
  }
  return -1;
}

using MakeRun = EndToEnd;

TEST_F(MakeRun, WithoutADisplaySaysSoInOneLine) {
  RunBuild build;
  // The run itself, and the check `make run` makes before it builds anything.
  for (const std::string& argument : {build.dir.Path(), std::string("--display-check")}) {
    Program script(kRunScript, {argument}, {"DISPLAY", "WAYLAND_DISPLAY"});
    const auto status = script.WaitForExit(10s);
    ASSERT_TRUE(status.has_value()) << argument;
    EXPECT_EQ(*status, 1) << argument;
    const std::string output = script.Output();
    EXPECT_EQ(output.find('\n'), output.size() - 1) << output;
    EXPECT_NE(output.find("xvfb-run"), std::string::npos) << output;
  }
  EXPECT_FALSE(std::filesystem::exists(build.SettingsFile()));
  Program check(kRunScript, {"--display-check"}, build.Env());
  EXPECT_EQ(check.WaitForExit(10s), std::optional<int>(0)) << check.Output();
}

TEST_F(MakeRun, StartsAMasterWithSimulatedServersAndStopsThemWithTheWindow) {
  RunBuild build;
  Program script(kRunScript, {build.dir.Path()}, build.Env());
  const pid_t browser = WaitForBrowser(script);
  ASSERT_GT(browser, 0) << script.Output();
  const std::vector<pid_t> masters = ChildrenRunning(script.Pid(), "tarnwick-master");
  const std::vector<pid_t> sims = ChildrenRunning(script.Pid(), "tarnwick-sim");
  EXPECT_EQ(masters.size(), 1u);
  EXPECT_EQ(sims.size(), 1u);

  // Its settings fetch the list at start-up, so no question comes first.
  const Window main = FindWindowOf(browser, "Tarnwick", 30s);
  ASSERT_TRUE(main) << script.Output();
  EXPECT_FALSE(FindWindowOf(browser, "Configure Options?", 0ms));
  const std::string settings = ReadWholeFile(build.SettingsFile());
  EXPECT_NE(settings.find("\"GetListOnStartup\"=dword:00000001"), std::string::npos) << settings;
  EXPECT_NE(settings.find("\"GamePath\"=\"" + build.Steam() + "\"\n"), std::string::npos) << settings;

  ASSERT_TRUE(CloseWindow(main));
  const auto status = script.WaitForExit(15s);
  ASSERT_TRUE(status.has_value()) << "the script still runs after the window closed";
  EXPECT_EQ(*status, 0) << script.Output();
  for (const pid_t pid : masters) EXPECT_FALSE(ProcessExists(pid)) << "the master was left running";
  for (const pid_t pid : sims) EXPECT_FALSE(ProcessExists(pid)) << "the simulator was left running";
  EXPECT_FALSE(ProcessExists(browser));
}

TEST_F(MakeRun, UsesAMasterThatAlreadyListensAndLeavesItRunning) {
  TempDir work;
  MasterProcess master;
  ASSERT_TRUE(StartMaster(master, work)) << master.Error();
  RunBuild build;
  Program script(kRunScript, {build.dir.Path()}, build.Env());
  const pid_t browser = WaitForBrowser(script);
  ASSERT_GT(browser, 0) << script.Output();
  EXPECT_TRUE(ChildrenRunning(script.Pid(), "tarnwick-master").empty());
  EXPECT_TRUE(ChildrenRunning(script.Pid(), "tarnwick-sim").empty());

  const Window main = FindWindowOf(browser, "Tarnwick", 30s);
  ASSERT_TRUE(main) << script.Output();
  // The browser talks to this master and fetches its (empty) list.
  EXPECT_TRUE(WaitForMessages(master, "#GETSERVERS#", 1, 5s)) << MessagesText(master);
  EXPECT_EQ(CountMessages(master, "#VERSION#"), 1);
  EXPECT_NE(script.Output().find("already listens"), std::string::npos) << script.Output();

  ASSERT_TRUE(CloseWindow(main));
  const auto status = script.WaitForExit(15s);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 0) << script.Output();
  // Not the script's to stop: it was never asked to.
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(master.WaitForLog("stopping on", 0ms)) << MessagesText(master);
  EXPECT_EQ(master.Stop(), 0);
}

// Where Steam is not installed no launcher is stored: the browser asks for one.
TEST_F(MakeRun, StoresNoLauncherWhereSteamIsNotInstalled) {
  if (std::filesystem::exists("/usr/games/steam")) GTEST_SKIP() << "Steam is installed here";
  RunBuild build(false);
  Program script(kRunScript, {build.dir.Path()}, build.Env());
  const pid_t browser = WaitForBrowser(script);
  ASSERT_GT(browser, 0) << script.Output();
  const std::string settings = ReadWholeFile(build.SettingsFile());
  EXPECT_NE(settings.find("\"GetListOnStartup\"=dword:00000001"), std::string::npos) << settings;
  EXPECT_EQ(settings.find("GamePath"), std::string::npos) << settings;
  ASSERT_TRUE(FindWindowOf(browser, "Configure Options?", 30s)) << script.Output();
  // A stop while the question is open ends the browser, and with it the script.
  ::kill(script.Pid(), SIGTERM);
  const auto status = script.WaitForExit(15s);
  ASSERT_TRUE(status.has_value()) << "the script still waits for the browser";
  EXPECT_FALSE(ProcessExists(browser));
}

}  // namespace
}  // namespace e2e
