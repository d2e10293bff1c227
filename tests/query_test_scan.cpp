// The scan engine against tarnwick-sim and fake game servers on loopback.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "query/reply_encode.h"
#include "query_scan_support.h"
#include "query/scan_engine.h"
#include "query/server_query.h"
#include "support/arrival_times.h"
#include "support/udp_fake_server.h"
#include "tools/tarnwick-sim/sim_process.h"
#include "util/unique_fd.h"

namespace {

using namespace std::chrono_literals;
using scan_test::Clock;
using scan_test::ExpectSameRecord;
using scan_test::Ms;
using scan_test::Options;
using scan_test::Results;

TEST(ScanEngine, AnswersEveryLiveSimulatedServerWithTheSingleQueryRecord) {
  SimProcess sim;
  ASSERT_TRUE(sim.Start(TARNWICK_SIM_BIN, {"--count", "200", "--base-port", "0", "--dead", "20"}))
      << sim.Error();
  const auto& servers = sim.Servers();
  ASSERT_EQ(servers.size(), 200u);

  Results results;
  ScanEngine engine(Options(400ms, 0), results.Callbacks());
  for (std::size_t i = 0; i < servers.size(); ++i) {
    engine.Add(ScanTarget{servers[i].address, servers[i].port, 1000 + i});
  }
  engine.EndInput();
  ASSERT_TRUE(engine.WaitForEnd(10s));

  const auto got = results.BySequence();
  ASSERT_EQ(got.size(), servers.size());
  int answered = 0;
  for (std::size_t i = 0; i < servers.size(); ++i) {
    const ScanResult& r = got.at(1000 + i).result;
    if (servers[i].answers == "-") {
      EXPECT_EQ(r.result, -3) << i;
      continue;
    }
    ++answered;
    ASSERT_EQ(r.result, 0) << i;
    ServerInfo single;
    ASSERT_EQ(QueryServerInfo(servers[i].address.c_str(), servers[i].port, single), 0);
    ExpectSameRecord(r.info, single);
    EXPECT_EQ(r.info.name, servers[i].name);
    EXPECT_GE(r.info.pingMs, 0.0);
    EXPECT_LT(r.info.pingMs, 400.0);
  }
  EXPECT_EQ(answered, 180);
  EXPECT_EQ(results.Ends(), 1);
  EXPECT_EQ(results.AfterEnd(), 0);

  const ScanStats stats = engine.Stats();
  EXPECT_EQ(stats.added, 200u);
  EXPECT_EQ(stats.sent, 200u);
  EXPECT_EQ(stats.answered, 180u);
  EXPECT_EQ(stats.failed, 20u);
  EXPECT_EQ(stats.strayDatagrams, 0u);
  EXPECT_GT(stats.receiveBufferGranted, 0);
  EXPECT_TRUE(stats.kernelTimestamps);
}

TEST(ScanEngine, ASlowConsumerDoesNotInflateThePingsOfLaterReplies) {
  UdpFakeServer servers[4];
  std::vector<double> pings;
  ScanCallbacks c;
  c.onResult = [&](const ScanResult& r) {
    pings.push_back(r.result == 0 ? r.info.pingMs : -1.0);
    std::this_thread::sleep_for(100ms);  // the later replies wait in the socket meanwhile
  };
  ScanEngine engine(Options(2000ms, 0), c);
  for (std::uint64_t i = 0; i < 4; ++i)
    engine.Add(ScanTarget{servers[i].Address(), servers[i].Port(), i});
  engine.EndInput();
  ASSERT_TRUE(engine.WaitForEnd(5s));
  ASSERT_EQ(pings.size(), 4u);
  // Read from the clock after the wait, the last would show 300 ms or more.
  for (double ping : pings) {
    EXPECT_GE(ping, 0.0);
    EXPECT_LT(ping, 100.0);
  }
}

TEST(ScanEngine, SilentTargetsFailAtTheirOwnDeadlineAndLateTargetsAreScanned) {
  UdpFakeServer live;
  UdpFakeServer silent;
  silent.SetAllSilent();

  Results results;
  ScanEngine engine(Options(300ms), results.Callbacks());
  const Clock::time_point start = Clock::now();
  engine.Add(ScanTarget{silent.Address(), silent.Port(), 1});
  std::this_thread::sleep_for(1000ms);
  const Clock::time_point lateAdd = Clock::now();
  engine.Add(
      {ScanTarget{silent.Address(), silent.Port(), 2}, ScanTarget{live.Address(), live.Port(), 3}});
  engine.EndInput();
  ASSERT_TRUE(engine.WaitForEnd(5s));

  const auto got = results.BySequence();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got.at(1).result.result, -3);
  EXPECT_EQ(got.at(2).result.result, -3);
  EXPECT_EQ(got.at(3).result.result, 0);
  EXPECT_EQ(got.at(3).result.info.name, live.Server().name);
  // The first fails long before the second is even added; the second a
  // deadline after its own send, not at once and not much later.
  EXPECT_GE(Ms(got.at(1).at - start), 290.0);
  EXPECT_LT(got.at(1).at, lateAdd);
  EXPECT_GE(Ms(got.at(2).at - lateAdd), 290.0);
  EXPECT_LT(Ms(got.at(2).at - lateAdd), 900.0);
}

struct StrangerCase {
  const char* label;
  UdpFakeServer::Stranger from;
  bool serverAnswers;
};

TEST(ScanEngine, RepliesFromAnotherAddressOrPortAreDroppedAsStray) {
  const StrangerCase cases[] = {
      {"other port, server answers", UdpFakeServer::Stranger::kOtherPort, true},
      {"other port, server silent", UdpFakeServer::Stranger::kOtherPort, false},
      {"other address, server answers", UdpFakeServer::Stranger::kOtherAddress, true},
  };
  for (const StrangerCase& c : cases) {
    SCOPED_TRACE(c.label);
    ServerDescription real;
    real.name = "the real one";
    ServerDescription fake;
    fake.name = "a stranger";
    UdpFakeServer server(real);
    server.SetStrangerReply('T', EncodeReply(fake, 'T'), c.from);
    server.SetSilent('T', !c.serverAnswers);

    Results results;
    ScanOptions o = Options(300ms);
    o.retries = 0;  // one request in each form, so the strays are countable
    ScanEngine engine(o, results.Callbacks());
    engine.Add(ScanTarget{server.Address(), server.Port(), 7});
    engine.EndInput();
    ASSERT_TRUE(engine.WaitForEnd(5s));
    const auto got = results.All();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].result.result, c.serverAnswers ? 0 : -3);
    if (c.serverAnswers) {
      EXPECT_EQ(got[0].result.info.name, "the real one");
    }
    // The stranger answers both forms of the request; the second stray may
    // come after the scan has ended with the real reply.
    EXPECT_GE(engine.Stats().strayDatagrams, c.serverAnswers ? 1u : 2u);
    EXPECT_LE(engine.Stats().strayDatagrams, 2u);
  }
}

TEST(ScanEngine, ReplySizeAndCutRepliesDecideAsTheSingleQueryDoes) {
  ServerDescription d;
  d.name = "padded";
  Bytes exact = EncodeReply(d, 'T');
  exact.resize(kInfoReplySize, 0);
  Bytes over = exact;
  over.push_back(0);
  const Bytes cut = ReplyWriter().Header('I').U8(17).Str("cut").Raw("dm_").Take();
  const Bytes goldSrcCut = ReplyWriter().Header('m').Str("127.0.0.1:27015").Take();
  const struct {
    const char* label;
    Bytes reply;
    int expected;
  } cases[] = {
      {"exactly the buffer", exact, 0},
      {"one byte over", over, -3},
      {"cut inside the map", cut, -3},
      {"GoldSrc cut after the address", goldSrcCut, -3},
  };

  UdpFakeServer server;
  for (const auto& [label, reply, expected] : cases) {
    SCOPED_TRACE(label);
    server.SetRawReply('T', reply);
    ServerInfo single;
    EXPECT_EQ(QueryServerInfo(server.Address(), server.Port(), single), expected);

    Results results;
    ScanEngine engine(Options(3000ms), results.Callbacks());
    const Clock::time_point start = Clock::now();
    engine.Add(ScanTarget{server.Address(), server.Port(), 1});
    engine.EndInput();
    ASSERT_TRUE(engine.WaitForEnd(5s));
    const auto got = results.All();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].result.result, expected);
    if (expected == 0) {
      ExpectSameRecord(got[0].result.info, single);
    }
    // Decided by the datagram, not by the deadline.
    EXPECT_LT(Ms(got[0].at - start), 2000.0);
  }
}

TEST(ScanEngine, OneEndpointUnderAnySpellingIsAskedOnceAndEveryTargetGetsItsResult) {
  UdpFakeServer server;
  server.SetDelay(50ms);
  Results results;
  ScanEngine engine(Options(1000ms), results.Callbacks());
  // inet_aton reads "127.0.0.01" and "0x7f.0.0.1" as 127.0.0.1.
  engine.Add({ScanTarget{"127.0.0.1", server.Port(), 1}, ScanTarget{"127.0.0.01", server.Port(), 2},
              ScanTarget{"0x7f.0.0.1", server.Port() + 65536, 3}});
  engine.EndInput();
  ASSERT_TRUE(engine.WaitForEnd(5s));
  const auto got = results.BySequence();
  ASSERT_EQ(got.size(), 3u);
  for (const std::uint64_t sequence : {1u, 2u, 3u}) {
    SCOPED_TRACE(sequence);
    ASSERT_EQ(got.at(sequence).result.result, 0);
    ExpectSameRecord(got.at(sequence).result.info, got.at(1).result.info);
    EXPECT_EQ(got.at(sequence).result.info.pingMs, got.at(1).result.info.pingMs);
  }
  // Both forms left together; the server reads the second after answering
  // the first (its delay), which may be after the scan has ended.
  ASSERT_TRUE(server.WaitForModernRequests('T', 1, 2s));
  EXPECT_EQ(server.Requests('T'), 1);
  EXPECT_EQ(server.ModernRequests('T'), 1);
  EXPECT_EQ(engine.Stats().sent, 1u);
  EXPECT_EQ(engine.Stats().joined, 2u);
}

TEST(ScanEngine, AnAddressThatDoesNotConvertFailsWithoutASend) {
  UdpFakeServer server;
  Results results;
  ScanEngine engine(Options(300ms), results.Callbacks());
  engine.Add({ScanTarget{"not.an.address", server.Port(), 1}, ScanTarget{"", server.Port(), 2},
              ScanTarget{"127.0.0.1:27015", server.Port(), 3},
              ScanTarget{server.Address(), server.Port(), 4}});
  engine.EndInput();
  ASSERT_TRUE(engine.WaitForEnd(5s));
  const auto got = results.BySequence();
  ASSERT_EQ(got.size(), 4u);
  for (std::uint64_t s : {1, 2, 3}) EXPECT_EQ(got.at(s).result.result, -2) << s;
  EXPECT_EQ(got.at(4).result.result, 0);
  EXPECT_EQ(engine.Stats().sent, 1u);
  EXPECT_EQ(server.Requests('T'), 1);
}

// Exits 0 when every target failed with -1 and the scan ended.
void ScanWithoutDescriptors() {
  // The lowest free descriptor is the last one allowed: the wake-up takes it,
  // the socket finds none.
  const int lowest = ::dup(0);
  ::close(lowest);
  const rlimit limit{static_cast<rlim_t>(lowest) + 1, static_cast<rlim_t>(lowest) + 1};
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) std::exit(2);
  Results results;
  ScanEngine engine(Options(300ms), results.Callbacks());
  engine.Add({ScanTarget{"127.0.0.1", 27015, 1}, ScanTarget{"127.0.0.1", 27016, 2}});
  engine.EndInput();
  if (!engine.WaitForEnd(5s)) std::exit(3);
  const auto got = results.All();
  const bool allFailed =
      got.size() == 2 && got[0].result.result == -1 && got[1].result.result == -1;
  std::exit(allFailed && engine.Stats().sent == 0 ? 0 : 4);
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
constexpr bool kSanitized = __has_feature(address_sanitizer);
#else
constexpr bool kSanitized = false;
#endif

TEST(ScanEngine, WithoutASocketEveryTargetFailsWithMinusOne) {
  // The sanitizers' runtime needs descriptors of its own (a pipe to test
  // memory) and fails on the first check when there are none.
  if (kSanitized) GTEST_SKIP() << "no descriptors left for the sanitizers";
  EXPECT_EXIT(ScanWithoutDescriptors(), testing::ExitedWithCode(0), "");
}

TEST(ScanEngine, NoCallbackRunsOnceStopHasReturned) {
  UdpFakeServer server;
  std::atomic<bool> stopped{false};
  std::atomic<int> afterStop{0};
  std::atomic<int> calls{0};
  ScanCallbacks c;
  c.onResult = [&](const ScanResult&) {
    ++calls;
    std::this_thread::sleep_for(2ms);  // a slow consumer, still inside when Stop comes
    if (stopped) ++afterStop;
  };
  c.onEnd = [&] { ++afterStop; };
  ScanEngine engine(Options(1000ms, 500), c);
  std::vector<ScanTarget> targets;
  for (int i = 0; i < 1000; ++i)
    targets.push_back({server.Address(), server.Port(), static_cast<std::uint64_t>(i)});
  engine.Add(std::move(targets));
  engine.EndInput();
  const Clock::time_point limit = Clock::now() + 10s;
  while (calls < 20 && Clock::now() < limit) std::this_thread::sleep_for(1ms);
  ASSERT_GE(calls, 20);
  engine.Stop();
  stopped = true;
  const int atStop = calls;
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(afterStop, 0);
  EXPECT_EQ(calls, atStop);
  EXPECT_LT(atStop, 1000);
  EXPECT_FALSE(engine.WaitForEnd(10ms));
}

TEST(ScanEngine, StopFromInsideACallbackEndsTheScan) {
  UdpFakeServer server;
  std::atomic<int> calls{0};
  ScanEngine* self = nullptr;
  ScanCallbacks c;
  c.onResult = [&](const ScanResult&) {
    if (++calls == 5) self->Stop();
  };
  ScanEngine engine(Options(1000ms, 0), c);
  self = &engine;
  for (int i = 0; i < 50; ++i)
    engine.Add(ScanTarget{server.Address(), server.Port(), static_cast<std::uint64_t>(i)});
  engine.EndInput();
  // Stopped, so the end never comes; the wait knows at once.
  EXPECT_FALSE(engine.WaitForEnd(5s));
  engine.Stop();
  EXPECT_EQ(calls, 5);
}

// Kernel arrival times of the datagrams a silent socket received.
TEST(ScanEngine, PacesSendsAtTheRateAfterOneBurst) {
  const scan_test::SilentSink sink;
  ASSERT_GT(sink.Port(), 0);
  ASSERT_TRUE(StampArrivals(sink.Fd()));
  const int room = 1 << 20;  // every request stays queued until the end
  ::setsockopt(sink.Fd(), SOL_SOCKET, SO_RCVBUF, &room, sizeof room);

  constexpr int kBurst = 20;
  constexpr int kCount = 220;  // a second at the rate, so a short stall weighs little
  constexpr double kRate = 200;
  ScanOptions o = Options(200ms, kRate);
  o.burst = kBurst;
  o.retries = 0;  // the sink never answers: only first sends
  Results results;
  ScanEngine engine(o, results.Callbacks());
  for (int i = 0; i < kCount; ++i)
    engine.Add(ScanTarget{"127.0.1." + std::to_string(i + 1), sink.Port(), static_cast<std::uint64_t>(i)});
  engine.EndInput();
  ASSERT_TRUE(engine.WaitForEnd(10s));
  EXPECT_EQ(results.All().size(), static_cast<std::size_t>(kCount));

  // Each target gets two datagrams back to back, the 2004 request and
  // today's; the pace is the targets', so only the first of each pair counts.
  const std::vector<double> both = ArrivalSeconds(sink.Fd(), 2 * kCount);
  ASSERT_EQ(both.size(), static_cast<std::size_t>(2 * kCount));
  std::vector<double> at;
  for (std::size_t i = 0; i < both.size(); i += 2) at.push_back(both[i]);
  // The bucket's promise, whatever else the machine does: no span of time
  // holds more sends than a full bucket and the rate over the span allow
  // (a busy machine can only send later, never more). How close the pace
  // comes to the rate is bench-query-scan's to measure.
  for (std::size_t i = 0; i < at.size(); ++i) {
    for (std::size_t j = i + 1; j < at.size(); ++j) {
      const double allowed = kBurst + kRate * (at[j] - at[i]) + 1;
      ASSERT_LE(static_cast<double>(j - i + 1), allowed) << "sends " << i << " to " << j;
    }
  }
}

}  // namespace
