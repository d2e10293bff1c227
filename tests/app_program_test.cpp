// The real program started under the test display, with its built-in master
// address (localhost:6612): with the reference master there it comes up
// through the splash, stays up and seeds the settings of a fresh home; with
// no master it shows the failure box and ends with exit status 0; SIGTERM
// ends it as its close button does, its layout stored.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "master/master_constants.h"
#include "settings/settings_store.h"
#include "support/temp_dir.h"
#include "support/x_windows.h"
#include "tools/tarnwick-master/master_process.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

// The program, started with its own home; ended when the object goes.
class RunningProgram {
 public:
  explicit RunningProgram(const std::string& home) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      if (entry.rfind("HOME=", 0) != 0 && entry.rfind("XDG_CONFIG_HOME=", 0) != 0) env.push_back(entry);
    }
    env.push_back("HOME=" + home);
    env.push_back("XDG_CONFIG_HOME=" + home + "/.config");
    std::vector<char*> envp;
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = TARNWICK_PROGRAM;
    char* argv[] = {program.data(), nullptr};
    if (posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0) pid_ = -1;
    started_ = std::chrono::steady_clock::now();
  }
  ~RunningProgram() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }
  // False once the program has ended; its status then lands in exitStatus.
  bool Running() {
    int status = 0;
    if (pid_ <= 0) return false;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      pid_ = -1;
      return false;
    }
    return true;
  }
  // Waits up to limit for the end.
  bool WaitForExit(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (Running()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(50ms);
    }
    return true;
  }
  std::chrono::steady_clock::time_point StartedAt() const { return started_; }
  int exitStatus = -1;

 private:
  pid_t pid_ = -1;
  std::chrono::steady_clock::time_point started_;
};

std::optional<std::string> ReadText(const SettingsStore& store, const char* name) {
  char buffer[kSettingsTextCapacity] = {};
  if (store.ReadString(name, buffer, sizeof buffer) < 0) return std::nullopt;
  return std::string(buffer);
}

// A visible window of the program titled exactly title, or "" (looked up by
// its process, as other tests may show their own windows on the same display).
std::string FindWindow(RunningProgram& program, const std::string& title, std::chrono::milliseconds limit) {
  // An X client's queries while a GTK program starts make that start fail
  // now and then ("Unable to initialize GTK+"): look only once the program
  // is up, and seldom, for the sake of other tests starting on this display.
  std::this_thread::sleep_until(program.StartedAt() + 1000ms);
  const auto end = std::chrono::steady_clock::now() + limit;
  do {
    if (std::string id = VisibleWindowOf(program.Pid(), title); !id.empty()) return id;
    std::this_thread::sleep_for(300ms);
  } while (std::chrono::steady_clock::now() < end && program.Running());
  return "";
}

bool SomethingListensOn(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

bool BuiltForThisMachine() {
  return std::strcmp(DefaultMasterHost, "localhost") == 0 || std::strcmp(DefaultMasterHost, "127.0.0.1") == 0;
}

// The reference master on the program's built-in port, its store in work.
testing::AssertionResult StartMasterOnBuiltInPort(MasterProcess& master, const TempDir& work) {
  if (master.Start(TARNWICK_MASTER_BIN,
                   {"--port", std::to_string(MasterPort), "--bind", "127.0.0.1", "--db", work.File("master.db")})) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure() << master.Error();
}

struct Case {
  const char* name;
  std::optional<std::string> version;
  std::optional<std::string> master;
  std::string expectedMaster;
};

// With nothing listening on the built-in port: the box, then the window all
// the same, which runs until it is told to end.
void ShowsTheFailureBoxThenOpensTheWindow() {
  TempDir home;
  const SettingsStore store(home.Path() + "/.config/tarnwick");
  ASSERT_EQ(store.WriteString("GamePath", "/nonexistent/launcher"), 0);
  RunningProgram program(home.Path());
  ASSERT_TRUE(program.Started());

  const std::string box = FindWindow(program, "WinSock Error!", 20s);
  ASSERT_NE(box, "") << "no failure box; exit status " << program.exitStatus;
  EXPECT_EQ(FindWindow(program, "Tarnwick", 200ms), "");
  // With no window manager the box gets the keyboard only when given it.
  Xdotool({"windowfocus", "--sync", box, "key", "--clearmodifiers", "Return"});
  EXPECT_NE(FindWindow(program, "Tarnwick", 20s), "") << "no main window; exit status " << program.exitStatus;
  EXPECT_TRUE(program.Running()) << "exited with " << program.exitStatus;
  ASSERT_EQ(kill(program.Pid(), SIGTERM), 0);
  ASSERT_TRUE(program.WaitForExit(10s)) << "still running after SIGTERM";
  EXPECT_EQ(program.exitStatus, 0);
}

// With the reference master on the built-in port.
void ComesUpThroughTheSplashAndSeedsItsSettings() {
  TempDir work;
  MasterProcess master;
  ASSERT_TRUE(StartMasterOnBuiltInPort(master, work));

  const Case cases[] = {
      {"first run", std::nullopt, std::nullopt, "localhost"},
      // Named with its port: the program connects there, the master on the built-in port.
      {"this version keeps the user's master", std::string("1"), std::string("localhost:6612"), "localhost:6612"},
      {"an older version's settings are rewritten", std::string("0"), std::string("master.example.org"),
       "localhost"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir home;
    const SettingsStore store(home.Path() + "/.config/tarnwick");
    // A game path keeps the options question away.
    ASSERT_EQ(store.WriteString("GamePath", "/nonexistent/launcher"), 0);
    if (c.version) {
      ASSERT_EQ(store.WriteString("Version", c.version->c_str()), 0);
    }
    if (c.master) {
      ASSERT_EQ(store.WriteString("MasterServer", c.master->c_str()), 0);
    }
    RunningProgram program(home.Path());
    ASSERT_TRUE(program.Started());
    // The start-up, splash included, runs before the window shows, so the
    // settings are final once the main window is on the screen.
    EXPECT_NE(FindWindow(program, "Tarnwick", 20s), "") << "no main window; exit status " << program.exitStatus;
    EXPECT_EQ(ReadText(store, "Version"), "1");
    EXPECT_EQ(ReadText(store, "MasterServer").value_or(""), c.expectedMaster);
    // The main window runs until it is closed: the program is still up.
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(program.Running()) << "exited with " << program.exitStatus;
  }
}

// With the reference master on the built-in port: a resize, then SIGTERM (a
// session's end) before the layout's own store falls due.
void EndsOnSigtermWithItsLayoutStored() {
  TempDir work;
  MasterProcess master;
  ASSERT_TRUE(StartMasterOnBuiltInPort(master, work));
  TempDir home;
  const SettingsStore store(home.Path() + "/.config/tarnwick");
  ASSERT_EQ(store.WriteString("GamePath", "/nonexistent/launcher"), 0);
  RunningProgram program(home.Path());
  ASSERT_TRUE(program.Started());
  const std::string window = FindWindow(program, "Tarnwick", 20s);
  ASSERT_NE(window, "") << "no main window; exit status " << program.exitStatus;
  // Without a window manager the window's X size is its inner size.
  // --sync returns once the display server has resized it, so the program's
  // notice of the new size is already queued: the signal is sent at once,
  // well before the half second after which the program stores the layout itself.
  Xdotool({"windowsize", "--sync", window, "911", "733"});
  ASSERT_EQ(kill(program.Pid(), SIGTERM), 0);
  ASSERT_TRUE(program.WaitForExit(10s)) << "still running after SIGTERM";
  EXPECT_EQ(program.exitStatus, 0);
  EXPECT_EQ(store.FindDword("WindowWidth"), std::optional<std::int32_t>(911));
  EXPECT_EQ(store.FindDword("WindowHeight"), std::optional<std::int32_t>(733));
}

// Both runs need the built-in port, so they take turns in one test.
TEST(Program, StartsWithItsMasterAndEndsWithoutIt) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run the tests with a display (make test)";
  if (!BuiltForThisMachine()) GTEST_SKIP() << "the built-in master host is " << DefaultMasterHost;
  if (SomethingListensOn(MasterPort)) GTEST_SKIP() << "port " << MasterPort << " is taken on this machine";
  {
    SCOPED_TRACE("no master");
    ShowsTheFailureBoxThenOpensTheWindow();
  }
  {
    SCOPED_TRACE("with its master");
    ComesUpThroughTheSplashAndSeedsItsSettings();
  }
  {
    SCOPED_TRACE("ended by SIGTERM");
    EndsOnSigtermWithItsLayoutStored();
  }
}

}  // namespace
