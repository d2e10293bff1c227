// The reference master's limits against clients that misbehave, each tried on
// real sockets: clients play many addresses by connecting from 127.0.x.y.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "master/master_exchanges.h"
#include "master_test_support.h"
#include "support/udp_fake_server.h"
#include "tools/tarnwick-master/add_request.h"
#include "tools/tarnwick-master/fair_queue.h"
#include "tools/tarnwick-master/log_summary.h"

namespace {

using namespace master_test;
using Clock = std::chrono::steady_clock;

std::string Add(const std::string& address, int port) { return AddServerMessage(address.c_str(), port).c_str(); }

// Whether client is still served: a #VERSION# is answered.
bool Served(PlainClient& client) { return client.SendMessage("#VERSION#") && client.Receive(3s).has_value(); }

int CountLines(const MasterProcess& master, const std::string& text) {
  const auto lines = master.Log();
  return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                        [&](const std::string& l) { return l.find(text) != std::string::npos; }));
}

// A UDP socket on 127.0.0.1 that never answers: a server that holds a checker
// for the whole verify time-out.
struct SilentPort {
  UniqueFd fd{::socket(AF_INET, SOCK_DGRAM, 0)};
  int port = 0;
  SilentPort() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
  }
};

// ---- connections ----

TEST(MasterLimits, ConnectionsPerAddressAreCapped) {
  struct Case {
    std::vector<std::string> args;
    int cap;
  };
  const Case cases[] = {{{}, 8}, {{"--max-per-address", "3"}, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cap);
    RunningMaster master;
    ASSERT_TRUE(master.Start({}, c.args));
    std::vector<std::unique_ptr<PlainClient>> held;
    for (int i = 0; i < c.cap; ++i) {
      held.push_back(std::make_unique<PlainClient>(master.Port(), "127.0.0.7"));
      ASSERT_TRUE(Served(*held.back())) << i;
    }
    PlainClient over(master.Port(), "127.0.0.7");
    EXPECT_TRUE(over.ClosedWithin(3s));
    EXPECT_TRUE(master.process.WaitForLog("already open from its address", 2s));
    // Other addresses are not affected, and a closed connection frees its place.
    PlainClient other(master.Port(), "127.0.0.8");
    EXPECT_TRUE(Served(other));
    held.pop_back();
    ASSERT_TRUE(master.process.WaitForLog("connection 127.0.0.7:", 2s, 2));
    PlainClient again(master.Port(), "127.0.0.7");
    EXPECT_TRUE(Served(again));
  }
}

TEST(MasterLimits, APartialMessageIsDroppedAtItsAgeWhateverItKeepsSending) {
  RunningMaster master;
  ASSERT_TRUE(master.Start({}, {"--message-seconds", "1", "--idle-timeout", "60"}));
  PlainClient slow(master.Port(), "127.0.0.9");
  PlainClient steady(master.Port(), "127.0.0.10");
  const auto start = Clock::now();
  slow.Send("#GETSERV");
  bool closed = false;
  // A byte every 100 ms, never the NUL; the steady client finishes a message each time.
  while (!closed && Clock::now() - start < 6s) {
    slow.Send("x");
    ASSERT_TRUE(Served(steady));
    closed = slow.ClosedWithin(100ms);
  }
  const auto took = Clock::now() - start;
  EXPECT_TRUE(closed);
  EXPECT_GE(took, 900ms);
  EXPECT_LT(took, 4s);
  EXPECT_TRUE(master.process.WaitForLog("(message unfinished after 1 s)", 2s));
  EXPECT_TRUE(Served(steady));
}

TEST(MasterLimits, AFullTableDropsTheClientIdleLongestForANewOne) {
  RunningMaster master;
  ASSERT_TRUE(master.Start({}, {"--max-clients", "12", "--max-per-address", "4"}));
  // Twelve clients on three addresses, oldest first; each said one thing.
  std::vector<std::unique_ptr<PlainClient>> table;
  for (int i = 0; i < 12; ++i) {
    const std::string from = "127.0.1." + std::to_string(1 + i / 4);
    table.push_back(std::make_unique<PlainClient>(master.Port(), from.c_str()));
    ASSERT_TRUE(Served(*table.back())) << i;
    std::this_thread::sleep_for(20ms);
  }
  // The oldest speaks again, so the second is now the one idle longest.
  ASSERT_TRUE(Served(*table[0]));
  PlainClient honest(master.Port(), "127.0.0.1");
  EXPECT_TRUE(Served(honest));
  EXPECT_TRUE(table[1]->ClosedWithin(2s));
  EXPECT_TRUE(Served(*table[0]));
  for (int i = 2; i < 12; ++i) EXPECT_TRUE(Served(*table[static_cast<std::size_t>(i)])) << i;
  EXPECT_TRUE(master.process.WaitForLog("(idle longest, dropped for a new client)", 2s));
  // A second newcomer takes the place of the one now idle longest, the oldest.
  ASSERT_TRUE(Served(honest));
  PlainClient second(master.Port(), "127.0.0.2");
  EXPECT_TRUE(Served(second));
  EXPECT_TRUE(table[0]->ClosedWithin(2s));
  EXPECT_TRUE(Served(honest));
}

// ---- reported servers ----

TEST(MasterLimits, AddsFromOneAddressAreLimitedByItsBucket) {
  RunningMaster master;
  ASSERT_TRUE(master.Start({}, {"--add-burst", "3", "--adds-per-minute", "60"}));
  std::vector<std::unique_ptr<UdpFakeServer>> servers;
  for (int i = 0; i < 5; ++i) servers.push_back(std::make_unique<UdpFakeServer>());
  PlainClient client(master.Port(), "127.0.0.1");
  PlainClient other(master.Port(), "127.0.0.11");
  for (int i = 0; i < 4; ++i) client.SendMessage(Add("127.0.0.1", servers[static_cast<std::size_t>(i)]->Port()));
  other.SendMessage(Add("127.0.0.1", servers[4]->Port()));
  for (int i : {0, 1, 2, 4}) {
    EXPECT_TRUE(master.process.WaitForLog(
        "added 127.0.0.1:" + std::to_string(servers[static_cast<std::size_t>(i)]->Port()), 5s))
        << i;
  }
  EXPECT_TRUE(master.process.WaitForLog("more add messages from its address than allowed", 2s));
  EXPECT_EQ(servers[3]->Requests('T'), 0);
  // One a second refills the bucket.
  std::this_thread::sleep_for(1200ms);
  client.SendMessage(Add("127.0.0.1", servers[3]->Port()));
  EXPECT_TRUE(master.process.WaitForLog("added 127.0.0.1:" + std::to_string(servers[3]->Port()), 5s));
}

TEST(MasterLimits, AnHonestAddIsCheckedBeforeAFloodFromOtherAddressesAndDuplicatesOnce) {
  // Eight flooding addresses, each with a burst of five reports of silent
  // servers that hold a checker 1.5 s: forty checks, more than the sixteen
  // checkers take at once.
  RunningMaster master;
  ASSERT_TRUE(master.Start({}, {"--verify-timeout", "1500"}));
  std::vector<std::unique_ptr<SilentPort>> silent;
  for (int i = 0; i < 40; ++i) silent.push_back(std::make_unique<SilentPort>());
  UdpFakeServer twice;
  twice.SetAllSilent();
  std::vector<std::unique_ptr<PlainClient>> flooders;
  for (int a = 0; a < 8; ++a) {
    const std::string from = "127.0.2." + std::to_string(a + 1);
    flooders.push_back(std::make_unique<PlainClient>(master.Port(), from.c_str()));
  }
  // The first two report the same server first: checked once.
  flooders[0]->SendMessage(Add("127.0.0.1", twice.Port()));
  flooders[1]->SendMessage(Add("127.0.0.1", twice.Port()));
  for (int round = 0; round < 10; ++round) {
    for (int a = 0; a < 8; ++a) {
      const int n = a * 5 + round % 5;
      flooders[static_cast<std::size_t>(a)]->SendMessage(Add("127.0.0.1", silent[static_cast<std::size_t>(n)]->port));
    }
  }
  for (auto& flooder : flooders) ASSERT_TRUE(Served(*flooder));  // all read by now

  UdpFakeServer honestServer;
  PlainClient honest(master.Port(), "127.0.0.1");
  honest.SendMessage(Add("127.0.0.1", honestServer.Port()));
  ASSERT_TRUE(honestServer.WaitForRequests('T', 1, 12s));
  // Asked in the second round of the sixteen checkers, at most, as one
  // check of each flooding address comes before it: 32 silent servers asked
  // by then at most, not all forty as in arrival order.
  int asked = 0;
  for (const auto& port : silent) {
    pollfd waiting{port->fd.Get(), POLLIN, 0};
    asked += ::poll(&waiting, 1, 0) == 1 ? 1 : 0;
  }
  EXPECT_LE(asked, 32);
  EXPECT_TRUE(master.process.WaitForLog("added 127.0.0.1:" + std::to_string(honestServer.Port()), 5s));
  EXPECT_TRUE(master.process.WaitForLog("more add messages from its address than allowed", 1s));
  EXPECT_EQ(twice.Requests('T'), 1);
}

TEST(MasterLimits, ServersInPrivateRangesAreRefusedUnlessAllowed) {
  // Reports of servers already listed: an accepted one needs no check, so no
  // datagram ever leaves for a private address.
  const std::vector<std::string> seed = {"10.1.2.3:5", "100.64.0.1:5", "169.254.9.9:5", "172.20.0.1:5",
                                         "192.168.1.1:5"};
  for (const bool allowed : {false, true}) {
    SCOPED_TRACE(allowed);
    RunningMaster master;
    std::vector<std::string> args = {"--add-burst", "20", "--log-summary-seconds", "1"};
    if (allowed) args.push_back("--allow-private");
    ASSERT_TRUE(master.Start(seed, args));
    PlainClient client(master.Port());
    client.SendMessage(Add("10.1.2.3", 5));
    for (const char* address : {"100.64.0.1", "169.254.9.9", "172.20.0.1", "192.168.1.1"}) {
      client.SendMessage(Add(address, 5));
    }
    client.SendMessage("#ADDSERVER#(1.2.3.4)(0)");  // a refusal on any terms, to know all were read
    if (allowed) {
      ASSERT_TRUE(master.process.WaitForLog("refused add from 127.0.0.1:", 3s));
      EXPECT_EQ(CountLines(master.process, "private address"), 0);
      EXPECT_TRUE(master.process.WaitForLog("port not from 1 to 65535", 1s));
    } else {
      ASSERT_TRUE(master.process.WaitForLog("private address (10.0.0.0/8) [#ADDSERVER#(10.1.2.3)(5)]", 3s));
      EXPECT_TRUE(master.process.WaitForLog("refused 6 add messages from 127.0.0.1 in the last 1 s", 4s));
    }
    EXPECT_EQ(Download(client)->size(), seed.size());
  }
}

TEST(MasterLimitRules, PrivateRanges) {
  struct Case {
    const char* address;
    const char* range;
  };
  const Case cases[] = {
      {"10.0.0.0", "10.0.0.0/8"},
      {"10.255.255.255", "10.0.0.0/8"},
      {"11.0.0.1", ""},
      {"9.255.255.255", ""},
      {"172.16.0.1", "172.16.0.0/12"},
      {"172.31.255.255", "172.16.0.0/12"},
      {"172.32.0.1", ""},
      {"172.15.255.255", ""},
      {"192.168.0.1", "192.168.0.0/16"},
      {"192.169.0.1", ""},
      {"169.254.1.1", "169.254.0.0/16"},
      {"169.253.1.1", ""},
      {"100.64.0.0", "100.64.0.0/10"},
      {"100.127.255.255", "100.64.0.0/10"},
      {"100.128.0.0", ""},
      {"100.63.255.255", ""},
      {"8.8.8.8", ""},
      {"127.0.0.1", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(PrivateRange(*ParseDottedIpv4(c.address)), c.range) << c.address;
}

// ---- clients that never read ----

TEST(MasterLimits, ClientsThatNeverReadDoNotSlowAnHonestDownload) {
  std::vector<std::string> seed;
  for (int i = 0; i < 50; ++i) seed.push_back("8.8.4." + std::to_string(i + 1) + ":27015");
  RunningMaster master;
  ASSERT_TRUE(master.Start(seed));
  PlainClient first(master.Port());
  ASSERT_EQ(Download(first)->size(), 50u);

  // 100 clients on 20 addresses ask for the list over and over and never read.
  std::vector<std::unique_ptr<PlainClient>> idle;
  for (int i = 0; i < 100; ++i) {
    const std::string from = "127.0.4." + std::to_string(1 + i / 5);
    idle.push_back(std::make_unique<PlainClient>(master.Port(), from.c_str()));
    ::fcntl(idle.back()->Fd(), F_SETFL, O_NONBLOCK);
  }
  std::atomic<bool> stop{false};
  std::thread flood([&] {
    std::string burst;
    for (int i = 0; i < 100; ++i) burst += std::string("#GETSERVERS#\0#OK#\0", 18);
    const auto end = Clock::now() + 20s;
    while (!stop && Clock::now() < end) {
      for (auto& client : idle) client->Send(burst);  // fails once its buffers are full
      std::this_thread::sleep_for(5ms);
    }
  });
  std::this_thread::sleep_for(1s);
  Clock::duration worst{0};
  for (int i = 0; i < 5; ++i) {
    PlainClient honest(master.Port());
    const auto begin = Clock::now();
    const auto records = Download(honest);
    worst = std::max(worst, Clock::now() - begin);
    ASSERT_TRUE(records.has_value()) << i;
    EXPECT_EQ(records->size(), 50u);
  }
  stop = true;
  flood.join();
  // Only against a hang: how fast is bench-master-attacks' to measure.
  EXPECT_LT(worst, 30s);
}

// ---- the log ----

TEST(MasterLimits, RepeatedEventsFromOneAddressAreSummarised) {
  RunningMaster master;
  ASSERT_TRUE(master.Start({}, {"--log-summary-seconds", "1"}));
  {
    PlainClient flooder(master.Port(), "127.0.0.12");
    std::string junk;
    for (int i = 0; i < 1000; ++i) junk += std::string("#ADDSERVER#(nonsense)(1)") + '\0';
    ASSERT_TRUE(flooder.Send(junk));
    ASSERT_TRUE(Served(flooder));
    // Connections over the address's limit, refused one after another.
    std::vector<std::unique_ptr<PlainClient>> many;
    for (int i = 0; i < 30; ++i) many.push_back(std::make_unique<PlainClient>(master.Port(), "127.0.0.12"));
    EXPECT_TRUE(many.back()->ClosedWithin(3s));
  }
  EXPECT_TRUE(master.process.WaitForLog("refused 1,000 add messages from 127.0.0.12 in the last 1 s", 5s));
  EXPECT_TRUE(master.process.WaitForLog(
      "refused 23 connections over the per-address limit from 127.0.0.12 in the last 1 s", 5s));
  EXPECT_EQ(CountLines(master.process, "refused add from"), 1);
  EXPECT_EQ(CountLines(master.process, "already open from its address"), 1);
  // A thousand bad messages and thirty connections in a handful of lines.
  EXPECT_LT(master.process.Log().size(), 12u);
}

TEST(MasterLimitRules, TheCheckQueueServesAddressesInTurn) {
  FairQueue<std::string, int> queue(/*maxPerKey=*/3, /*maxTotal=*/6);
  // A flood of three from "a", then one each from "b" and "c".
  for (int i = 1; i <= 3; ++i) EXPECT_TRUE(queue.Push("a", i));
  EXPECT_FALSE(queue.Push("a", 4));  // a's share is full, not the queue
  EXPECT_TRUE(queue.Push("b", 10));
  EXPECT_TRUE(queue.Push("c", 20));
  EXPECT_TRUE(queue.Push("b", 11));
  EXPECT_FALSE(queue.Push("d", 30));  // the whole queue is full
  std::vector<int> order;
  while (auto item = queue.Pop()) order.push_back(*item);
  EXPECT_EQ(order, (std::vector<int>{1, 10, 20, 2, 11, 3}));
  EXPECT_TRUE(queue.Empty());
  EXPECT_TRUE(queue.Push("a", 5));  // a key that ran dry joins again
  EXPECT_EQ(queue.Pop(), 5);
}

TEST(MasterLimitRules, SummaryLines) {
  std::vector<std::string> lines;
  LogSummary summary(std::chrono::seconds(60), [&](const std::string& line) { lines.push_back(line); });
  const auto t0 = Clock::now();
  const LogSummary::Kind adds{"refused", "add messages"};
  // Only the first of a kind from an address is for the full line.
  EXPECT_TRUE(summary.Note(adds, "203.0.113.9", t0));
  for (int i = 1; i < 1204; ++i) EXPECT_FALSE(summary.Note(adds, "203.0.113.9", t0 + std::chrono::milliseconds(i)));
  EXPECT_TRUE(summary.Note(adds, "198.51.100.1", t0));
  EXPECT_TRUE(summary.Note({"dropped", "messages over 1023 bytes"}, "203.0.113.9", t0));
  summary.Flush(t0 + 59s);
  EXPECT_TRUE(lines.empty());
  summary.Flush(t0 + 60s);
  // An address with one event needs no summary.
  EXPECT_EQ(lines, (std::vector<std::string>{"refused 1,204 add messages from 203.0.113.9 in the last 60 s"}));
  EXPECT_TRUE(summary.Note(adds, "203.0.113.9", t0 + 61s));  // a new period
  EXPECT_EQ(GroupedNumber(0), "0");
  EXPECT_EQ(GroupedNumber(999), "999");
  EXPECT_EQ(GroupedNumber(1234567), "1,234,567");
}

}  // namespace
