// The pieces the end-to-end tests share: a network of their own, the browser
// as a child process with a home of its own, its settings file, and its
// windows as another program sees them (xdotool).
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "tools/tarnwick-master/master_process.h"
#include "tools/tarnwick-sim/sim_process.h"

namespace e2e {

// The main window's first list row in dialog units, under the list's header.
constexpr int kFirstRow[] = {0, 84, 329, 8};

using Millis = std::chrono::milliseconds;

// Moves this process, and every child it starts from now on, into a network
// namespace of its own with only the loopback interface up, so the browser's
// fixed master port 6612 is private to the test. X clients still reach the
// display through its socket file. Returns "" or why it cannot be done.
std::string EnterPrivateNetwork();

// What stops the end-to-end tests here, or "": a browser built for another
// master host, or no private network. (A missing display or xdotool is a
// fault of the test set-up and fails the test instead.)
std::string WhyNotRunnable();
// "" when a display and xdotool are at hand, else what is missing.
std::string MissingTools();

// A home folder for the browser with its settings file in the documented
// place, $XDG_CONFIG_HOME/tarnwick/registry.reg.
class BrowserHome {
 public:
  const std::string& Path() const { return dir_.Path(); }
  std::string ConfigHome() const { return dir_.Path() + "/.config"; }
  std::string SettingsFile() const { return ConfigHome() + "/tarnwick/registry.reg"; }

  // Writes the settings file with these lines under the program's key, each
  // one as it appears in the file, e.g. "\"Version\"=\"1\"".
  void WriteSettings(const std::vector<std::string>& valueLines) const;
  // The values of the settings file, name to the text right of '=', e.g.
  // "Version" -> "\"1\"", "GetListOnStartup" -> "dword:00000001".
  std::map<std::string, std::string> ReadSettings() const;
  // Settings of a user who has run the program before: no options question
  // and, unless asked for, no list download at start-up.
  void WriteConfigured(bool getListOnStartup = false) const;

 private:
  TempDir dir_;
};

// A program started as a child of the test, its standard output and error in
// one file. When the object goes it is asked to end (SIGTERM) and killed if it
// lingers; should the test itself die, the kernel kills it.
class Program {
 public:
  // env: NAME=VALUE to set, or NAME alone to remove from the test's own.
  Program(const std::string& path, const std::vector<std::string>& args, const std::vector<std::string>& env);
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;
  ~Program();

  bool Started() const { return pid_ > 0 || exitStatus_.has_value(); }
  pid_t Pid() const { return pid_; }
  bool Running();
  // Waits up to limit for the end; its exit status (128 + signal when one
  // ended it), or no value while it still runs.
  std::optional<int> WaitForExit(Millis limit);
  // What it wrote, for failure messages.
  std::string Output() const;

 private:
  TempDir outputDir_;
  pid_t pid_ = -1;
  std::optional<int> exitStatus_;
};

// The built browser, started with its home.
class Browser : public Program {
 public:
  explicit Browser(const BrowserHome& home);
};

// The running children of pid that run the program named name (the last part
// of its path), e.g. "tarnwick-master".
std::vector<pid_t> ChildrenRunning(pid_t pid, const std::string& name);
// True while a process pid exists and has not ended.
bool ProcessExists(pid_t pid);
// The path of a program of this build: "tarnwick", "tarnwick-master" or "tarnwick-sim".
std::string BuiltProgram(const std::string& name);

// Windows of a process as xdotool sees them.
struct Window {
  std::string id;  // empty: none
  explicit operator bool() const { return !id.empty(); }
};

// A visible window of the program whose title is exactly title, waiting up
// to limit (a zero limit looks once) while the program runs.
Window FindWindow(Program& program, const std::string& title, Millis limit);
// The same for a process that is not the test's child.
Window FindWindowOf(pid_t pid, const std::string& title, Millis limit);
// True once no visible window of the program has that title, within limit.
bool WaitUntilGone(Program& program, const std::string& title, Millis limit);

// Gives the window the keyboard (there is no window manager to do it) and
// sends it keys in xdotool's names, e.g. "Return", "alt+n".
bool SendKeys(const Window& window, const std::string& keys);
// Asks the window to close, as a window manager's close button does.
bool CloseWindow(const Window& window);
// Types text into the window's focused control.
bool TypeText(const Window& window, const std::string& text);
// Raises the window and clicks the middle of a control given in dialog units
// (x, y, width, height) of the window's 8-point dialog font.
bool ClickControl(const Window& window, int x, int y, int width, int height);

// The reference master on the browser's port 6612, logging every message it
// receives, listing the servers of seed (HOST:PORT lines) in that order;
// extra options after those.
bool StartMaster(MasterProcess& master, const TempDir& work, const std::vector<std::string>& seed = {},
                 const std::vector<std::string>& extra = {});
// The messages the master has received whose text is exactly text.
int CountMessages(const MasterProcess& master, const std::string& text);
// Waits up to limit until the master has received text count times.
bool WaitForMessages(const MasterProcess& master, const std::string& text, int count, Millis limit);
// Every message the master received, one per line, for failure messages.
std::string MessagesText(const MasterProcess& master);

// Simulated game servers from a server file's text, logging every request
// to work/sim.log (see SimLog).
bool StartSim(SimProcess& sim, const TempDir& work, const std::string& serverFile);
std::string SimLog(const TempDir& work);
// The log's text for one request type at one port, as in "request T port 27015".
std::string RequestText(char type, int port);

// Waits up to limit until the file has count lines that contain text.
bool WaitForLines(const std::string& file, const std::string& text, int count, Millis limit);

// Checks for the tools first (a missing one fails the test), then leaves the
// test in a private network, or skips it when that cannot be had.
class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override;
};

}  // namespace e2e
