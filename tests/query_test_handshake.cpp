// Both dialects against tarnwick-sim: the challenge rounds, the challenge a
// client keeps, split and compressed replies, GoldSrc, and the scan engine.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "query/query_dialect.h"
#include "query/reply_assembly.h"
#include "query/reply_parse.h"
#include "query/scan_engine.h"
#include "query/server_query.h"
#include "support/recording_query_sink.h"
#include "support/temp_dir.h"
#include "tools/tarnwick-sim/sim_process.h"
#include "util/unique_fd.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Forty rules and five players: long enough to be split at 200 bytes.
std::string ServerWith(const std::string& name, const std::string& keys) {
  // The given keys go right after the name, inside the same [server] section.
  std::string text = "[server]\nname = " + name + "\n" + keys;
  for (int i = 0; i < 40; ++i) text += "rule = rule" + std::to_string(i) + " = value " + std::to_string(i) + "\n";
  for (int i = 0; i < 5; ++i) {
    // Fields are number, score, seconds and name. For i = 4 that is score 4 × 3 − 2 = 10 and 244.5
    // seconds, which the tests read back as 244.
    text += "player = " + std::to_string(i) + ", " + std::to_string(i * 3 - 2) + ", " + std::to_string(i * 61) +
            ".5, Player " + std::to_string(i) + "\n";
  }
  return text;
}

std::vector<PlayerInfo> Players(int port, int& result) {
  // Sized to the largest assembled reply, so a split reply always fits. Only the bytes received
  // are parsed.
  std::vector<unsigned char> buffer(kMaxAssembledReply, 0);
  std::size_t received = 0;
  result = QueryPlayerReply("127.0.0.1", port, buffer.data(), buffer.size(), kQueryTimeout, &received);
  return PlayersInReply(buffer.data(), received);
}

// What the simulator did with each request of type to port, in order.
std::vector<std::string> Verdicts(const std::string& log, int port, char type) {
  // Each matching log line has the form "request <type> port <port> from <sender> <verdict>". The
  // verdict is everything after the first space following the sender.
  std::vector<std::string> out;
  std::istringstream in(log);
  std::string line;
  const std::string head = std::string("request ") + type + " port " + std::to_string(port) + " from ";
  while (std::getline(in, line)) {
    // rfind with position 0 tests only for a prefix, so other ports and types are skipped.
    if (line.rfind(head, 0) != 0) continue;
    const auto space = line.find(' ', head.size());
    out.push_back(space == std::string::npos ? "" : line.substr(space + 1));
  }
  return out;
}

class Handshake : public ::testing::Test {
 protected:
  // Clears what the query code remembers about servers, so a challenge kept by an earlier test
  // cannot change this test's verdict log.
  void SetUp() override { ForgetAllServers(); }

  bool Start(const std::string& file) {
    sim_.SetErrorFile(dir_.File("sim.log"));
    // With --log-requests, the simulator's error file becomes the request log that Log() reads
    // back.
    return sim_.StartWithFile(TARNWICK_SIM_BIN, file, {"--log-requests"});
  }
  // Servers are numbered in the order their sections appear in the file.
  int Port(std::size_t i) const { return sim_.Servers().at(i).port; }
  std::string Log() const { return ReadWholeFile(dir_.File("sim.log")); }

  TempDir dir_;
  SimProcess sim_;
};

TEST_F(Handshake, EveryDialectGivesTheSameRecords) {
  // Indices 0 to 4 are the 2004, today, split, compressed-split and GoldSrc servers. The protocol
  // and GoldSrc checks below follow that order.
  ASSERT_TRUE(Start(ServerWith("Old", "") + ServerWith("Today", "dialect = today\n") +
                    ServerWith("Split", "dialect = today\nsplit_size = 200\n") +
                    ServerWith("Packed", "dialect = today\nsplit_size = 200\ncompress = bzip2\n") +
                    ServerWith("Gold", "dialect = goldsrc\nsplit_size = 200\n")))
      << sim_.Error();
  std::vector<RuleList> allRules;
  for (std::size_t i = 0; i < sim_.Servers().size(); ++i) {
    SCOPED_TRACE(sim_.Servers()[i].name);
    ServerInfo info;
    ASSERT_EQ(QueryServerInfo("127.0.0.1", Port(i), info), 0);
    EXPECT_EQ(info.name, sim_.Servers()[i].name);
    EXPECT_EQ(info.players, 5);
    EXPECT_EQ(info.protocol, i == 0 ? 6 : i == 4 ? 48 : 17);
    EXPECT_EQ(info.goldSrc, i == 4);
    if (i >= 1 && i <= 3) {
      EXPECT_EQ(info.appId, 320);
      EXPECT_EQ(info.gameDir, "hl2mp");
      EXPECT_EQ(info.gamePort, Port(i));
    }
    int result = -9;
    const std::vector<PlayerInfo> players = Players(Port(i), result);
    ASSERT_EQ(result, 0);
    ASSERT_EQ(players.size(), 5u);
    EXPECT_EQ(players[4].name, "Player 4");
    EXPECT_EQ(players[4].score, 10);
    EXPECT_EQ(players[4].seconds, 244);
    RuleList rules;
    RecordingQuerySink sink;
    ASSERT_EQ(QueryRules("127.0.0.1", Port(i), rules, sink), 0);
    ASSERT_EQ(rules.size(), 40u);
    EXPECT_EQ(rules.back(), (Rule{"rule39", "value 39"}));
    allRules.push_back(rules);
  }
  // Whatever the dialect, splitting or compression, the rule lists must be equal.
  for (const RuleList& r : allRules) EXPECT_EQ(r, allRules[0]);
  // The players query's challenge served the rules query: no second challenge.
  const std::string log = Log();
  // The split server saw a challenge round only for the players request. The rules request was
  // answered straight away.
  EXPECT_EQ(Verdicts(log, Port(2), 'U'), (std::vector<std::string>{"ignored", "gets challenge", "gets reply"}));
  EXPECT_EQ(Verdicts(log, Port(2), 'V'), (std::vector<std::string>{"ignored", "gets reply"}));
}

TEST_F(Handshake, ChallengedOnceOrTwiceAnswersAndThreeTimesGivesUp) {
  ASSERT_TRUE(Start(ServerWith("Once", "dialect = today\n") +
                    ServerWith("Twice", "dialect = today\nchallenge_rounds = 2\n") +
                    ServerWith("Thrice", "dialect = today\nchallenge_rounds = 3\n")))
      << sim_.Error();
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(sim_.Servers()[i].name);
    ServerInfo info;
    const auto start = Clock::now();
    // A deadline far off: given up at the third challenge, not at the deadline.
    const int result = QueryServerInfo("127.0.0.1", Port(i), info, 30s);
    EXPECT_LT(Clock::now() - start, 15s);
    RuleList rules;
    RecordingQuerySink sink;
    const int rulesResult = QueryRules("127.0.0.1", Port(i), rules, sink);
    if (i < 2) {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(info.name, sim_.Servers()[i].name);
      EXPECT_EQ(rulesResult, 0);
    } else {
      EXPECT_EQ(result, -3);
      EXPECT_EQ(rulesResult, -3);
      // The rules query fails the same way and shows no message.
      EXPECT_TRUE(sink.messages.empty());
    }
  }
  const std::string log = Log();
  EXPECT_EQ(Verdicts(log, Port(0), 'T'), (std::vector<std::string>{"ignored", "gets challenge", "gets reply"}));
  EXPECT_EQ(Verdicts(log, Port(1), 'T'),
            (std::vector<std::string>{"ignored", "gets challenge", "gets challenge", "gets reply"}));
  EXPECT_EQ(Verdicts(log, Port(2), 'T'),
            (std::vector<std::string>{"ignored", "gets challenge", "gets challenge", "gets challenge"}));
}

TEST_F(Handshake, AServerThatChallengesInfoButNotPlayers) {
  ASSERT_TRUE(Start(ServerWith("Info only", "dialect = today\nchallenges = T\n"))) << sim_.Error();
  ServerInfo info;
  ASSERT_EQ(QueryServerInfo("127.0.0.1", Port(0), info), 0);
  int result = -9;
  EXPECT_EQ(Players(Port(0), result).size(), 5u);
  EXPECT_EQ(result, 0);
  const std::string log = Log();
  EXPECT_EQ(Verdicts(log, Port(0), 'T'), (std::vector<std::string>{"ignored", "gets challenge", "gets reply"}));
  // The players request drew no challenge round, so a challenge on one request type is not
  // required for the other.
  EXPECT_EQ(Verdicts(log, Port(0), 'U'), (std::vector<std::string>{"ignored", "gets reply"}));
}

TEST_F(Handshake, TheLastChallengeIsKeptUntilTheServerChangesIt) {
  // The simulator changes its challenge every 400 ms. The 500 ms sleep below makes the kept
  // challenge stale.
  ASSERT_TRUE(Start(ServerWith("Changing", "dialect = today\nchallenge_ms = 400\n"))) << sim_.Error();
  int result = -9;
  Players(Port(0), result);  // challenged: the challenge is kept
  EXPECT_EQ(result, 0);
  Players(Port(0), result);  // asks with it at once
  EXPECT_EQ(result, 0);
  RuleList rules;
  RecordingQuerySink sink;
  EXPECT_EQ(QueryRules("127.0.0.1", Port(0), rules, sink), 0);  // the same server's challenge
  std::this_thread::sleep_for(500ms);
  Players(Port(0), result);  // the old one is stale: a new challenge, then the reply
  EXPECT_EQ(result, 0);
  Players(Port(0), result);  // and the new one is kept
  EXPECT_EQ(result, 0);
  const std::string log = Log();
  // Each query's first request is ignored. Only the first query and the one after the change need
  // a challenge round.
  EXPECT_EQ(Verdicts(log, Port(0), 'U'),
            (std::vector<std::string>{"ignored", "gets challenge", "gets reply",  // first
                                      "ignored", "gets reply",                    // kept
                                      "ignored", "gets challenge", "gets reply",  // changed
                                      "ignored", "gets reply"}));
  EXPECT_EQ(Verdicts(log, Port(0), 'V'), (std::vector<std::string>{"ignored", "gets reply"}));
}

// Two programs on one machine (a browser and a master, say) ask in turn:
// neither's challenge is voided by the other's request.
TEST_F(Handshake, ClientsOnOneAddressShareTheChallengeWhileItLasts) {
  ASSERT_TRUE(Start(ServerWith("Shared", "dialect = today\n"))) << sim_.Error();
  // One request on a socket of its own; the reply's bytes, or none within a second.
  auto exchange = [&](const UniqueFd& fd, const std::vector<unsigned char>& request) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(Port(0)));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(fd.Get(), request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    std::vector<unsigned char> reply(2048);
    pollfd p{fd.Get(), POLLIN, 0};
    // Waits up to one second for one datagram. A timeout or a receive error gives an empty result.
    const ssize_t got = ::poll(&p, 1, 1000) == 1 ? ::recv(fd.Get(), reply.data(), reply.size(), 0) : -1;
    reply.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return reply;
  };
  const UniqueFd first(::socket(AF_INET, SOCK_DGRAM, 0));
  const UniqueFd second(::socket(AF_INET, SOCK_DGRAM, 0));
  const std::vector<unsigned char> a = exchange(first, ModernRequest('T', std::nullopt));
  const std::vector<unsigned char> b = exchange(second, ModernRequest('T', std::nullopt));
  const auto challengeA = ChallengeInReply(a.data(), a.size());
  const auto challengeB = ChallengeInReply(b.data(), b.size());
  ASSERT_TRUE(challengeA && challengeB);
  // Both askers got the same challenge, so the second request did not replace the first one's.
  EXPECT_EQ(*challengeA, *challengeB);
  // The first asker's challenge still holds after the second asked.
  const std::vector<unsigned char> info = exchange(first, ModernRequest('T', challengeA));
  ASSERT_GE(info.size(), 5u);
  EXPECT_EQ(info[4], 'I');
  const std::vector<unsigned char> infoB = exchange(second, ModernRequest('T', challengeB));
  ASSERT_GE(infoB.size(), 5u);
  EXPECT_EQ(infoB[4], 'I');
}

TEST_F(Handshake, PingIsTheRoundTripOfTheExchangeThatAnswered) {
  ASSERT_TRUE(Start(ServerWith("Slow", "dialect = today\ndelay_ms = 150\n"))) << sim_.Error();
  ServerInfo info;
  ASSERT_EQ(QueryServerInfo("127.0.0.1", Port(0), info), 0);
  // The server delays each reply by 150 ms. A ping under 290 ms counts one delayed reply, where a
  // challenge and a reply together would take about 300 ms.
  EXPECT_GE(info.pingMs, 150.0);
  EXPECT_LT(info.pingMs, 290.0);  // one delayed reply, not the challenge's as well
  // The deadline stays one from the first send: two delayed rounds do not fit in 250 ms.
  EXPECT_EQ(QueryServerInfo("127.0.0.1", Port(0), info, 250ms), -3);
}

TEST_F(Handshake, TheScanEngineAnswersChallengesAndTakesOneReplyPerServer) {
  ASSERT_TRUE(Start(ServerWith("Old", "") + ServerWith("Today", "dialect = today\n") +
                    ServerWith("Gold", "dialect = goldsrc\n") +
                    ServerWith("Thrice", "dialect = today\nchallenge_rounds = 3\n")))
      << sim_.Error();
  std::vector<ScanResult> results;
  ScanCallbacks callbacks;
  callbacks.onResult = [&](const ScanResult& r) { results.push_back(r); };
  ScanOptions options;
  // The third server's challenges end its query with -3, and all five results must arrive within
  // the 5-second wait.
  options.timeout = 800ms;
  ScanEngine engine(options, callbacks);
  for (std::size_t i = 0; i < 4; ++i) engine.Add(ScanTarget{"127.0.0.1", Port(i), i});
  // The same 2004 server twice: the second target joins the first one's
  // query, and the server's second reply (to the other form) is dropped.
  engine.Add(ScanTarget{"127.0.0.1", Port(0), 9});
  engine.EndInput();
  ASSERT_TRUE(engine.WaitForEnd(5s));
  ASSERT_EQ(results.size(), 5u);
  for (const ScanResult& r : results) {
    SCOPED_TRACE(r.sequence);
    if (r.sequence == 3) {
      EXPECT_EQ(r.result, -3);
      continue;
    }
    // Every other result must match what a single query to the same port reads.
    ASSERT_EQ(r.result, 0);
    ServerInfo single;
    ASSERT_EQ(QueryServerInfo("127.0.0.1", r.info.port, single), 0);
    EXPECT_EQ(r.info.name, single.name);
    EXPECT_EQ(r.info.protocol, single.protocol);
    EXPECT_EQ(r.info.gamePort, single.gamePort);
    EXPECT_EQ(r.info.goldSrc, single.goldSrc);
  }
  const ScanStats stats = engine.Stats();
  // Four requests go out for five targets. The duplicate joins the query already under way, and
  // one reply to the 2004 server's second request form is counted as a duplicate.
  EXPECT_EQ(stats.sent, 4u);
  EXPECT_EQ(stats.joined, 1u);
  EXPECT_EQ(stats.answered, 4u);
  EXPECT_EQ(stats.duplicateReplies, 1u);
  EXPECT_EQ(stats.strayDatagrams, 0u);
}

}  // namespace
