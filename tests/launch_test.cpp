/*
 * Tests how the game is started for a join: the argument vector that LaunchArguments and
 * SplitCommandLine build, LaunchGame reading GamePath, CommandLine, the game profile and
 * JoinThroughSteamUrl at each call, and platform::SpawnDetached starting the program apart from
 * this process. Most tests run the recorder program TARNWICK_RECORD_ARGS in place of a launcher;
 * it writes what it saw to the file named by TARNWICK_RECORD_ARGS_TO, and WaitForRecord parses
 * that file. The LaunchTest fixture gives each test fresh TempDirs and points XDG_CONFIG_HOME and
 * the record path into them. Since each test reuses one record file, tests remove it before each
 * further launch so that they do not read the previous launch's record.
 */
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/process/spawn.h"
#include "query/query_dialect.h"
#include "query/reply_encode.h"
#include "query/server_query.h"
#include "settings/game_profile.h"
#include "settings/launch_game.h"
#include "settings/settings_store.h"
#include "support/temp_dir.h"
#include "support/udp_fake_server.h"

namespace {

using Args = std::vector<std::string>;

// What the stand-in launcher recorded about itself.
struct Record {
  // Each header line before the "argc" line, keyed by its text up to the first blank; a line with
  // no blank gives its whole text as the key and "" as the value, and a repeated key keeps its
  // last value.
  std::map<std::string, std::string> facts;  // pid, sid, stdin, fds, sigpipe, blocked
  // The recorded argument vector, argv[0] included, which is why tests expect TARNWICK_RECORD_ARGS
  // first.
  Args argv;
};

// Uses stat, which follows links, so a link whose target is missing counts as absent; also used on
// /proc entries.
bool FileExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

// Waits, at most `limit`, for the launcher's record.
bool WaitForRecord(const std::string& path, Record* record,
                   std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  // Polls every 10 ms; false if the file has not appeared by the deadline.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!FileExists(path)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The record is "key value" lines up to a line "argc N", then N arguments each ended by a NUL
  // byte, and nothing after; for example "pid 42\nargc 2\nrec\0one\0" gives facts pid=42 and argv
  // {rec, one}.
  const std::string text = ReadWholeFile(path);
  std::size_t pos = 0;
  int argc = -1;
  // argc stays -1 until the "argc" line is read, so a record without that line ends at the npos
  // check and returns false.
  while (argc < 0) {
    const std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) return false;
    const std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    const std::size_t blank = line.find(' ');
    const std::string key = line.substr(0, blank);
    const std::string value = blank == std::string::npos ? "" : line.substr(blank + 1);
    if (key == "argc") {
      argc = std::atoi(value.c_str());
    } else {
      record->facts[key] = value;
    }
  }
  // Arguments end at NUL bytes, not newlines, so blanks, newlines and an empty argument (a lone
  // NUL) come back exactly as passed.
  for (int i = 0; i < argc; ++i) {
    const std::size_t zero = text.find('\0', pos);
    if (zero == std::string::npos) return false;
    record->argv.push_back(text.substr(pos, zero - pos));
    pos = zero + 1;
  }
  // A record with bytes left after the last argument fails as well as a cut one.
  return pos == text.size();
}

// True when the process is gone within a bound; a zombie keeps its /proc entry.
bool Reaped(pid_t pid, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  // Polls /proc/<pid> every 10 ms; the entry goes only once the process has exited and been waited
  // for, so a zombie keeps this false.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  const std::string entry = "/proc/" + std::to_string(pid);
  while (FileExists(entry)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Each test gets its own config_ and work_ folders; the environment variables are set in SetUp,
// before any launch, and only the record variable is unset in TearDown.
class LaunchTest : public testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_CONFIG_HOME", config_.Path().c_str(), 1);
    setenv("TARNWICK_RECORD_ARGS_TO", RecordPath().c_str(), 1);
  }
  void TearDown() override { unsetenv("TARNWICK_RECORD_ARGS_TO"); }

  // One fixed record file per test; the recorder writes it and WaitForRecord reads it.
  std::string RecordPath() const { return work_.File("record"); }

  TempDir config_;
  TempDir work_;
};

const char kAddress[] = "192.168.0.1:27015";

// Expected order: -applaunch and the app id, then the extra arguments split up, then +connect and
// the address, then +password and the password only when a password pointer is given; a null extra
// behaves like "" and a null address gives "".
TEST(LaunchArgumentsTest, PutsTheAppFirstTheExtraArgumentsNextAndTheJoinLast) {
  const std::string x2000(2000, 'x');
  const std::string empty;
  const std::string twoWords = "two words";
  const std::string looksLikeArgs = "-novid \"+quit\"";
  const std::string looksLikeConnect = "+connect 6.6.6.6";
  struct Case {
    const char* extra;
    const char* address;
    int appId;
    const std::string* password;
    Args expected;
  };
  // Worked cases: "-novid \"+name Bob" keeps "+name Bob" as one argument because the open quote
  // runs to the end of the extra text, a lone quote yields one empty argument, and a trailing
  // backslash not before a quote stays literal.
  const std::vector<Case> cases = {
      {"-novid", kAddress, 220, nullptr, {"-applaunch", "220", "-novid", "+connect", kAddress}},
      {"", kAddress, 220, nullptr, {"-applaunch", "220", "+connect", kAddress}},
      {nullptr, kAddress, 220, nullptr, {"-applaunch", "220", "+connect", kAddress}},
      {"-novid -console", kAddress, 320, nullptr, {"-applaunch", "320", "-novid", "-console", "+connect", kAddress}},
      {"", kAddress, 4000, nullptr, {"-applaunch", "4000", "+connect", kAddress}},
      {"-novid", "", 220, nullptr, {"-applaunch", "220", "-novid", "+connect", ""}},
      {"-novid", nullptr, 220, nullptr, {"-applaunch", "220", "-novid", "+connect", ""}},
      // However long the extra arguments, the address stays whole.
      {x2000.c_str(), kAddress, 220, nullptr, {"-applaunch", "220", x2000, "+connect", kAddress}},
      // An open quote runs to the end of the extra arguments only.
      {"-novid \"+name Bob", kAddress, 220, nullptr, {"-applaunch", "220", "-novid", "+name Bob", "+connect", kAddress}},
      {"\"", kAddress, 220, nullptr, {"-applaunch", "220", "", "+connect", kAddress}},
      {"a\\", kAddress, 220, nullptr, {"-applaunch", "220", "a\\", "+connect", kAddress}},
      // A password is two arguments of its own after the address, whatever it holds.
      {"-novid", kAddress, 220, &empty, {"-applaunch", "220", "-novid", "+connect", kAddress, "+password", ""}},
      {"", kAddress, 320, &twoWords, {"-applaunch", "320", "+connect", kAddress, "+password", twoWords}},
      {"-novid", kAddress, 220, &looksLikeArgs,
       {"-applaunch", "220", "-novid", "+connect", kAddress, "+password", looksLikeArgs}},
      {"-w 1024", kAddress, 220, &looksLikeConnect,
       {"-applaunch", "220", "-w", "1024", "+connect", kAddress, "+password", looksLikeConnect}},
  };
  // The extra text is cut to 20 characters in the message so the 2000-character case does not
  // flood the output.
  for (const Case& c : cases) {
    EXPECT_EQ(LaunchArguments(c.extra, c.address, c.appId, c.password), c.expected)
        << (c.extra ? std::string(c.extra).substr(0, 20) : "(null)") << " app " << c.appId << " password "
        << (c.password ? *c.password : "(none)");
  }
}

TEST(SplitCommandLineTest, FollowsTheWindowsRuntimeRules) {
  struct Case {
    std::string text;
    Args expected;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {"   \t ", {}},
      {"a b\tc", {"a", "b", "c"}},
      {"  a   b  ", {"a", "b"}},
      {" -applaunch 220 +connect 1.2.3.4:5", {"-applaunch", "220", "+connect", "1.2.3.4:5"}},
      {R"("a b" c)", {"a b", "c"}},
      {R"(x"a b"y)", {"xa by"}},
      {R"("" a)", {"", "a"}},
      {R"(a "")", {"a", ""}},
      {R"("a""b")", {"a\"b"}},
      {R"("""")", {"\""}},
      {R"("open ended)", {"open ended"}},
      {R"(a\b)", {R"(a\b)"}},
      {R"(a\\b)", {R"(a\\b)"}},
      {R"(a\"b)", {"a\"b"}},
      {R"(a\\"b c")", {R"(a\b c)"}},
      {R"(a\\\"b)", {R"(a\"b)"}},
      {R"("C:\Program Files\Steam\\" x)", {R"(C:\Program Files\Steam\)", "x"}},
      {"a\nb", {"a\nb"}},
      {"; touch x", {";", "touch", "x"}},
      {"$(touch x) `id` a|b && c > d", {"$(touch", "x)", "`id`", "a|b", "&&", "c", ">", "d"}},
      {"'single quoted'", {"'single", "quoted'"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitCommandLine(c.text), c.expected) << c.text;
}

// Each case runs LaunchGame and compares the recorder's argv; the marker file checked at the end
// would exist only if a shell had run some part of a CommandLine.
TEST_F(LaunchTest, StartsGamePathWithTheExactArgumentVector) {
  const std::string marker = work_.File("pwned");
  struct Case {
    std::string commandLine;
    bool stored;  // false: no CommandLine value at all
    Args expected;
  };
  const std::vector<Case> cases = {
      {"", false, {"-applaunch", "220", "+connect", kAddress}},
      {"", true, {"-applaunch", "220", "+connect", kAddress}},
      {"-novid -console", true, {"-applaunch", "220", "-novid", "-console", "+connect", kAddress}},
      {R"(+name "My Name" -w 1024)", true,
       {"-applaunch", "220", "+name", "My Name", "-w", "1024", "+connect", kAddress}},
      // Shell syntax reaches the program as plain arguments and runs nothing.
      {"; touch " + marker, true, {"-applaunch", "220", ";", "touch", marker, "+connect", kAddress}},
      {"$(touch " + marker + ")", true, {"-applaunch", "220", "$(touch", marker + ")", "+connect", kAddress}},
      {"`touch " + marker + "` | touch " + marker, true,
       {"-applaunch", "220", "`touch", marker + "`", "|", "touch", marker, "+connect", kAddress}},
      {std::string(1023, 'x'), true, {"-applaunch", "220", std::string(1023, 'x'), "+connect", kAddress}},
      {"-novid \"+name Bob", true, {"-applaunch", "220", "-novid", "+name Bob", "+connect", kAddress}},
  };
  // GamePath is written once; CommandLine is written only for cases with stored true, so the first
  // case, which must stay first, is the only one that launches with no CommandLine value at all.
  ASSERT_EQ(WriteStringSetting("GamePath", TARNWICK_RECORD_ARGS), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.commandLine.substr(0, 40));
    // Removing the previous record makes WaitForRecord wait for this launch's record.
    std::remove(RecordPath().c_str());
    if (c.stored) {
      ASSERT_EQ(WriteStringSetting("CommandLine", c.commandLine.c_str()), 0);
    }
    LaunchGame(kAddress);
    Record record;
    ASSERT_TRUE(WaitForRecord(RecordPath(), &record));
    // The recorder's argv[0] is its own path, so the expected vector starts with it.
    Args expected = {TARNWICK_RECORD_ARGS};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(record.argv, expected);
  }
  EXPECT_FALSE(FileExists(marker)) << "a shell ran part of the command line";
}

// The profile gives the app; the address is the one the caller joins (the
// row's or the server window's game port), passed on as it is.
TEST_F(LaunchTest, JoinLaunchesTheProfilesAppAtTheAddressGiven) {
  // A port other than the default, to show the address reaches +connect unchanged.
  const std::string address = "127.0.0.1:27999";
  ASSERT_EQ(WriteStringSetting("GamePath", TARNWICK_RECORD_ARGS), 0);

  struct Case {
    GameProfile profile;
    Args expected;
  };
  // Per these expectations, kHalfLife2Of2004 gives app 220 and kDeathmatch app 320.
  for (const Case& c : {Case{GameProfile::kHalfLife2Of2004, {"-applaunch", "220", "+connect", address}},
                        Case{GameProfile::kDeathmatch, {"-applaunch", "320", "+connect", address}}}) {
    SCOPED_TRACE(GameProfileName(c.profile));
    std::remove(RecordPath().c_str());
    ASSERT_EQ(WriteGameProfile(c.profile), 0);
    LaunchGame(address.c_str());
    Record record;
    ASSERT_TRUE(WaitForRecord(RecordPath(), &record));
    Args expected = {TARNWICK_RECORD_ARGS};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(record.argv, expected);
  }
}

TEST_F(LaunchTest, EmptyOrMissingGamePathStartsNothing) {
  // Were the path and the parameters joined into one command line, the
  // stand-in named first in CommandLine would be started.
  ASSERT_EQ(WriteStringSetting("CommandLine", TARNWICK_RECORD_ARGS), 0);
  // GamePath has not been written here, so this launch covers a missing setting and the next one
  // an empty one; neither may start the recorder named in CommandLine.
  LaunchGame(kAddress);
  ASSERT_EQ(WriteStringSetting("GamePath", ""), 0);
  LaunchGame(kAddress);
  Record record;
  // The 1.5 s wait bounds how long a launch that should start nothing is given to show up.
  EXPECT_FALSE(WaitForRecord(RecordPath(), &record, std::chrono::milliseconds(1500)));
}

TEST_F(LaunchTest, AGamePathLongerThanASettingStartsNothing) {
  // Folders whose path is 1023 characters long with the last one a link to
  // the stand-in: a GamePath one character longer, cut to what a setting
  // holds, would start it.
  std::string path = work_.Path();
  // Adds 201-character steps (a slash and 200 d's) until the path reaches 773 characters, so each
  // folder name stays well under the usual 255-character limit on one name.
  while (path.size() < 1023 - 250) {
    path += "/" + std::string(200, 'd');
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
  }
  // The last name fills the path to exactly 1023: with the path at, say, 900 characters, the name
  // is 1023 - 900 - 1 = 122 l's after the slash.
  path += "/" + std::string(1023 - path.size() - 1, 'l');
  ASSERT_EQ(path.size(), 1023u);
  ASSERT_EQ(::symlink(TARNWICK_RECORD_ARGS, path.c_str()), 0);
  // 1024 characters; the link exists, so a setting cut to 1023 would start the recorder and the
  // wait below would see a record.
  ASSERT_EQ(WriteStringSetting("GamePath", (path + "x").c_str()), 0);
  LaunchGame(kAddress);
  Record record;
  EXPECT_FALSE(WaitForRecord(RecordPath(), &record, std::chrono::milliseconds(1500)));

  // The 1023 characters themselves are a path a setting holds.
  ASSERT_EQ(WriteStringSetting("GamePath", path.c_str()), 0);
  LaunchGame(kAddress);
  ASSERT_TRUE(WaitForRecord(RecordPath(), &record));
  // The last argument being the address shows the full launch ran from the 1023-character path.
  EXPECT_EQ(record.argv.back(), kAddress);
}

TEST_F(LaunchTest, ReadsTheSettingsAtEveryLaunch) {
  ASSERT_EQ(WriteStringSetting("GamePath", TARNWICK_RECORD_ARGS), 0);
  ASSERT_EQ(WriteStringSetting("CommandLine", "-first"), 0);
  LaunchGame(kAddress);
  Record first;
  ASSERT_TRUE(WaitForRecord(RecordPath(), &first));
  std::remove(RecordPath().c_str());
  ASSERT_EQ(WriteStringSetting("CommandLine", "-second"), 0);
  LaunchGame("10.0.0.2:27016");
  Record second;
  ASSERT_TRUE(WaitForRecord(RecordPath(), &second));
  // Index 3 is the first extra argument: argv[0] is the program, then -applaunch and the app id.
  EXPECT_EQ(first.argv.at(3), "-first");
  EXPECT_EQ(second.argv.at(3), "-second");
  EXPECT_EQ(second.argv.back(), "10.0.0.2:27016");
}

TEST_F(LaunchTest, SpawnedProgramIsDetachedAndReaped) {
  // State of ours that must not reach the launcher: a descriptor without
  // close-on-exec, a blocked signal, the ignored SIGPIPE of the test main.
  const int leaked = ::open(work_.File("open-file").c_str(), O_WRONLY | O_CREAT, 0600);
  // Opened without O_CLOEXEC, so only the spawn itself can keep it from the child.
  ASSERT_GE(leaked, 3);
  sigset_t block;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR1);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &block, nullptr), 0);

  const bool started = platform::SpawnDetached(TARNWICK_RECORD_ARGS, {"one", "two words", ""});
  // The mask is restored and the descriptor closed before the ASSERT, so a failed spawn does not
  // leave them to later tests.
  pthread_sigmask(SIG_UNBLOCK, &block, nullptr);
  ::close(leaked);
  ASSERT_TRUE(started);

  Record record;
  ASSERT_TRUE(WaitForRecord(RecordPath(), &record));
  EXPECT_EQ(record.argv, (Args{TARNWICK_RECORD_ARGS, "one", "two words", ""}));
  // sid equal to pid means the child leads a new session of its own.
  EXPECT_EQ(record.facts["sid"], record.facts["pid"]) << "not in a session of its own";
  EXPECT_NE(record.facts["sid"], std::to_string(getsid(0)));
  EXPECT_EQ(record.facts["stdin"], "/dev/null");
  EXPECT_EQ(record.facts["fds"], "0,1,2");
  EXPECT_EQ(record.facts["sigpipe"], "default");
  EXPECT_EQ(record.facts["blocked"], "0");
  // The recorder exits after writing; its /proc entry must then vanish, which requires that the
  // exited child has been waited for.
  EXPECT_TRUE(Reaped(std::atoi(record.facts["pid"].c_str()))) << "left as a zombie";
}

TEST_F(LaunchTest, SpawnFailuresGiveTheReasonAndPrintNothing) {
  const std::string notExecutable = work_.File("plain.txt");
  WriteWholeFile(notExecutable, "not a program\n");
  // Executable text without "#!": a shell would run it, exec refuses it.
  const std::string marker = work_.File("ran");
  const std::string script = work_.File("script");
  WriteWholeFile(script, "touch " + marker + "\n");
  ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
  struct Case {
    std::string program;
    int error;
  };
  const std::vector<Case> cases = {
      {"", ENOENT},          {work_.File("missing"), ENOENT}, {work_.Path(), EISDIR},
      {notExecutable, EACCES}, {script, ENOEXEC},             {"tarnwick-no-such-program", ENOENT},
  };
  // Each failure must give its errno through the out parameter and write nothing to stderr; the
  // bare name is looked up and found nowhere, giving ENOENT.
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    int error = -1;
    EXPECT_FALSE(platform::SpawnDetached(c.program, {"x"}, &error)) << c.program;
    EXPECT_EQ(error, c.error) << c.program;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.program;
  }
  int error = -1;
  // A success sets the error to 0, and an empty argument list still starts the program with
  // argv[0] alone.
  EXPECT_TRUE(platform::SpawnDetached(TARNWICK_RECORD_ARGS, {}, &error));
  EXPECT_EQ(error, 0);
  Record record;
  EXPECT_TRUE(WaitForRecord(RecordPath(), &record));
  EXPECT_FALSE(FileExists(marker)) << "a shell ran the script";
}

// A launcher that cannot be started says what and why; one not set is not tried.
TEST_F(LaunchTest, LaunchGameReportsALauncherThatCannotStart) {
  const std::string missing = work_.File("missing");
  ASSERT_EQ(WriteStringSetting("GamePath", missing.c_str()), 0);
  // A set GamePath is attempted even when it cannot start; the outcome names the program and
  // carries errno.
  LaunchOutcome outcome = LaunchGame(kAddress);
  EXPECT_TRUE(outcome.attempted);
  EXPECT_FALSE(outcome.started);
  EXPECT_EQ(outcome.program, missing);
  EXPECT_EQ(outcome.error, ENOENT);

  ASSERT_EQ(WriteStringSetting("GamePath", ""), 0);
  outcome = LaunchGame(kAddress);
  // An empty GamePath is not attempted, so no program or error is reported for it.
  EXPECT_FALSE(outcome.attempted);
  EXPECT_FALSE(outcome.started);
}

// A Flatpak launcher is stored as a quoted program and its first words; a
// plain path is one program, blanks and all.
TEST_F(LaunchTest, AQuotedGamePathStartsItsProgramWithItsFirstWords) {
  // Only a string starting with a quote is split into program and words; an unquoted path stays
  // one program, blanks included, and a lone quote gives one empty program.
  EXPECT_EQ(LauncherCommand("/opt/my games/steam"), (Args{"/opt/my games/steam"}));
  EXPECT_EQ(LauncherCommand(""), (Args{""}));
  EXPECT_EQ(LauncherCommand("\"/usr/bin/flatpak\" run com.valvesoftware.Steam"),
            (Args{"/usr/bin/flatpak", "run", "com.valvesoftware.Steam"}));
  EXPECT_EQ(LauncherCommand("\""), (Args{""}));

  const std::string quoted = std::string("\"") + TARNWICK_RECORD_ARGS + "\" run com.valvesoftware.Steam";
  ASSERT_EQ(WriteStringSetting("GamePath", quoted.c_str()), 0);
  ASSERT_EQ(WriteStringSetting("CommandLine", "-novid"), 0);
  EXPECT_TRUE(LaunchGame(kAddress).started);
  Record record;
  ASSERT_TRUE(WaitForRecord(RecordPath(), &record));
  // The launcher's own words come right after the program and before -applaunch and the join
  // arguments.
  EXPECT_EQ(record.argv, (Args{TARNWICK_RECORD_ARGS, "run", "com.valvesoftware.Steam", "-applaunch", "220", "-novid",
                               "+connect", kAddress}));
}

TEST(SteamConnectUrlTest, AppendsThePasswordPercentEncoded) {
  // Letters, digits and -._~ pass unchanged; every other byte becomes % and two uppercase hex
  // digits, so the two UTF-8 bytes of é become %C3%A9, and a null or empty password adds nothing,
  // not even the slash.
  const std::string plain = "Az09-._~";
  const std::string spaced = "two words/and?#%";
  const std::string bytes = "\xc3\xa9\x01+";
  struct Case {
    const std::string* password;
    std::string expected;
  };
  const std::string empty;
  for (const Case& c : {Case{nullptr, "steam://connect/1.2.3.4:27015"},
                        Case{&empty, "steam://connect/1.2.3.4:27015"},
                        Case{&plain, "steam://connect/1.2.3.4:27015/Az09-._~"},
                        Case{&spaced, "steam://connect/1.2.3.4:27015/two%20words%2Fand%3F%23%25"},
                        Case{&bytes, "steam://connect/1.2.3.4:27015/%C3%A9%01%2B"}}) {
    EXPECT_EQ(SteamConnectUrl("1.2.3.4:27015", c.password), c.expected);
  }
}

// With the Steam URL chosen, xdg-open from PATH gets the URL and nothing else,
// whatever GamePath holds; none on PATH is a failure that names it.
TEST_F(LaunchTest, TheSteamUrlJoinOpensTheUrlWithXdgOpen) {
  const std::string bin = work_.File("bin");
  ASSERT_EQ(::mkdir(bin.c_str(), 0700), 0);
  // PATH is replaced with this folder alone, so the only xdg-open found is a link to the recorder.
  ASSERT_EQ(::symlink(TARNWICK_RECORD_ARGS, (bin + "/xdg-open").c_str()), 0);
  const char* oldPath = std::getenv("PATH");
  const std::string savedPath = oldPath != nullptr ? oldPath : "";
  setenv("PATH", bin.c_str(), 1);
  // A missing GamePath and a CommandLine show that the URL join uses neither.
  ASSERT_EQ(WriteStringSetting("GamePath", work_.File("missing").c_str()), 0);
  ASSERT_EQ(WriteStringSetting("CommandLine", "-novid"), 0);
  ASSERT_EQ(WriteDwordSetting("JoinThroughSteamUrl", 1), 0);

  const std::string password = "p w/d";
  struct Case {
    const std::string* password;
    std::string url;
  };
  for (const Case& c : {Case{nullptr, std::string("steam://connect/") + kAddress},
                        Case{&password, std::string("steam://connect/") + kAddress + "/p%20w%2Fd"}}) {
    std::remove(RecordPath().c_str());
    const LaunchOutcome outcome = LaunchGame(kAddress, c.password);
    EXPECT_TRUE(outcome.started);
    // The program is reported as the path found on PATH; with none found it is reported as the
    // bare name xdg-open.
    EXPECT_EQ(outcome.program, bin + "/xdg-open");
    Record record;
    ASSERT_TRUE(WaitForRecord(RecordPath(), &record));
    EXPECT_EQ(record.argv, (Args{bin + "/xdg-open", c.url}));
  }

  ASSERT_EQ(::unlink((bin + "/xdg-open").c_str()), 0);
  const LaunchOutcome outcome = LaunchGame(kAddress);
  EXPECT_TRUE(outcome.attempted);
  EXPECT_FALSE(outcome.started);
  EXPECT_EQ(outcome.program, "xdg-open");
  EXPECT_EQ(outcome.error, ENOENT);

  // Any other value leaves Join to the launcher.
  ASSERT_EQ(WriteStringSetting("GamePath", TARNWICK_RECORD_ARGS), 0);
  // Only the value 1 selects the URL join; 2 goes back to the launcher, whose argv[1] is
  // -applaunch.
  ASSERT_EQ(WriteDwordSetting("JoinThroughSteamUrl", 2), 0);
  std::remove(RecordPath().c_str());
  EXPECT_TRUE(LaunchGame(kAddress).started);
  Record record;
  ASSERT_TRUE(WaitForRecord(RecordPath(), &record));
  EXPECT_EQ(record.argv.at(1), "-applaunch");
  // PATH is restored only here, after the last assertion passes.
  setenv("PATH", savedPath.c_str(), 1);
}

}  // namespace
