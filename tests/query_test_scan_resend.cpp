// The scan engine on paths that lose datagrams, on servers it meets for the
// first time, with bounds on its rate and its room in flight, and with a wall
// clock that steps.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>

#include <array>
#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "query/query_dialect.h"
#include "query/reply_encode.h"
#include "query/scan_engine.h"
#include "query/server_query.h"
#include "query_scan_support.h"
#include "support/udp_fake_server.h"
#include "util/unique_fd.h"

namespace {

using namespace std::chrono_literals;
using scan_test::Clock;
using scan_test::ExpectSameRecord;
using scan_test::Ms;
using scan_test::Options;
using scan_test::Results;
using scan_test::SilentSink;
using Step = UdpFakeServer::Step;

constexpr std::array<unsigned char, 4> kChallenge{0x12, 0x34, 0x56, 0x78};

// One target, alone in its scan.
ScanResult ScanOne(const ScanOptions& options, const std::string& address, int port) {
  Results results;
  ScanEngine engine(options, results.Callbacks());
  engine.Add(ScanTarget{address, port, 1});
  engine.EndInput();
  EXPECT_TRUE(engine.WaitForEnd(10s));
  const auto got = results.All();
  return got.size() == 1 ? got[0].result : ScanResult{};
}

struct LossCase {
  const char* label;
  bool today;           // the challenge handshake, else the 2004 server answering both forms
  int firstLost;        // request datagrams of the first step lost (two per send: both forms)
  int challengedLost;   // challenged requests lost
  int retries;
  int expected;
};

TEST(ScanResend, AQueryAsksAgainForTheStepThatWasLostWithinItsDeadline) {
  const LossCase cases[] = {
      {"2004 server, nothing lost, no retries", false, 0, 0, 0, 0},
      {"2004 server, first request lost, no retries", false, 2, 0, 0, -3},
      {"2004 server, first request lost", false, 2, 0, 2, 0},
      {"today's server, first request lost", true, 2, 0, 2, 0},
      {"today's server, challenged request lost", true, 0, 1, 2, 0},
      {"today's server, challenged request lost, no retries", true, 0, 1, 0, -3},
      {"today's server, first and challenged requests lost", true, 2, 1, 2, 0},
      {"today's server, three first requests lost", true, 6, 0, 2, -3},
      {"today's server, three first requests lost, five retries", true, 6, 0, 5, 0},
  };
  constexpr auto kTimeout = 600ms;
  for (const LossCase& c : cases) {
    SCOPED_TRACE(c.label);
    ForgetAllServers();
    UdpFakeServer server;
    if (c.today) server.SetChallenge(kChallenge);
    server.DropNext(Step::kFirst, c.firstLost);
    server.DropNext(Step::kChallenged, c.challengedLost);
    ScanOptions o = Options(kTimeout);
    o.retries = c.retries;
    const Clock::time_point start = Clock::now();
    const ScanResult r = ScanOne(o, server.Address(), server.Port());
    EXPECT_EQ(r.result, c.expected);
    if (r.result != 0) continue;
    EXPECT_EQ(r.info.name, server.Server().name);
    // From the send that was answered, not the first one: a resend comes a
    // whole interval after it.
    if (c.firstLost + c.challengedLost > 0) {
      EXPECT_LT(r.info.pingMs, Ms(kTimeout / (c.retries + 1)));
      EXPECT_GE(Ms(Clock::now() - start), Ms(kTimeout / (c.retries + 1)));
    }
  }
}

TEST(ScanResend, AnsweredTargetsAreNotAskedAgain) {
  UdpFakeServer server;
  server.SetChallenge(kChallenge);
  server.SetDelay(20ms);
  ScanOptions o = Options(600ms);
  o.retries = 5;
  Results results;
  ScanEngine engine(o, results.Callbacks());
  engine.Add(ScanTarget{server.Address(), server.Port(), 1});
  engine.EndInput();
  ASSERT_TRUE(engine.WaitForEnd(5s));
  ASSERT_EQ(results.All().size(), 1u);
  EXPECT_EQ(results.All()[0].result.result, 0);
  EXPECT_EQ(engine.Stats().retriesSent, 0u);
  EXPECT_EQ(server.ModernRequests('T'), 2);  // the first request and the challenged one
}

// A target for an endpoint whose query has ended waits out that query's
// deadline, so that the server's late replies are not taken for its own.
// A consumer that writes each result flushes once per batch, in onIdle: a
// result is never left behind a wait without one.
TEST(ScanResend, EveryResultIsFollowedByAnIdleCallBeforeTheLoopWaitsOrEnds) {
  UdpFakeServer quick;
  UdpFakeServer slow;
  slow.SetDelay(150ms);
  std::mutex mutex;
  int unflushed = 0, idles = 0, results = 0, unflushedAtEnd = -1;
  ScanCallbacks c;
  c.onResult = [&](const ScanResult&) {
    std::lock_guard<std::mutex> lock(mutex);
    ++unflushed;
    ++results;
  };
  c.onIdle = [&] {
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_GT(unflushed, 0) << "an idle call with nothing handed over";
    unflushed = 0;
    ++idles;
  };
  c.onEnd = [&] {
    std::lock_guard<std::mutex> lock(mutex);
    unflushedAtEnd = unflushed;
  };
  ScanEngine engine(Options(1000ms), c);
  engine.Add({ScanTarget{quick.Address(), quick.Port(), 1}, ScanTarget{slow.Address(), slow.Port(), 2}});
  // The quick one's result is flushed while the slow one is awaited.
  const Clock::time_point deadline = Clock::now() + 10s;
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (idles > 0 || Clock::now() > deadline) break;
    }
    std::this_thread::sleep_for(1ms);
  }
  engine.EndInput();
  ASSERT_TRUE(engine.WaitForEnd(5s));
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(results, 2);
  EXPECT_GE(idles, 1);  // two unless a stall put both replies in one batch
  EXPECT_LE(idles, 2);
  EXPECT_EQ(unflushedAtEnd, 0);
}

TEST(ScanResend, ATargetAfterItsEndpointsResultIsAskedAfresh) {
  UdpFakeServer server;  // a 2004 server: two replies per query
  Results results;
  ScanEngine engine(Options(400ms), results.Callbacks());
  engine.Add(ScanTarget{server.Address(), server.Port(), 1});
  const Clock::time_point deadline = Clock::now() + 10s;
  while (results.All().empty() && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
  engine.Add(ScanTarget{server.Address(), server.Port(), 2});
  engine.EndInput();
  ASSERT_TRUE(engine.WaitForEnd(5s));
  const auto got = results.BySequence();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got.at(1).result.result, 0);
  EXPECT_EQ(got.at(2).result.result, 0);
  EXPECT_EQ(server.Requests('T'), 2);
  EXPECT_EQ(engine.Stats().sent, 2u);
}

struct SplitCase {
  const char* label;
  std::vector<Bytes> datagrams;
  int expected;
};

// The scan reads a server it has never met as the single query does: split
// replies in either form, and a whole split reply of another type ignored.
TEST(ScanResend, FirstContactSplitRepliesDecideAsTheSingleQueryDoes) {
  ServerDescription d;
  d.name = std::string(150, 'n');
  d.map = "dm_lockdown";
  const Bytes goldSrcInfo = EncodeGoldSrcInfoReply(d, "127.0.0.1:27015");
  const Bytes sourceInfo = EncodeInfoReply(d);
  d.players = {{0, "a", 1, 2.0F}, {1, "b", 3, 4.0F}};
  const Bytes players = EncodePlayerReply(d);
  const SplitCase cases[] = {
      {"GoldSrc 'm' reply in GoldSrc fragments", SplitGoldSrcReply(goldSrcInfo, 7, 100), 0},
      {"'I' reply in GoldSrc fragments", SplitGoldSrcReply(sourceInfo, 8, 100), 0},
      {"'I' reply in Source fragments", SplitSourceReply(sourceInfo, 9, 100, false), 0},
      {"'I' reply compressed", SplitSourceReply(sourceInfo, 0x80000000U | 10, 100, true), 0},
      {"a whole players reply in fragments", SplitSourceReply(players, 11, 20, false), -3},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.label);
    UdpFakeServer server;
    server.SetRawDatagrams('T', c.datagrams);
    ForgetAllServers();
    const ScanResult scanned = ScanOne(Options(500ms), server.Address(), server.Port());
    ForgetAllServers();
    ServerInfo single;
    const int singleResult = QueryServerInfo(server.Address(), server.Port(), single, 500ms);
    EXPECT_EQ(scanned.result, c.expected);
    EXPECT_EQ(singleResult, c.expected);
    if (c.expected == 0 && scanned.result == 0 && singleResult == 0) {
      ExpectSameRecord(scanned.info, single);
      EXPECT_EQ(scanned.info.goldSrc, single.goldSrc);
    }
  }
}

TEST(ScanResend, NoMoreTargetsAreInFlightThanTheReceiveBufferHoldsRepliesFor) {
  SilentSink sink;
  ScanOptions o = Options(300ms, 0);
  o.retries = 0;
  o.receiveBufferBytes = 1;  // the kernel's least: the engine's least room in flight
  Results results;
  ScanEngine engine(o, results.Callbacks());
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < 40; ++i) {
    engine.Add(ScanTarget{"127.0.3." + std::to_string(i + 1), sink.Port(), static_cast<std::uint64_t>(i)});
  }
  engine.EndInput();
  ASSERT_TRUE(engine.WaitForEnd(10s));
  const ScanStats stats = engine.Stats();
  const auto got = results.All();
  ASSERT_EQ(got.size(), 40u);
  ASSERT_GT(stats.inFlightCap, 0);
  ASSERT_LT(stats.inFlightCap, 40);
  EXPECT_EQ(stats.sent, 40u);
  // Silent targets hold their room until their deadline: the first target
  // beyond the room is sent only after one has failed, so it fails a whole
  // timeout later still.
  EXPECT_GE(Ms(got[static_cast<std::size_t>(stats.inFlightCap)].at - start), Ms(2 * o.timeout) - 20.0);
}

TEST(ScanResend, ARateBelowOneASecondIsKeptAtOneAndAnUnusableRateIsUnpaced) {
  struct RateCase {
    const char* label;
    double rate;
    bool paced;
  };
  const RateCase cases[] = {
      {"a send in 31,000 years", 1e-12, true},
      {"half a send a second", 0.5, true},
      {"not a number", std::numeric_limits<double>::quiet_NaN(), false},
      {"negative", -5.0, false},
      {"infinite", std::numeric_limits<double>::infinity(), false},
  };
  UdpFakeServer first;
  UdpFakeServer second;
  for (const RateCase& c : cases) {
    SCOPED_TRACE(c.label);
    ScanOptions o = Options(500ms, c.rate);
    o.burst = 1;
    Results results;
    ScanEngine engine(o, results.Callbacks());
    engine.Add({ScanTarget{first.Address(), first.Port(), 1}, ScanTarget{second.Address(), second.Port(), 2}});
    engine.EndInput();
    ASSERT_TRUE(engine.WaitForEnd(10s));
    const auto got = results.BySequence();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got.at(1).result.result, 0);
    EXPECT_EQ(got.at(2).result.result, 0);
    // Paced at the least rate, the second send waits for the bucket's next token.
    if (c.paced) {
      EXPECT_GE(Ms(got.at(2).at - got.at(1).at), 900.0);
    }
  }
}

// The kernel stamps arrivals on the wall clock; a step of that clock between
// a send and its reply changes neither the result nor the ping.
TEST(ScanResend, AWallClockStepChangesNeitherResultNorPing) {
  for (const auto step : {std::chrono::seconds(3600), std::chrono::seconds(-3600), std::chrono::seconds(0)}) {
    SCOPED_TRACE(step.count());
    UdpFakeServer server;
    server.SetDelay(30ms);
    ScanOptions o = Options(1000ms);
    o.wallClock = [step] {
      timespec now{};
      ::clock_gettime(CLOCK_REALTIME, &now);
      now.tv_sec += static_cast<time_t>(step.count());
      return now;
    };
    const ScanResult r = ScanOne(o, server.Address(), server.Port());
    ASSERT_EQ(r.result, 0);
    EXPECT_GE(r.info.pingMs, 29.0);
    EXPECT_LT(r.info.pingMs, 500.0);
  }
}

}  // namespace
