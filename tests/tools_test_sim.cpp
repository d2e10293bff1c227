// tarnwick-sim as a real process: generated servers, server files, stopping.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "query/server_query.h"
#include "support/recording_query_sink.h"
#include "support/temp_dir.h"
#include "tools/tarnwick-sim/sim_process.h"

namespace {

using namespace std::chrono_literals;

int PlayerResult(int port, std::chrono::milliseconds timeout) {
  std::array<unsigned char, kPlayerBufferSize> buffer{};
  return QueryPlayerReply("127.0.0.1", port, buffer.data(), buffer.size(), timeout);
}

// Base port 0 lets the simulator choose its ports, so the test reads them back from Servers(). Of
// the 1000 servers, 10 are silent and marked by answers "-". Names count from 1, so index i
// carries number i + 1.
TEST(Sim, ServesAThousandServersFromOneProcess) {
  SimProcess sim;
  ASSERT_TRUE(sim.Start(TARNWICK_SIM_BIN, {"--count", "1000", "--base-port", "0", "--dead", "10"}))
      << sim.Error();
  const auto& servers = sim.Servers();
  ASSERT_EQ(servers.size(), 1000u);

  int dead = 0;
  for (std::size_t i = 0; i < servers.size(); ++i) {
    if (servers[i].answers == "-") ++dead;
    EXPECT_EQ(servers[i].name, "Tarnwick Sim " + std::to_string(i + 1));
  }
  EXPECT_EQ(dead, 10);

  // Every live server answers with its own record.
  for (std::size_t i = 0; i < servers.size(); ++i) {
    // Each live server is asked with the default timeout and must return its own name and port, so
    // a reply that reached the wrong server would fail here.
    if (servers[i].answers == "-") continue;
    ServerInfo info;
    ASSERT_EQ(QueryServerInfo("127.0.0.1", servers[i].port, info), 0) << i;
    ASSERT_EQ(info.name, servers[i].name);
    ASSERT_EQ(info.port, servers[i].port);
  }
  for (const auto& s : servers) {
    if (s.answers != "-") continue;
    ServerInfo info;
    // Silent servers get 100 ms instead of the default timeout, so the 10 of them cost about a
    // second in all; -3 is the result when no reply comes.
    EXPECT_EQ(QueryServerInfo("127.0.0.1", s.port, info, 100ms), -3) << s.port;
  }
  // The process must end with status 0 on SIGINT, as it must on SIGTERM in the tests below.
  EXPECT_EQ(sim.Stop(SIGINT), 0);
}

TEST(Sim, ServesWhatTheFileDescribes) {
  TempDir dir;
  // Three servers, one section each. The first answers only the T query and gives its type as an
  // escaped zero byte. The second delays replies by 80 ms and has three rule lines under
  // rule_count = 1. The third stops answering after 0.6 seconds.
  WriteWholeFile(dir.File("s.conf"),
                 "[server]\n"
                 "name = Only Info\n"
                 "answers = T\n"
                 "players = 200\n"
                 "max_players = 255\n"
                 "type = \\x00\n"
                 "os = l\n"
                 "protocol = 7\n"
                 "app_id = 320\n"
                 "\n"
                 "[server]\n"
                 "name = Slow\n"
                 "delay_ms = 80\n"
                 "rule_count = 1\n"
                 "rule = first = 1\n"
                 "rule = second =\n"
                 "rule = = x\n"
                 "\n"
                 "[server]\n"
                 "name = Brief\n"
                 "stop_after = 0.6\n");
  SimProcess sim;
  ASSERT_TRUE(sim.Start(TARNWICK_SIM_BIN, {dir.File("s.conf")})) << sim.Error();
  ASSERT_EQ(sim.Servers().size(), 3u);
  const int onlyInfo = sim.Servers()[0].port;
  const int slow = sim.Servers()[1].port;
  const int brief = sim.Servers()[2].port;
  EXPECT_EQ(sim.Servers()[0].answers, "T");

  ServerInfo info;
  ASSERT_EQ(QueryServerInfo("127.0.0.1", onlyInfo, info), 0);
  EXPECT_EQ(info.players, 200);
  EXPECT_EQ(info.maxPlayers, 255);
  // The type written as \x00 is expected back as an empty serverType.
  EXPECT_EQ(info.serverType, "");
  EXPECT_EQ(info.protocol, 7);
  // With answers = T the player query gets no reply, so it ends with -3 after 200 ms.
  EXPECT_EQ(PlayerResult(onlyInfo, 200ms), -3);

  ASSERT_EQ(QueryServerInfo("127.0.0.1", slow, info), 0);
  // The 80 ms delay_ms shows up as a floor under the measured ping.
  EXPECT_GE(info.pingMs, 80.0);
  RuleList rules;
  RecordingQuerySink sink;
  EXPECT_EQ(QueryRules("127.0.0.1", slow, rules, sink), 0);
  // Of the three rule lines, only the pair first = 1 is expected back, which agrees with
  // rule_count = 1.
  EXPECT_EQ(rules, (RuleList{{"first", "1"}}));

  EXPECT_EQ(PlayerResult(brief, kQueryTimeout), 0);
  // The 700 ms sleep alone is longer than stop_after's 0.6 seconds, however long the earlier
  // queries took, so the next player query must go unanswered.
  std::this_thread::sleep_for(700ms);
  EXPECT_EQ(PlayerResult(brief, 200ms), -3);
  EXPECT_EQ(sim.Stop(SIGTERM), 0);
}

// Replies are held for 1000 ms with at most 3 held at once, so 5 quick requests should give 3 late
// replies and 2 drops. The test checks this both on the wire and in the request log.
TEST(Sim, DelayedRepliesBeyondTheBoundAreDroppedAndCounted) {
  TempDir dir;
  SimProcess sim;
  // The request lines from --log-requests and the stop summary are read back from this file after
  // the process has stopped.
  sim.SetErrorFile(dir.File("sim.log"));
  ASSERT_TRUE(sim.Start(TARNWICK_SIM_BIN, {"--count", "1", "--base-port", "0", "--delay", "1000", "--max-delayed",
                                           "3", "--log-requests"}))
      << sim.Error();
  const int port = sim.Servers().at(0).port;

  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The explicit length 25 keeps the trailing zero byte, which a pointer-only string constructor
  // would stop before. The simulator logs this request under letter T.
  const std::string request("\xFF\xFF\xFF\xFFTSource Engine Query\0", 25);
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(::sendto(fd, request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to),
              static_cast<ssize_t>(request.size()));
  }
  // Three replies come a second later; the two requests beyond the bound get none.
  int replies = 0;
  // A 2.5 second receive timeout outlasts the 1 second delay. The three replies arrive, then the
  // next recv times out, returns a negative value and ends the loop.
  const timeval wait{2, 500000};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  char reply[2048];
  while (::recv(fd, reply, sizeof reply, 0) > 0) ++replies;
  ::close(fd);
  EXPECT_EQ(replies, 3);
  // The summary line names the stopping signal, so it exists only after Stop; that is why Stop
  // comes before the log is read.
  EXPECT_EQ(sim.Stop(SIGTERM), 0);

  std::vector<std::string> requests;
  std::string summary;
  std::istringstream log(ReadWholeFile(dir.File("sim.log")));
  for (std::string line; std::getline(log, line);) {
    if (line.rfind("request ", 0) == 0) {
      const std::size_t from = line.find(" from ");
      // The peer after " from " (6 characters) is cut out up to the next space, because the
      // client's port changes from run to run. For example, "request T port P from X dropped 1"
      // becomes "request T port P dropped 1".
      const std::size_t peerEnd = line.find(' ', from + 6);
      requests.push_back(line.substr(0, from) + (peerEnd == std::string::npos ? "" : line.substr(peerEnd)));
    }
    if (line.find("stopped by signal") != std::string::npos) summary = line;
  }
  const std::string asked = "request T port " + std::to_string(port);
  // The first three requests are queued; the fourth and fifth each carry a running count of drops,
  // 1 and then 2.
  EXPECT_EQ(requests, (std::vector<std::string>{asked, asked, asked, asked + " dropped 1", asked + " dropped 2"}));
  EXPECT_NE(summary.find("after 5 requests, 3 replies, 2 dropped with the queue of delayed replies full"),
            std::string::npos)
      << summary;
}

// Binding port 0 on loopback borrows a free port. While this socket holds it, the simulator must
// fail with status 1 and name the address. After the socket closes, the simulator must serve
// exactly that port.
TEST(Sim, ServesFixedPorts) {
  // A port that was free a moment ago.
  int port = 0;
  {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t length = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    port = ntohs(a.sin_port);
    // While it is taken the simulator cannot serve it.
    const CapturedRun busy =
        RunCaptured(TARNWICK_SIM_BIN, {"--count", "1", "--base-port", std::to_string(port)}, 10s);
    EXPECT_EQ(busy.status, 1);
    EXPECT_NE(busy.err.find("cannot serve 127.0.0.1:" + std::to_string(port)), std::string::npos)
        << busy.err;
    ::close(fd);
  }
  SimProcess sim;
  ASSERT_TRUE(sim.Start(TARNWICK_SIM_BIN, {"--count", "1", "--base-port", std::to_string(port)}))
      << sim.Error();
  ASSERT_EQ(sim.Servers().size(), 1u);
  EXPECT_EQ(sim.Servers()[0].port, port);
  ServerInfo info;
  EXPECT_EQ(QueryServerInfo("127.0.0.1", port, info), 0);
  EXPECT_EQ(info.name, "Tarnwick Sim 1");
}

TEST(Sim, RejectsBadFilesWithTheLine) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"name = x\n", "line 1: a field before the first [server]"},
      {"[server]\nbogus = 1\n", "line 2: unknown field 'bogus'"},
      {"[server]\n# fine\nprotocol = 256\n", "line 3: protocol must be 0 to 255"},
      {"[server]\nplayer = 1, 2, x, name\n", "line 2: player must be INDEX, SCORE, SECONDS, NAME"},
      {"[server]\nplayer = 1, 2\n", "line 2: player must be INDEX, SCORE, SECONDS, NAME"},
      {"[server]\nrule = novalue\n", "line 2: rule must be KEY = VALUE"},
      {"[server]\nname = bad \\q escape\n", "line 2: bad escape"},
      {"[server]\ntype = dd\n", "line 2: type must be one character"},
      {"[server]\nanswers = TX\n", "line 2: answers must be letters of TUV, or none"},
      {"[server]\nstop_after = -1\n", "line 2: stop_after must be seconds"},
      {"[server]\njust words\n", "line 2: expected [server] or FIELD = VALUE"},
      {"[server]\ndialect = 2007\n", "line 2: dialect must be 2004, today or goldsrc"},
      {"[server]\nchallenges = TA\n", "line 2: challenges must be letters of TUV, or none"},
      {"[server]\nchallenge_rounds = 0\n", "line 2: challenge_rounds must be 1 to 100"},
      {"[server]\nsplit_size = 1401\n", "line 2: split_size must be 64 to 1400"},
      {"[server]\ncompress = gzip\n", "line 2: compress must be bzip2 or none"},
      {"[server]\ngoldsrc_info = i\n", "line 2: goldsrc_info must be m or I"},
  };
  TempDir dir;
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    WriteWholeFile(dir.File("bad.conf"), text);
    const CapturedRun run = RunCaptured(TARNWICK_SIM_BIN, {dir.File("bad.conf")}, 10s);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
  // A file that cannot be read also gives status 1, the status for bad files, and not the usage
  // status 2.
  const CapturedRun missing = RunCaptured(TARNWICK_SIM_BIN, {dir.File("missing.conf")}, 10s);
  EXPECT_EQ(missing.status, 1);
}

// Server 2 is queried so that its name checks numbering from 1. Each dialect fixes the protocol
// number and the goldSrc flag, and every dialect serves 5 rules.
TEST(Sim, GeneratesServersOfTheDialectAsked) {
  struct Case {
    const char* dialect;
    int protocol;
    bool goldSrc;
  };
  for (const Case& c : {Case{"2004", 6, false}, Case{"today", 17, false}, Case{"goldsrc", 48, true}}) {
    SCOPED_TRACE(c.dialect);
    SimProcess sim;
    ASSERT_TRUE(sim.Start(TARNWICK_SIM_BIN, {"--count", "2", "--base-port", "0", "--dialect", c.dialect}))
        << sim.Error();
    ServerInfo info;
    ASSERT_EQ(QueryServerInfo("127.0.0.1", sim.Servers()[1].port, info), 0);
    EXPECT_EQ(info.name, "Tarnwick Sim 2");
    EXPECT_EQ(info.protocol, c.protocol);
    EXPECT_EQ(info.goldSrc, c.goldSrc);
    // Only protocol 17, the today dialect, is expected to report a game port, equal to its query
    // port; the others report 0.
    EXPECT_EQ(info.gamePort, c.protocol == 17 ? sim.Servers()[1].port : 0);
    RuleList rules;
    RecordingQuerySink sink;
    EXPECT_EQ(QueryRules("127.0.0.1", sim.Servers()[1].port, rules, sink), 0);
    EXPECT_EQ(rules.size(), 5u);
  }
}

// Each argument list must exit with 2 and print the usage text. For example, --dead 4 exceeds
// --count 3, and 10 servers from base port 65530 would need ports up to 65539, past 65535.
TEST(Sim, UsageErrorsExitWithTwo) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--count", "3"},
      {"--base-port", "27015"},
      {"--count", "x", "--base-port", "0"},
      {"--count", "3", "--base-port", "0", "--dead", "4"},
      {"--count", "10", "--base-port", "65530"},
      {"--frobnicate"},
      {"a.conf", "b.conf"},
      {"--count", "1", "--base-port", "0", "--max-delayed", "0"},
      {"--count", "1", "--base-port", "0", "--dialect", "modern"},
  };
  for (const auto& args : cases) {
    const CapturedRun run = RunCaptured(TARNWICK_SIM_BIN, args, 10s);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("usage: tarnwick-sim"), std::string::npos) << run.err;
  }
}

}  // namespace
