// The real program started under the test display: it stays up with its main
// window and seeds the settings of a fresh home, keeping a master server that a
// user of this version chose.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "settings/settings_store.h"
#include "support/temp_dir.h"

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
      exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      pid_ = -1;
      return false;
    }
    return true;
  }
  int exitStatus = 0;

 private:
  pid_t pid_ = -1;
};

std::optional<std::string> ReadText(const SettingsStore& store, const char* name) {
  char buffer[kSettingsTextCapacity] = {};
  if (store.ReadString(name, buffer, sizeof buffer) < 0) return std::nullopt;
  return std::string(buffer);
}

// True once the program shows a window captioned "Tarnwick" (looked up by
// its process, as other tests may show their own on the same display).
bool WaitForMainWindow(RunningProgram& program) {
  const std::string command = "xdotool search --onlyvisible --pid " +
                              std::to_string(program.Pid()) + " --name '^Tarnwick$' 2>/dev/null";
  const auto end = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < end && program.Running()) {
    FILE* out = popen(command.c_str(), "r");
    if (out == nullptr) return false;
    char line[64] = {};
    const bool found = std::fgets(line, sizeof line, out) != nullptr;
    pclose(out);
    if (found) return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

struct Case {
  const char* name;
  std::optional<std::string> version;
  std::optional<std::string> master;
  std::string expectedMaster;
};

TEST(Program, StartsAndSeedsItsSettings) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run the tests with a display (make test)";
  const Case cases[] = {
      {"first run", std::nullopt, std::nullopt, "localhost"},
      {"this version keeps the user's master", std::string("1"), std::string("master.example.org"),
       "master.example.org"},
      {"an older version's settings are rewritten", std::string("0"),
       std::string("master.example.org"), "localhost"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir home;
    const SettingsStore store(home.Path() + "/.config/tarnwick");
    if (c.version) {
      ASSERT_EQ(store.WriteString("Version", c.version->c_str()), 0);
    }
    if (c.master) {
      ASSERT_EQ(store.WriteString("MasterServer", c.master->c_str()), 0);
    }
    RunningProgram program(home.Path());
    ASSERT_TRUE(program.Started());
    // The start-up runs before the window shows, so the settings are final
    // once the main window is on the screen.
    EXPECT_TRUE(WaitForMainWindow(program)) << "no main window; exit status " << program.exitStatus;
    EXPECT_EQ(ReadText(store, "Version"), "1");
    EXPECT_EQ(ReadText(store, "MasterServer").value_or(""), c.expectedMaster);
    // The main window runs until it is closed: the program is still up.
    EXPECT_TRUE(program.Running()) << "exited with " << program.exitStatus;
  }
}

}  // namespace
