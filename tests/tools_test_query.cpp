// tarnwick-query as a real process against tarnwick-sim, and its output.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/query_usage_error.h"
#include "support/temp_dir.h"
#include "tools/tarnwick-query/query_output.h"
#include "tools/tarnwick-query/query_scan.h"
#include "tools/tarnwick-sim/sim_process.h"

namespace {

using namespace std::chrono_literals;

const char kSimFile[] = R"(# two servers: one that answers everything, one that never answers
[server]
name = Caf\xc3\xa9 \xe9 "Nova" \\ Prospekt
map = dm_overwatch
game_dir = hl2mp
game = Half-Life 2
protocol = 6
max_players = 20
bots = 1
type = l
password = 1
secure = 1
player = 7, 12, 95.5, Alyx, the one
player = 2, -3, 3725.9, Barney
player = 5, 0, 2,
player = 3, 0, 45, \x01ctl
rule = sv_gravity = 600
rule = mp_friendlyfire = 0
rule = a(b) = (c)

[server]
name = Silent Hill
answers = none
)";

class QueryToolTest : public testing::Test {
 protected:
  // Each test starts its own sim from the config above. live_ and silent_ are loopback addresses
  // with the ports the sim reports for its two servers.
  void SetUp() override {
    WriteWholeFile(dir_.File("servers.conf"), kSimFile);
    // An ASSERT in SetUp stops the test, so no test runs against a sim that failed to start.
    ASSERT_TRUE(sim_.Start(TARNWICK_SIM_BIN, {dir_.File("servers.conf")})) << sim_.Error();
    ASSERT_EQ(sim_.Servers().size(), 2u);
    live_ = "127.0.0.1:" + std::to_string(sim_.Servers()[0].port);
    silent_ = "127.0.0.1:" + std::to_string(sim_.Servers()[1].port);
  }

  static CapturedRun Query(const std::vector<std::string>& args) {
    return RunCaptured(TARNWICK_QUERY_BIN, args, 10s);
  }

  TempDir dir_;
  SimProcess sim_;
  std::string live_;
  std::string silent_;
};

// The ping varies, so it is matched as the last field with three decimals, and only the text
// before it is compared exactly. "players" is 4, one for each player line, and "serverType" Listen
// comes from type l.
TEST_F(QueryToolTest, JsonInfoHoldsTheSimulatedRecord) {
  const CapturedRun run = Query({"info", live_, "--json"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::smatch ping;
  ASSERT_TRUE(std::regex_search(run.out, ping, std::regex(R"(,"pingMs":([0-9]+\.[0-9]{3})\}\n$)")))
      << run.out;
  EXPECT_LT(std::stod(ping[1]), 1000.0);
  const std::string expected =
      R"({"result":0,"address":"127.0.0.1","name":"Café \u00e9 \"Nova\" \\ Prospekt",)"
      R"("map":"dm_overwatch","game":"Half-Life 2","gameDir":"hl2mp","serverType":"Listen",)"
      R"("system":"Windows","port":)" +
      std::to_string(sim_.Servers()[0].port) +
      R"(,"protocol":6,"players":4,"maxPlayers":20,"tailByte5":1,"tailByte8":1,"tailByte9":1,)"
      R"("bots":1,"password":true,"vac":true)";
  // ping.position(0) is where ",\"pingMs\"" starts, so the substring is the whole record without
  // its ping.
  EXPECT_EQ(run.out.substr(0, ping.position(0)), expected);
}

TEST_F(QueryToolTest, JsonPlayersAndRulesHoldTheSimulatedRecords) {
  const CapturedRun players = Query({"players", live_, "--json"});
  EXPECT_EQ(players.status, 0) << players.err;
  EXPECT_EQ(players.out,
            R"({"result":0,"players":[{"index":7,"name":"Alyx, the one","score":12,"seconds":95},)"
            R"({"index":2,"name":"Barney","score":-3,"seconds":3725},)"
            R"({"index":5,"name":"","score":0,"seconds":2},)"
            R"({"index":3,"name":"\u0001ctl","score":0,"seconds":45}]})"
            "\n");
  // "entries" wraps each key and value in parentheses, keeping the ones inside a(b) and (c).
  // --json before the command is also accepted.
  const CapturedRun rules = Query({"--json", "rules", live_});
  EXPECT_EQ(rules.status, 0) << rules.err;
  EXPECT_EQ(rules.out,
            R"j({"result":0,"entries":["(sv_gravity)(600)","(mp_friendlyfire)(0)","(a(b))((c))"],)j"
            R"j("rules":[{"key":"sv_gravity","value":"600"},{"key":"mp_friendlyfire","value":"0"},)j"
            R"j({"key":"a(b)","value":"(c)"}]})j"
            "\n");
}

// For each query, the silent server gives result -3, empty arrays and exit 1, after a wait of
// about one second (at least 990 ms, under 5 s).
TEST_F(QueryToolTest, SilentServerFailsAfterAboutOneSecond) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"info", R"({"result":-3})"},
      {"players", R"({"result":-3,"players":[]})"},
      {"rules", R"({"result":-3,"entries":[],"rules":[]})"},
  };
  for (const auto& [query, json] : cases) {
    SCOPED_TRACE(query);
    const CapturedRun run = Query({query, silent_, "--json"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, json + "\n");
    EXPECT_GE(run.elapsed, 990ms);
    EXPECT_LT(run.elapsed, 5s);
  }
  // Without --json, a failure prints nothing on standard output and names the result on standard
  // error.
  const CapturedRun readable = Query({"info", silent_});
  EXPECT_EQ(readable.status, 1);
  EXPECT_EQ(readable.out, "");
  EXPECT_NE(readable.err.find("failed with result -3"), std::string::npos) << readable.err;
}

// The readable form keeps the valid é but shows the lone byte as \xe9, with labels padded to 14
// columns.
TEST_F(QueryToolTest, ReadableOutputShowsRecordsSafely) {
  const CapturedRun info = Query({"info", live_});
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("name          Café \\xe9 \"Nova\" \\ Prospekt\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("serverType    Listen\n"), std::string::npos);
  EXPECT_NE(info.out.find("maxPlayers    20\n"), std::string::npos);
  EXPECT_NE(info.out.find("password      true\n"), std::string::npos);

  const CapturedRun players = Query({"players", live_});
  ASSERT_EQ(players.status, 0) << players.err;
  // Times are broken into units: 95 s gives 1m:35s, and 3725 s (3600 + 120 + 5) gives 1h:2m:5s.
  EXPECT_EQ(players.out,
            "#     Name             Score  Time\n"
            "7     Alyx, the one       12  1m:35s\n"
            "2     Barney              -3  1h:2m:5s\n"
            "5                          0  2s\n"
            "3     \\x01ctl              0  45s\n");

  const CapturedRun rules = Query({"rules", live_});
  ASSERT_EQ(rules.status, 0) << rules.err;
  EXPECT_EQ(rules.out,
            "Key              Value\n"
            "sv_gravity       600\n"
            "mp_friendlyfire  0\n"
            "a(b)             (c)\n");
}

// The readable record has a line for each field of the JSON object, in the
// same order, for the 2004 form, today's and GoldSrc's.
TEST(QueryToolOutput, ReadableInfoShowsEveryFieldTheJsonHolds) {
  // There are three records: an old one with few fields, "today" with the newer fields set, and
  // one with the goldSrc flag. For each, the readable labels must match the JSON keys one for one,
  // in order.
  ServerInfo old;
  old.name = "Old";
  old.bots = 4;
  old.password = true;
  ServerInfo today = old;
  today.version = "7515123";
  today.appId = 320;
  today.gamePort = 27016;
  today.steamId = 90175710618294273ull;
  today.keywords = "alltalk,hunt";
  ServerInfo goldSrc = old;
  goldSrc.goldSrc = true;
  const struct {
    const char* label;
    ServerInfo info;
    std::vector<std::string> lines;  // a few lines the readable form must hold
  } cases[] = {
      {"2004", old, {"bots          4", "password      true", "vac           false"}},
      {"today", today,
       {"appId         320", "version       7515123", "gamePort      27016", "steamId       90175710618294273",
        "keywords      alltalk,hunt"}},
      {"GoldSrc", goldSrc, {"goldSrc       true"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string json = InfoJson(0, c.info);
    std::vector<std::string> keys;
    // Takes each key that follows { or ,. "result" is dropped because the readable form has no
    // line for it.
    const std::regex key(R"re([{,]"([A-Za-z0-9]+)":)re");
    for (auto i = std::sregex_iterator(json.begin(), json.end(), key); i != std::sregex_iterator(); ++i) {
      if ((*i)[1] != "result") keys.push_back((*i)[1]);
    }
    const std::string text = InfoText(c.info);
    std::vector<std::string> labels;
    std::istringstream in(text);
    // A label is the text of a line up to its first space.
    for (std::string line; std::getline(in, line);) labels.push_back(line.substr(0, line.find(' ')));
    EXPECT_EQ(labels, keys) << json;
    for (const std::string& line : c.lines) EXPECT_NE(text.find(line + "\n"), std::string::npos) << line;
  }
}

TEST_F(QueryToolTest, TakesAHostNameAndTheDefaultPortForm) {
  // localhost resolves to loopback, and the record reports the numeric address, not the name.
  const CapturedRun run = Query({"info", "localhost:" + std::to_string(sim_.Servers()[0].port), "--json"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find(R"("address":"127.0.0.1")"), std::string::npos) << run.out;
}

// The JSON line of one result without its ping, which differs between queries.
std::string WithoutPing(const std::string& line) {
  // Removes the ping field and its closing brace, then puts the brace back.
  return std::regex_replace(line, std::regex(R"(,"pingMs":[0-9]+\.[0-9]{3}\})"), "}");
}

// One output line per sequence number.
std::map<int, std::string> LinesBySequence(const std::string& out) {
  // Each line is keyed by its sequence number. A second line with the same number fails the test
  // through the emplace check.
  std::map<int, std::string> lines;
  const std::regex line(R"(\{"sequence":([0-9]+),[^\n]*\n)");
  for (auto i = std::sregex_iterator(out.begin(), out.end(), line); i != std::sregex_iterator(); ++i) {
    EXPECT_TRUE(lines.emplace(std::stoi((*i)[1]), (*i)[0]).second) << (*i)[0];
  }
  return lines;
}

TEST_F(QueryToolTest, ScanPrintsOneLinePerListedServerNumberedByLine) {
  const std::string port = std::to_string(sim_.Servers()[0].port);
  const std::string list = "# the list\n" + silent_ + "\n\n  " + live_ + "  \nnot a server\nlocalhost:" + port +
                           "\r\nno-such-host.invalid:27015\n" + live_ + ":99999\n";
  WriteWholeFile(dir_.File("list.txt"), list);
  const CapturedRun info = Query({"info", live_, "--json"});
  ASSERT_EQ(info.status, 0) << info.err;
  // The record is cut after the opening brace so it can follow "{\"sequence\":N,".
  const std::string record = WithoutPing(info.out).substr(1);  // without the opening brace

  // The list from the file, from standard input, and from standard input named by "-".
  for (const char* source : {"file", "", " -"}) {
    SCOPED_TRACE(source);
    const CapturedRun run =
        std::string(source) != "file"
            ? RunCaptured("/bin/sh", {"-c", std::string(TARNWICK_QUERY_BIN) + " scan --rate 0" + source + " < " +
                                                dir_.File("list.txt")}, 10s)
            : Query({"scan", dir_.File("list.txt")});
    EXPECT_EQ(run.status, 0) << run.err;
    const auto lines = LinesBySequence(run.out);
    // Results are numbered by line in the list, not in the order they come.
    ASSERT_EQ(lines.size(), 6u) << run.out;
    EXPECT_EQ(lines.at(2), "{\"sequence\":2,\"result\":-3}\n");
    EXPECT_EQ(WithoutPing(lines.at(4)), "{\"sequence\":4," + record);
    EXPECT_EQ(lines.at(5), "{\"sequence\":5,\"result\":-2}\n");
    EXPECT_EQ(WithoutPing(lines.at(6)), "{\"sequence\":6," + record);
    EXPECT_EQ(lines.at(7), "{\"sequence\":7,\"result\":-2}\n");
    EXPECT_EQ(lines.at(8), "{\"sequence\":8,\"result\":-2}\n");
    // The answers come as they are known, before the silent server's deadline.
    EXPECT_LT(run.out.find("\"sequence\":4,"), run.out.find("\"sequence\":2,"));
    // A line that fails to parse or resolve is reported on standard error with its line number.
    EXPECT_NE(run.err.find("line 5: not a server address\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("line 7: cannot resolve host 'no-such-host.invalid'\n"), std::string::npos);
    EXPECT_NE(run.err.find("line 8: the port must be a number from 1 to 65535\n"), std::string::npos);
    EXPECT_NE(run.err.find("scanned 6: 2 answered, 4 failed in "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("kernel drops 0, receive buffer "), std::string::npos) << run.err;
  }
}

TEST(QueryTool, VerboseLogsEachRequestSentAndEachReplyTaken) {
  SimProcess sim;
  // One sim server in the "today" dialect. Its info reply reports protocol 17 and its own port as
  // gamePort.
  ASSERT_TRUE(sim.Start(TARNWICK_SIM_BIN, {"--count", "1", "--base-port", "0", "--dialect", "today"})) << sim.Error();
  const std::string server = "127.0.0.1:" + std::to_string(sim.Servers().at(0).port);
  const CapturedRun run = RunCaptured(TARNWICK_QUERY_BIN, {"info", server, "--json", "--verbose"}, 10s);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("\"protocol\":17"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\"gamePort\":" + std::to_string(sim.Servers()[0].port)), std::string::npos) << run.out;
  // The 2004 request, today's, the challenge, the request with it, the reply.
  std::vector<std::string> lines;
  std::istringstream in(run.err);
  for (std::string line; std::getline(in, line);) lines.push_back(line.substr(0, line.find(':', 16)));
  const std::string to = "tarnwick-query: sent to 127.0.0.1";
  const std::string from = "tarnwick-query: reply from 127.0.0.1";
  EXPECT_EQ(lines, (std::vector<std::string>{to, to, from, to, from})) << run.err;
  // Each logged packet shows its byte count and leading bytes, and a long one is cut with "...".
  EXPECT_NE(run.err.find(" 6 bytes: ff ff ff ff 54 00"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(" 25 bytes: ff ff ff ff 54 53 6f 75 72 ..."), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(" 9 bytes: ff ff ff ff 41 "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(" 29 bytes: ff ff ff ff 54 "), std::string::npos) << run.err;

  // Without --verbose, nothing on standard error.
  EXPECT_EQ(RunCaptured(TARNWICK_QUERY_BIN, {"info", server}, 10s).err, "");
}

// An unreadable list is a runtime failure, so it exits 1, not 2 as a usage error does.
TEST(QueryTool, ScanOfAListThatCannotBeReadExitsWithOne) {
  const CapturedRun run = RunCaptured(TARNWICK_QUERY_BIN, {"scan", "/nonexistent/list.txt"}, 10s);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("cannot read /nonexistent/list.txt"), std::string::npos) << run.err;
}

TEST(QueryTool, UsageErrorsExitWithTwo) {
  // The cases are: no command, a command without a host, an unknown command, an extra argument,
  // bad or empty ports, an empty host, an unknown option, --rate outside scan, two list files, and
  // a missing, negative or non-numeric rate.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"info"},
      {"stats", "127.0.0.1"},
      {"info", "127.0.0.1", "extra"},
      {"info", "127.0.0.1:0"},
      {"info", "127.0.0.1:65536"},
      {"info", "127.0.0.1:27a"},
      {"info", "127.0.0.1:"},
      {"info", ":27015"},
      {"info", "127.0.0.1", "--xml"},
      {"info", "127.0.0.1", "--rate", "10"},
      {"scan", "a.txt", "b.txt"},
      {"scan", "--rate"},
      {"scan", "--rate", "-1"},
      {"scan", "--rate", "fast"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(ArgsText(args));
    const CapturedRun run = RunCaptured(TARNWICK_QUERY_BIN, args, 10s);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("usage: tarnwick-query"), std::string::npos) << run.err;
  }
}

TEST(QueryToolOutput, CommandLineForms) {
  struct Case {
    std::vector<std::string> args;
    std::string command, host;
    int port;
    bool json;
  };
  // Without a port the host gets 27015, and options may come before the command.
  const std::vector<Case> cases = {
      {{"info", "10.0.0.1"}, "info", "10.0.0.1", 27015, false},
      {{"players", "game.example:27016", "--json"}, "players", "game.example", 27016, true},
      {{"--json", "rules", "1.2.3.4:1"}, "rules", "1.2.3.4", 1, true},
      {{"info", "h:65535"}, "info", "h", 65535, false},
  };
  for (const Case& c : cases) {
    QueryCommand command;
    std::string error;
    ASSERT_TRUE(ParseQueryCommand(c.args, command, error)) << error;
    EXPECT_EQ(command.command, c.command);
    EXPECT_EQ(command.host, c.host);
    EXPECT_EQ(command.port, c.port);
    EXPECT_EQ(command.json, c.json);
  }
}

TEST(QueryToolOutput, ScanCommandLineForms) {
  struct Case {
    std::vector<std::string> args;
    std::string file;
    double rate;
    int retries;
  };
  // By default scan has no file (the list comes from standard input), a rate of 1000 and 2
  // retries. The rate takes decimals and exponents, and 0 means no limit.
  const std::vector<Case> cases = {
      {{"scan"}, "", 1000, 2},
      {{"scan", "list.txt"}, "list.txt", 1000, 2},
      {{"--rate", "0", "scan"}, "", 0, 2},
      {{"scan", "list.txt", "--rate", "250.5"}, "list.txt", 250.5, 2},
      {{"scan", "--rate", "1"}, "", 1, 2},
      {{"scan", "--rate", "1e6", "--retries", "0"}, "", 1e6, 0},
      {{"--retries", "5", "scan", "list.txt"}, "list.txt", 1000, 5},
      {{"scan", "--retries", "3", "--rate", "0"}, "", 0, 3},
  };
  for (const Case& c : cases) {
    QueryCommand command;
    std::string error;
    ASSERT_TRUE(ParseQueryCommand(c.args, command, error)) << error;
    EXPECT_EQ(command.command, "scan");
    EXPECT_EQ(command.file, c.file);
    EXPECT_EQ(command.rate, c.rate);
    EXPECT_EQ(command.retries, c.retries);
  }
}

// A rate the engine cannot pace (between 0 and one a second) and retries
// outside 0 to 5 are usage errors: the program says why and asks nothing.
TEST(QueryToolOutput, ScanRateAndRetriesOutOfBoundsAreUsageErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // The messages are compared exactly. 1e400 overflows to infinity and is rejected like inf and
  // nan. ExpectUsageError also runs the binary with the same arguments.
  const std::string rate = "--rate needs 0 (no limit) or a number of sends per second from 1 up";
  const std::string retries = "--retries needs a whole number from 0 to 5";
  const std::vector<Case> cases = {
      {{"scan", "--rate", "1e-12"}, rate},
      {{"scan", "--rate", "0.5"}, rate},
      {{"scan", "--rate", "0.999"}, rate},
      {{"scan", "--rate", "-1"}, rate},
      {{"scan", "--rate", "nan"}, rate},
      {{"scan", "--rate", "inf"}, rate},
      {{"scan", "--rate", "1e400"}, rate},
      {{"scan", "--retries", "6"}, retries},
      {{"scan", "--retries", "-1"}, retries},
      {{"scan", "--retries", "1.5"}, retries},
      {{"scan", "--retries", "two"}, retries},
      {{"scan", "--retries", ""}, retries},
      {{"scan", "--retries", "10"}, retries},
      {{"scan", "--retries"}, retries},
      {{"info", "127.0.0.1", "--retries", "1"}, "--retries is for scan"},
      {{"lan", "--retries", "1"}, "--retries is for scan"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ArgsText(c.args));
    QueryCommand command;
    std::string error;
    EXPECT_FALSE(ParseQueryCommand(c.args, command, error));
    EXPECT_EQ(error, c.error);
    ExpectUsageError(TARNWICK_QUERY_BIN, c.args, c.error);
  }
}

TEST(QueryToolOutput, ScanLines) {
  struct Case {
    std::string text;
    bool skip, valid;
    std::string host;
    int port;
    std::string error = "";
  };
  // An error must be empty exactly when the line is skipped or valid. Port 0 and a missing host
  // are invalid, but their error text is not checked.
  const std::vector<Case> cases = {
      {"", true, false, "", 0},
      {"  \t\r\n", true, false, "", 0},
      {"  # 10.0.0.1:5", true, false, "", 0},
      {"10.0.0.1\n", false, true, "10.0.0.1", 27015},
      {" \tgame.example:27016 \r\n", false, true, "game.example", 27016},
      {"10.0.0.1:0", false, false, "", 0},
      {"10.0.0.1 10.0.0.2", false, false, "", 0, "more than one server on the line"},
      {"game.example:27015\t10.0.0.2:27016", false, false, "", 0, "more than one server on the line"},
      {"not a server", false, false, "", 0, "not a server address"},
      {"10.0.0.1 and more", false, false, "", 0, "not a server address"},
      {"game/example:27015", false, false, "", 0, "not a server address"},
      {"\x1b[2J", false, false, "", 0, "not a server address"},
      {":27015", false, false, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const ScanLine line = ReadScanLine(c.text);
    EXPECT_EQ(line.skip, c.skip);
    EXPECT_EQ(line.valid, c.valid);
    EXPECT_EQ(line.error.empty(), c.skip || c.valid);
    if (!c.error.empty()) {
      EXPECT_EQ(line.error, c.error);
    }
    if (c.valid) {
      EXPECT_EQ(line.host, c.host);
      EXPECT_EQ(line.port, c.port);
    }
  }
}

TEST(QueryToolOutput, JsonStringsAreValidUtf8) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain", R"("plain")"},
      {"Café", R"("Café")"},                              // valid two-byte form
      {"\xe2\x82\xac \xf0\x9f\x8e\xae", "\"\xe2\x82\xac \xf0\x9f\x8e\xae\""},  // three and four bytes
      {"\xe9t\xe9", R"("\u00e9t\u00e9")"},                // Latin-1 bytes
      {"\xc3", R"("\u00c3")"},                            // cut sequence
      {"\xc0\xaf", R"("\u00c0\u00af")"},                  // overlong
      {"\xed\xa0\x80", R"("\u00ed\u00a0\u0080")"},        // surrogate
      {"\xf4\x90\x80\x80", R"("\u00f4\u0090\u0080\u0080")"},  // past U+10FFFF
      {"\xff", R"("\u00ff")"},
      {"q\"b\\s/", R"("q\"b\\s/")"},
      {std::string("nul\0x", 5), R"("nul\u0000x")"},
      {"\n\t\r\x1b\x7f", R"("\n\t\r\u001b\u007f")"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(JsonString(in), out) << in;
}

TEST(QueryToolOutput, TerminalTextEscapesControlsAndBadBytes) {
  // Escape, newline, lone bytes and the two-byte UTF-8 form of a C1 control all become \xNN byte
  // by byte, while printable UTF-8 is kept.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Café", "Café"},
      {"\x1b[31mred", "\\x1b[31mred"},
      {"\xc2\x9b" "2J", "\\xc2\\x9b2J"},  // the 8-bit control sequence introducer
      {"\xe9", "\\xe9"},
      {"a\nb", "a\\x0ab"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(TerminalText(in), out) << in;
}

}  // namespace
