/*
 * Runs each program under test as a forked child whose standard output and error go to one file,
 * and reaps it so its exit status can be read. The wait helpers poll until a deadline: windows
 * through xdotool, master messages parsed from its log, and simulator requests counted in its log
 * file. Controls are clicked by converting dialog units to window pixels. `EndToEnd::SetUp` checks
 * the tools first and only then enters the private network namespace, so every program a test
 * starts afterwards inherits that namespace.
 */
#include "e2e_harness.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <thread>

#include "master/master_constants.h"
#include "support/find_on_path.h"
#include "support/net_namespace.h"
#include "support/x_windows.h"
#include "tools/tarnwick-sim/sim_process.h"

// The test's own environment, which `Program` copies into each child with the requested changes
// applied.
extern char** environ;

namespace e2e {

namespace {

using Clock = std::chrono::steady_clock;

// Dialog units to pixels in the dialog font these windows are laid out in.
constexpr double kPixelsPerUnitX = 6.0 / 4.0;
constexpr double kPixelsPerUnitY = 13.0 / 8.0;

// `getline` drops each '\n' but keeps any '\r'. A trailing newline adds no empty last line, and
// empty text gives no lines.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// Looks once, without waiting; an empty id means no such window.
Window FindWindowNow(pid_t pid, const std::string& title) { return {VisibleWindowOf(pid, title)}; }

}  // namespace

// `unshare` moves only this process and the children it starts later. The new namespace's loopback
// starts down, so it has to be brought up before anything binds to 127.0.0.1.
std::string EnterPrivateNetwork() {
  if (::geteuid() != 0) return "a private network namespace needs root (unshare CLONE_NEWNET)";
  if (::unshare(CLONE_NEWNET) != 0) return std::string("unshare(CLONE_NEWNET) failed: ") + std::strerror(errno);
  return BringLoopbackUp();
}

std::string MissingTools() {
  if (std::getenv("DISPLAY") == nullptr) return "no DISPLAY: run the tests with a display (make test)";
  if (XdotoolPath().empty()) return "xdotool is not installed (scripts/install-deps installs it)";
  return "";
}

// Entering the network is a side effect here, so this is meant to be called once, before any
// process is started.
std::string WhyNotRunnable() {
  if (std::strcmp(DefaultMasterHost, "localhost") != 0 && std::strcmp(DefaultMasterHost, "127.0.0.1") != 0) {
    return std::string("the browser is built for the master host ") + DefaultMasterHost +
           ", not this machine";
  }
  return EnterPrivateNetwork();
}

void BrowserHome::WriteSettings(const std::vector<std::string>& valueLines) const {
  std::filesystem::create_directories(ConfigHome() + "/tarnwick");
  // Replaces the whole file, writing the REGEDIT4 header and the key line before the given values.
  std::string text = "REGEDIT4\n\n[HKEY_CURRENT_USER\\SOFTWARE\\Tarnwick]\n";
  for (const std::string& line : valueLines) text += line + "\n";
  WriteWholeFile(SettingsFile(), text);
}

// Only lines that start with a quote and contain `"=` count. For `"Version"="1"`, close is 8, the
// name is `Version` and the value is `"1"`. A later line with the same name overwrites an earlier
// one.
std::map<std::string, std::string> BrowserHome::ReadSettings() const {
  std::map<std::string, std::string> values;
  for (std::string line : SplitLines(ReadWholeFile(SettingsFile()))) {
    // Tolerates files written with CRLF line ends.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() < 2 || line[0] != '"') continue;
    const std::size_t close = line.find("\"=", 1);
    if (close == std::string::npos) continue;
    values[line.substr(1, close - 1)] = line.substr(close + 2);
  }
  return values;
}

void BrowserHome::WriteConfigured(bool getListOnStartup) const {
  WriteSettings({
      "\"Version\"=\"1\"",
      "\"MasterServer\"=\"localhost\"",
      "\"GamePath\"=\"/nonexistent/steam\"",
      "\"CommandLine\"=\"\"",
      "\"ServerViewUpdateInterval\"=dword:000003e8",
      std::string("\"GetListOnStartup\"=dword:0000000") + (getListOnStartup ? "1" : "0"),
  });
}

Program::Program(const std::string& path, const std::vector<std::string>& args,
                 const std::vector<std::string>& envChanges) {
  // Everything the child needs is built before the fork.
  std::vector<std::string> env;
  // An inherited entry is dropped when any change names the same variable, matched on "NAME=".
  // "HOME=/x" therefore replaces HOME, and a bare "HOME" drops it without adding anything.
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    bool replaced = false;
    for (const std::string& change : envChanges) {
      const std::string name = change.substr(0, change.find('='));
      if (entry.compare(0, name.size() + 1, name + "=") == 0) replaced = true;
    }
    if (!replaced) env.push_back(entry);
  }
  for (const std::string& change : envChanges) {
    if (change.find('=') != std::string::npos) env.push_back(change);
  }
  // These pointers point into the strings of env and all, so neither vector may change before
  // `execve`.
  std::vector<char*> envp;
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> all = {path};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : all) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const std::string output = outputDir_.File("output.txt");
  // `O_CLOEXEC` closes this descriptor in the child at exec, but the `dup2` copies on 1 and 2 stay
  // open. If the open fails, `pid_` stays -1 and `Started()` is false.
  const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0) return;
  // Recorded before the fork so the child can tell whether its parent died before
  // `PR_SET_PDEATHSIG` took effect.
  const pid_t parent = ::getpid();

  pid_ = ::fork();
  if (pid_ == 0) {
    // Ends with this test even when the test dies without cleaning up.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(out, STDERR_FILENO);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(out);
}

// Polling through `WaitForExit` reaps a child that obeys SIGTERM. After SIGKILL, the blocking
// `waitpid` is retried on EINTR so that no zombie is left.
Program::~Program() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  if (WaitForExit(Millis(5000))) return;
  ::kill(pid_, SIGKILL);
  while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// `waitpid` with WNOHANG returns 0 while the child runs, and errors also count as running. Once
// the child is reaped, `pid_` becomes -1 while `exitStatus_` keeps `Started()` true. A child
// killed by SIGTERM (15) gives 143.
bool Program::Running() {
  if (pid_ <= 0) return false;
  int status = 0;
  const pid_t done = ::waitpid(pid_, &status, WNOHANG);
  if (done != pid_) return true;
  exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  pid_ = -1;
  return false;
}

// If the program never started, `Running()` is false at once and `exitStatus_` has no value.
std::optional<int> Program::WaitForExit(Millis limit) {
  const auto end = Clock::now() + limit;
  while (Running()) {
    if (Clock::now() >= end) return std::nullopt;
    std::this_thread::sleep_for(Millis(20));
  }
  return exitStatus_;
}

std::string Program::Output() const { return ReadWholeFile(outputDir_.File("output.txt")); }

Browser::Browser(const BrowserHome& home)
    : Program(TARNWICK_PROGRAM, {},
              {"HOME=" + home.Path(), "XDG_CONFIG_HOME=" + home.ConfigHome(),
               "NO_AT_BRIDGE=1"}) {}  // no accessibility bus to look for

// Reads the children of the process's main thread only. Children whose exe link cannot be read are
// skipped.
std::vector<pid_t> ChildrenRunning(pid_t pid, const std::string& name) {
  std::vector<pid_t> found;
  std::istringstream children(ReadWholeFile("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                                            "/children"));
  pid_t child = 0;
  while (children >> child) {
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(child) + "/exe", error);
    if (!error && exe.filename() == name) found.push_back(child);
  }
  return found;
}

// The state comes one space after the last ')', because the command name in parentheses may itself
// contain ')' or spaces. A process that is gone has no file, which gives empty text and false.
bool ProcessExists(pid_t pid) {
  // A zombie has ended; only its parent's wait is missing.
  const std::string stat = ReadWholeFile("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t name = stat.rfind(')');
  return name != std::string::npos && name + 2 < stat.size() && stat[name + 2] != 'Z';
}

// Any other name gives "".
std::string BuiltProgram(const std::string& name) {
  if (name == "tarnwick") return TARNWICK_PROGRAM;
  if (name == "tarnwick-master") return TARNWICK_MASTER_BIN;
  if (name == "tarnwick-sim") return TARNWICK_SIM_BIN;
  return "";
}

Window FindWindow(Program& program, const std::string& title, Millis limit) {
  const auto end = Clock::now() + limit;
  for (;;) {
    // Read before `Running()`, which sets `pid_` to -1 once it reaps the child. An ended program
    // returns no window at once.
    const pid_t pid = program.Pid();
    if (!program.Running()) return {};
    if (Window found = FindWindowNow(pid, title)) return found;
    if (Clock::now() >= end) return {};
    std::this_thread::sleep_for(Millis(100));
  }
}

Window FindWindowOf(pid_t pid, const std::string& title, Millis limit) {
  const auto end = Clock::now() + limit;
  for (;;) {
    if (Window found = FindWindowNow(pid, title)) return found;
    if (Clock::now() >= end || !ProcessExists(pid)) return {};
    std::this_thread::sleep_for(Millis(100));
  }
}

bool WaitUntilGone(Program& program, const std::string& title, Millis limit) {
  const auto end = Clock::now() + limit;
  for (;;) {
    const pid_t pid = program.Pid();
    // A program that has ended counts as having closed the window.
    if (!program.Running() || !FindWindowNow(pid, title)) return true;
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(Millis(100));
  }
}

bool SendKeys(const Window& window, const std::string& keys) {
  // `--sync` waits until the focus has really moved. `--clearmodifiers` keeps held modifiers from
  // changing the keys.
  return Xdotool({"windowraise", window.id, "windowfocus", "--sync", window.id, "key", "--clearmodifiers", keys})
      .has_value();
}

bool CloseWindow(const Window& window) {
  // Succeeds only when the helper exits with status 0 within five seconds.
  return RunCaptured(TARNWICK_CLOSE_WINDOW_BIN, {window.id}, std::chrono::seconds(5)).status == 0;
}

bool TypeText(const Window& window, const std::string& text) {
  // Types with 20 ms between keys.
  return Xdotool({"windowfocus", "--sync", window.id, "type", "--delay", "20", text}).has_value();
}

// Aims at the control's middle, relative to the window. For the Add button {156, 11, 18, 14}, px =
// lround(165 × 1.5) = 248 and py = lround(18 × 1.625) = 29.
bool ClickControl(const Window& window, int x, int y, int width, int height) {
  const long px = std::lround((x + width / 2.0) * kPixelsPerUnitX);
  const long py = std::lround((y + height / 2.0) * kPixelsPerUnitY);
  return Xdotool({"windowraise", window.id, "windowfocus", "--sync", window.id, "mousemove", "--window", window.id,
                  std::to_string(px), std::to_string(py), "click", "1"})
      .has_value();
}

bool StartMaster(MasterProcess& master, const TempDir& work, const std::vector<std::string>& seed,
                 const std::vector<std::string>& extra) {
  std::string seedText;
  for (const std::string& line : seed) seedText += line + "\n";
  // The seed file is rewritten every time, even when it is empty.
  WriteWholeFile(work.File("seed.txt"), seedText);
  std::vector<std::string> args = {"--port", std::to_string(MasterPort), "--bind", "127.0.0.1", "--db",
                                   work.File("master.db"), "--seed", work.File("seed.txt"), "--log-messages"};
  args.insert(args.end(), extra.begin(), extra.end());
  return master.Start(TARNWICK_MASTER_BIN, args);
}

namespace {

// The text of a "message from PEER: TEXT" log line, or no value for other lines.
std::optional<std::string> MessageOf(const std::string& line) {
  static const std::string kMarker = "tarnwick-master: message from ";
  const std::size_t at = line.find(kMarker);
  if (at == std::string::npos) return std::nullopt;
  const std::size_t text = line.find(": ", at + kMarker.size());
  if (text == std::string::npos) return std::nullopt;
  return line.substr(text + 2);
}

}  // namespace

int CountMessages(const MasterProcess& master, const std::string& text) {
  int count = 0;
  for (const std::string& line : master.Log()) {
    // Lines that are not messages give no value, which never equals text.
    if (MessageOf(line) == text) ++count;
  }
  return count;
}

bool WaitForMessages(const MasterProcess& master, const std::string& text, int count, Millis limit) {
  const auto end = Clock::now() + limit;
  for (;;) {
    // Rescans the whole log on each 20 ms poll.
    if (CountMessages(master, text) >= count) return true;
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(Millis(20));
  }
}

std::string MessagesText(const MasterProcess& master) {
  std::string text;
  for (const std::string& line : master.Log()) {
    if (const auto message = MessageOf(line)) text += *message + "\n";
  }
  return text;
}

bool StartSim(SimProcess& sim, const TempDir& work, const std::string& serverFile) {
  // The simulator's request log goes to the same file that `SimLog` names and `WaitForLines`
  // reads.
  sim.SetErrorFile(SimLog(work));
  return sim.StartWithFile(TARNWICK_SIM_BIN, serverFile, {"--log-requests"});
}

std::string SimLog(const TempDir& work) { return work.File("sim.log"); }

std::string RequestText(char type, int port) {
  // The trailing space keeps port 2701 from matching lines about port 27015. `RequestText('T',
  // 27015)` gives "request T port 27015 ".
  return std::string("request ") + type + " port " + std::to_string(port) + " ";
}

bool WaitForLines(const std::string& file, const std::string& text, int count, Millis limit) {
  const auto end = Clock::now() + limit;
  for (;;) {
    // A line counts when it contains text anywhere in it.
    if (static_cast<int>(LinesWith(file, text).size()) >= count) return true;
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(Millis(50));
  }
}

void EndToEnd::SetUp() {
  const std::string missing = MissingTools();
  // A missing display or missing xdotool fails the test here, before the network is touched.
  ASSERT_EQ(missing, "");
  const std::string why = WhyNotRunnable();
  if (!why.empty()) GTEST_SKIP() << "end-to-end test skipped: " << why;
}

}  // namespace e2e
