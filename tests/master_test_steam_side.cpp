// tarnwick-master answering the Steam list protocol, as a real process on
// loopback: every listed server once over many pages, the filters on what its
// checks learned of simulated servers, the limit per address, and servers
// that stop answering leaving both lists.

#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "master/steam_protocol.h"
#include "master_test_support.h"
#include "support/steam_list_client.h"
#include "tools/tarnwick-master/steam_list_server.h"
#include "tools/tarnwick-sim/sim_process.h"

namespace {

using namespace master_test;

SteamAddress Loopback(int port) { return SteamAddress{{127, 0, 0, 1}, static_cast<std::uint16_t>(port)}; }

std::vector<int> Ports(const std::vector<SteamAddress>& servers) {
  std::vector<int> ports;
  for (const SteamAddress& server : servers) ports.push_back(server.port);
  return ports;
}

TEST(MasterSteamSide, PagesEveryListedServerOnceInAddressOrder) {
  RunningMaster master;
  // Given out of order, none of them answering: all listed under no filter.
  std::vector<std::string> seed;
  std::vector<int> expected;
  for (int i = 0; i < 500; ++i) {
    const int port = 20000 + (i * 7919) % 500;
    seed.push_back("127.0.0.1:" + std::to_string(port));
    expected.push_back(port);
  }
  std::sort(expected.begin(), expected.end());
  ASSERT_TRUE(master.Start(seed, {"--steam-port", "0", "--steam-limit", "0", "--recheck-seconds", "0"}));
  ASSERT_GT(master.process.SteamPort(), 0);

  SteamClient client(master.process.SteamPort());
  const auto listed = client.List("");
  ASSERT_TRUE(listed);
  EXPECT_EQ(Ports(*listed), expected);
  EXPECT_EQ(client.pageSizes, (std::vector<std::size_t>{231, 231, 39}));

  // The same list as the TCP protocol's, whatever the region; a seed that
  // is not listed goes on from its place.
  PlainClient tcp(master.Port());
  const auto records = Download(tcp);
  ASSERT_TRUE(records);
  std::set<std::string> fromTcp(records->begin(), records->end());
  std::set<std::string> fromSteam;
  for (const SteamAddress& server : *listed) fromSteam.insert(Record(server.Dotted(), server.port));
  EXPECT_EQ(fromSteam, fromTcp);
  const auto eastOnly = client.Ask(SteamAddress{}, "", 0);
  ASSERT_TRUE(eastOnly);
  EXPECT_EQ(eastOnly->servers.size(), 231u);
  const auto after = client.Ask(Loopback(20499) /* last */, "");
  ASSERT_TRUE(after);
  EXPECT_TRUE(after->servers.empty());
  EXPECT_TRUE(after->ended);
  const auto between = client.Ask(SteamAddress{{127, 0, 0, 0}, 1}, "");
  ASSERT_TRUE(between);
  ASSERT_FALSE(between->servers.empty());
  EXPECT_EQ(between->servers.front(), Loopback(20000));
}

// Simulated servers of both dialects with facts to filter on.
const char kServers[] = R"(
[server]
name = Ravenholm Nights
map = dm_overwatch
dialect = today
max_players = 24
players = 24

[server]
name = City 17 | 24/7 Lockdown
map = dm_lockdown
dialect = today
max_players = 16
players = 5

[server]
name = Lambda Lounge (listen)
map = dm_lockdown
game_dir = hl2
type = l
max_players = 8
players = 0
)";

struct FilterCase {
  const char* filter;
  std::vector<std::string> names;  // in the sim's order
};

std::vector<std::string> Names(const std::vector<SteamAddress>& servers, const SimProcess& sim) {
  std::vector<std::string> names;
  for (const SimProcess::Server& server : sim.Servers()) {
    if (std::find(servers.begin(), servers.end(), Loopback(server.port)) != servers.end()) names.push_back(server.name);
  }
  return names;
}

TEST(MasterSteamSide, FiltersReadWhatTheChecksLearned) {
  SimProcess sim;
  ASSERT_TRUE(sim.StartWithFile(TARNWICK_SIM_BIN, kServers)) << sim.Error();
  ASSERT_EQ(sim.Servers().size(), 3u);
  RunningMaster master;
  std::vector<std::string> seed;
  for (const SimProcess::Server& server : sim.Servers()) seed.push_back("127.0.0.1:" + std::to_string(server.port));
  seed.push_back("127.0.0.1:9");  // silent: its facts are never known
  ASSERT_TRUE(master.Start(seed, {"--steam-port", "0", "--steam-limit", "0", "--recheck-seconds", "1"}));
  SteamClient client(master.process.SteamPort());

  // Seeded servers are known once the first re-check has reached them.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  std::optional<std::vector<SteamAddress>> known;
  while (std::chrono::steady_clock::now() < deadline) {
    known = client.List("\\name_match\\*");
    if (known && known->size() == 3) break;
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(known);
  ASSERT_EQ(known->size(), 3u);

  const std::string ravenholm = "Ravenholm Nights", city = "City 17 | 24/7 Lockdown", lounge = "Lambda Lounge (listen)";
  const FilterCase cases[] = {
      {"\\gamedir\\hl2mp", {ravenholm, city}},
      {"\\gamedir\\hl2", {lounge}},
      {"\\appid\\320", {ravenholm, city}},
      {"\\map\\dm_lockdown", {city, lounge}},
      {"\\empty\\1", {ravenholm, city}},
      {"\\full\\1", {city, lounge}},
      {"\\noplayers\\1", {lounge}},
      {"\\dedicated\\1", {ravenholm, city}},
      {"\\name_match\\city 17*", {city}},
      {"\\gamedir\\hl2mp\\nand\\2\\empty\\1\\full\\1", {ravenholm}},
      {"\\nor\\2\\map\\dm_overwatch\\noplayers\\1", {city}},
  };
  for (const FilterCase& c : cases) {
    SCOPED_TRACE(c.filter);
    const auto listed = client.List(c.filter);
    ASSERT_TRUE(listed);
    EXPECT_EQ(Names(*listed, sim), c.names);
  }
  // Without a filter the silent one is listed too, as in the TCP list.
  const auto all = client.List("");
  ASSERT_TRUE(all);
  EXPECT_EQ(all->size(), 4u);
}

TEST(MasterSteamSide, AnAddedServerIsFilteredByWhatItsCheckLearned) {
  SimProcess sim;
  ASSERT_TRUE(sim.StartWithFile(TARNWICK_SIM_BIN, kServers)) << sim.Error();
  RunningMaster master;
  ASSERT_TRUE(master.Start({}, {"--steam-port", "0", "--steam-limit", "0", "--recheck-seconds", "0"}));
  const SimProcess::Server& lounge = sim.Servers()[2];
  PlainClient tcp(master.Port());
  tcp.SendMessage(AddServerMessage("127.0.0.1", lounge.port).c_str());
  ASSERT_TRUE(master.process.WaitForLog("added 127.0.0.1:" + std::to_string(lounge.port), 5s));
  SteamClient client(master.process.SteamPort());
  std::optional<std::vector<SteamAddress>> listed;
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  do {
    listed = client.List("\\map\\dm_lockdown\\noplayers\\1");
  } while (listed && listed->empty() && std::chrono::steady_clock::now() < deadline);
  ASSERT_TRUE(listed);
  EXPECT_EQ(*listed, std::vector<SteamAddress>{Loopback(lounge.port)});
  EXPECT_EQ(client.List("\\gamedir\\hl2mp"), std::vector<SteamAddress>{});
}

TEST(MasterSteamSide, RepliesToOneAddressAreLimitedAndBadRequestsDropped) {
  RunningMaster master;
  ASSERT_TRUE(master.Start({"127.0.0.1:27015"}, {"--steam-port", "0", "--steam-limit", "3", "--recheck-seconds", "0"}));
  SteamClient client(master.process.SteamPort());
  // Malformed requests get nothing and cost no reply of the limit.
  client.SendBytes({0x31});
  client.SendBytes({0x32, 0xFF, '0', '.', '0', '.', '0', '.', '0', ':', '0', 0, 0});
  client.SendBytes({0x31, 0xFF, 'x', 0, 0});
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(client.Ask(SteamAddress{}, "", 0xFF, 2s)) << "request " << i;
  EXPECT_FALSE(client.Ask(SteamAddress{}, "", 0xFF, 500ms));
  // Another address has its own share.
  SteamClient other(master.process.SteamPort(), "127.0.0.2");
  EXPECT_TRUE(other.Ask(SteamAddress{}, ""));
  EXPECT_TRUE(master.process.WaitForLog("dropped a Steam list request from 127.0.0.1: over 3 a minute", 2s));
  EXPECT_TRUE(master.process.WaitForLog("dropped a malformed Steam list request from 127.0.0.1", 2s));
  EXPECT_EQ(master.process.CountLines("malformed"), 1);
}

TEST(MasterSteamSide, AFilterOverTheBudgetIsDroppedAndSaysWhy) {
  RunningMaster master;
  ASSERT_TRUE(master.Start({"127.0.0.1:27015"}, {"--steam-port", "0", "--steam-limit", "5", "--recheck-seconds", "0"}));
  SteamClient client(master.process.SteamPort());
  std::string wide = "\\nor\\122";
  for (int i = 0; i < 122; ++i) wide += "\\name_match\\*q*z";
  const struct {
    std::string filter;
    const char* why;
  } refused[] = {
      {wide, "over 32 conditions"},
      {"\\name_match\\" + std::string(65, '*'), "name_match over 64 characters"},
      {"\\nand\\3\\map\\x", "malformed filter"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.why);
    EXPECT_FALSE(client.Ask(SteamAddress{}, c.filter, 0xFF, 500ms));
    // The same address right after, with a filter within the budget.
    const auto answered = client.Ask(SteamAddress{}, "\\secure\\1\\name_match\\*");
    ASSERT_TRUE(answered);
    EXPECT_TRUE(answered->ended);
    EXPECT_TRUE(master.process.WaitForLog(std::string("dropped a Steam list request from 127.0.0.1: ") + c.why, 2s));
  }
  // Refused requests took none of the five replies a minute.
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(client.Ask(SteamAddress{}, "")) << "request " << i;
  EXPECT_FALSE(client.Ask(SteamAddress{}, "", 0xFF, 500ms));
}

// Pages are built over turns of the loop; requests waiting for theirs are
// bounded: past the bound, one whose filter costs less takes the place of the
// costliest waiting, others are dropped, all before they take a reply.
TEST(SteamListServer, PendingPagesAreBoundedAndAllGetTheirPage) {
  std::vector<std::string> lines;
  LogSummary summary(std::chrono::seconds(60), [&](const std::string& line) { lines.push_back(line); });
  SteamListOptions options;
  options.port = 0;
  options.repliesPerMinute = 0;
  options.repliesPerSecond = 0;
  options.workPerTurn = 100 * 3;  // a filter of one condition weighs 3: 100 servers a turn
  options.pendingPages = 3;
  MasterMetrics metrics;
  SteamListServer server(options, summary, metrics);
  std::string error;
  ASSERT_TRUE(server.Open(error)) << error;
  std::vector<SteamListEntry> entries;
  for (int i = 0; i < 2000; ++i) {
    entries.push_back({SteamAddress{{10, 0, static_cast<std::uint8_t>(i / 256), static_cast<std::uint8_t>(i % 256)},
                                    27015},
                       std::nullopt});
  }
  server.SetListing(SteamListing(std::move(entries)));

  SteamClient client(server.Port());
  SteamRequest request;
  request.filter = "\\gamedir\\hl2mp";  // none has facts: each page looks at the whole list
  SteamRequest costlier = request;
  costlier.filter += "\\map\\x";
  SteamRequest cheaper;  // no filter: weighs least
  const auto start = std::chrono::steady_clock::now();
  auto serveUntil = [&](std::size_t pending) {
    while (server.Pending() < pending && std::chrono::steady_clock::now() - start < 5s) server.Serve(start);
    return server.Pending();
  };
  client.SendBytes(EncodeSteamRequest(costlier));
  ASSERT_EQ(serveUntil(1), 1u);
  for (int i = 0; i < 4; ++i) client.SendBytes(EncodeSteamRequest(request));
  ASSERT_EQ(serveUntil(3), 3u);
  // Read once more: the fourth takes the costlier one's place, the fifth
  // costs as much as those waiting and is dropped.
  server.Serve(start);
  EXPECT_EQ(server.Pending(), 3u);
  client.SendBytes(EncodeSteamRequest(cheaper));
  pollfd arrived{server.Fd(), POLLIN, 0};
  ASSERT_EQ(::poll(&arrived, 1, 2000), 1);
  server.Serve(start);
  EXPECT_EQ(server.Pending(), 3u);  // and one of those of the same cost gave way
  EXPECT_FALSE(client.Receive(0ms));

  int turns = 0;
  while (server.HasWork() && turns < 1000) {
    server.Continue(start);
    ++turns;
  }
  EXPECT_FALSE(server.HasWork());
  EXPECT_GE(turns, 2 * 2000 / 100);
  int full = 0, ended = 0;
  for (int i = 0; i < 3; ++i) {
    const auto reply = client.Receive(2s);
    ASSERT_TRUE(reply) << "reply " << i;
    if (reply->servers.size() == kSteamRecordsPerReply) ++full;  // the one without a filter
    if (reply->servers.empty() && reply->ended) ++ended;
  }
  EXPECT_EQ(full, 1);
  EXPECT_EQ(ended, 2);
  EXPECT_FALSE(client.Receive(200ms));
  summary.FlushAll();
  EXPECT_EQ(lines, std::vector<std::string>{"dropped 3 Steam list requests (pending pages full) from all addresses in "
                                            "the last 60 s"});
}

// A page not built within its lifetime is dropped unanswered and counted;
// one accepted later is still built.
TEST(SteamListServer, APageNotBuiltInTimeIsDropped) {
  LogSummary summary(std::chrono::seconds(60), [](const std::string&) {});
  SteamListOptions options;
  options.port = 0;
  options.repliesPerMinute = 0;
  options.repliesPerSecond = 0;
  options.workPerTurn = 3;  // one server a turn
  options.pageLifetime = 5000ms;
  MasterMetrics metrics;
  SteamListServer server(options, summary, metrics);
  std::string error;
  ASSERT_TRUE(server.Open(error)) << error;
  std::vector<SteamListEntry> entries;
  for (int i = 0; i < 100; ++i) {
    entries.push_back({SteamAddress{{10, 0, 0, static_cast<std::uint8_t>(i + 1)}, 27015}, std::nullopt});
  }
  server.SetListing(SteamListing(std::move(entries)));
  SteamClient client(server.Port());
  SteamRequest request;
  request.filter = "\\gamedir\\hl2mp";

  // The clock is the test's: accepted at t, looked at until t + 4.999 s, dropped at t + 5 s.
  const auto t = std::chrono::steady_clock::now();
  auto accept = [&](std::chrono::steady_clock::time_point at) {
    client.SendBytes(EncodeSteamRequest(request));
    pollfd arrived{server.Fd(), POLLIN, 0};
    ASSERT_EQ(::poll(&arrived, 1, 2000), 1);
    server.Serve(at);
    ASSERT_TRUE(server.HasWork());
  };
  accept(t);
  for (int turn = 0; turn < 10; ++turn) server.Continue(t + 4999ms);
  EXPECT_TRUE(server.HasWork());
  server.Continue(t + 5000ms);
  EXPECT_FALSE(server.HasWork());
  EXPECT_FALSE(client.Receive(100ms));

  accept(t + 5000ms);
  for (int turn = 0; turn < 1000 && server.HasWork(); ++turn) server.Continue(t + 5000ms);
  const auto reply = client.Receive(2s);
  ASSERT_TRUE(reply);
  EXPECT_TRUE(reply->ended);
  EXPECT_NE(metrics.Render().find("tarnwick_master_steam_requests_dropped_total{reason=\"page_expired\"} 1\n"),
            std::string::npos);
}

// Requests from many addresses, as forged sources send them, get no more
// replies than the overall budget allows.
TEST(MasterSteamSide, RepliesToAllAddressesTogetherStayWithinTheOverallBudget) {
  RunningMaster master;
  ASSERT_TRUE(master.Start({"127.0.0.1:27015"}, {"--steam-port", "0", "--steam-limit", "0",
                                                  "--steam-replies-per-second", "2", "--recheck-seconds", "0"}));
  constexpr int kSources = 20;
  std::vector<std::unique_ptr<SteamClient>> sources;
  for (int i = 0; i < kSources; ++i) {
    const std::string from = "127.0.1." + std::to_string(i + 1);
    sources.push_back(std::make_unique<SteamClient>(master.process.SteamPort(), from.c_str()));
  }
  const auto start = std::chrono::steady_clock::now();
  for (auto& source : sources) source->SendBytes(EncodeSteamRequest(SteamRequest{}));
  int answered = 0;
  for (auto& source : sources) answered += source->Receive(300ms) ? 1 : 0;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // A second's worth at once, then two a second.
  EXPECT_GE(answered, 2);
  EXPECT_LE(answered, 2 + static_cast<int>(2 * seconds) + 1);
  EXPECT_TRUE(master.process.WaitForLog("dropped Steam list requests: over 2 replies a second in all", 2s));
}

// A master with or without the Steam side re-checks its list.
TEST(MasterSteamSide, AServerThatFailsEveryCheckForTheExpiryLeavesBothLists) {
  SimProcess sim;
  ASSERT_TRUE(sim.StartWithFile(TARNWICK_SIM_BIN, kServers)) << sim.Error();
  const int alive = sim.Servers()[0].port;
  for (const bool steam : {true, false}) {
    SCOPED_TRACE(steam ? "with the Steam side" : "TCP only");
    RunningMaster master;
    // 0.001 hours: four seconds.
    std::vector<std::string> options{"--recheck-seconds", "1", "--expire-hours", "0.001"};
    if (steam) options.insert(options.end(), {"--steam-port", "0", "--steam-limit", "0"});
    ASSERT_TRUE(master.Start({"127.0.0.1:" + std::to_string(alive), "127.0.0.1:9"}, options));
    EXPECT_TRUE(master.process.WaitForLog("re-checked every 1 s, expired after 4 s", 1s));
    ASSERT_TRUE(master.process.WaitForLog("expired 127.0.0.1:9: no answer to any check for 4 s", 15s));
    EXPECT_EQ(master.process.CountLines("expired 127.0.0.1:" + std::to_string(alive)), 0);

    PlainClient tcp(master.Port());
    std::optional<std::vector<std::string>> records;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    do {
      records = Download(tcp);
    } while (records && records->size() != 1 && std::chrono::steady_clock::now() < deadline);
    EXPECT_EQ(records, std::vector<std::string>{Record("127.0.0.1", alive)});
    if (!steam) continue;
    SteamClient client(master.process.SteamPort());
    std::optional<std::vector<SteamAddress>> listed;
    do {
      listed = client.List("");
    } while (listed && listed->size() != 1 && std::chrono::steady_clock::now() < deadline);
    EXPECT_EQ(listed, std::vector<SteamAddress>{Loopback(alive)});
  }
}

// Seeded servers have no facts for the filters until asked: they are asked
// at once, not at the pace that spreads a round of re-checks over an hour.
TEST(MasterSteamSide, ServersWithNoFactsAreCheckedAtOnce) {
  SimProcess sim;
  ASSERT_TRUE(sim.StartWithFile(TARNWICK_SIM_BIN, kServers)) << sim.Error();
  std::vector<std::string> seed;
  for (int i = 0; i < 200; ++i) seed.push_back("127.0.0.1:" + std::to_string(21000 + i));  // silent, listed first
  for (const SimProcess::Server& server : sim.Servers()) seed.push_back("127.0.0.1:" + std::to_string(server.port));
  RunningMaster master;
  ASSERT_TRUE(master.Start(seed, {"--steam-port", "0", "--steam-limit", "0", "--recheck-seconds", "3600"}));
  SteamClient client(master.process.SteamPort());
  // A round at that pace reaches the live servers after 200 s.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  std::optional<std::vector<SteamAddress>> listed;
  do {
    listed = client.List("\\gamedir\\hl2mp");
    if (listed && listed->size() == 2) break;
    std::this_thread::sleep_for(100ms);
  } while (std::chrono::steady_clock::now() < deadline);
  ASSERT_TRUE(listed);
  EXPECT_EQ(Names(*listed, sim), (std::vector<std::string>{"Ravenholm Nights", "City 17 | 24/7 Lockdown"}));
}

TEST(MasterSteamSide, StopsAtOnceInTheMiddleOfARecheckRound) {
  RunningMaster master;
  // 200 silent servers over 300 s: the round has hardly begun.
  std::vector<std::string> seed;
  for (int i = 0; i < 200; ++i) seed.push_back("127.0.0.1:" + std::to_string(21000 + i));
  ASSERT_TRUE(master.Start(seed, {"--steam-port", "0", "--recheck-seconds", "300"}));
  std::this_thread::sleep_for(1500ms);
  const auto asked = std::chrono::steady_clock::now();
  EXPECT_EQ(master.process.Stop(SIGTERM, 5s), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 3s);
  EXPECT_TRUE(master.process.WaitForLog("stopped", 0ms));
}

}  // namespace
