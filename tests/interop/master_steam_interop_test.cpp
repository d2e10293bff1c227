// tarnwick-master's Steam list side asked by two clients other people wrote,
// qstat and steam-server-query, and by tarnwick-query: over three pages each
// lists every server of the store once, and the filters give all of them the
// same servers, those that the checks of simulated servers found to match.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "interop/node_peers.h"
#include "master_test_support.h"
#include "tools/tarnwick-sim/sim_process.h"

namespace {

using namespace master_test;

// Both dialects, with folders, maps and player counts that the filters tell apart.
const char kServers[] = R"(
[server]
name = Ravenholm Nights
dialect = today
map = dm_overwatch
max_players = 24
players = 24

[server]
name = City 17 Lockdown
dialect = today
map = dm_lockdown
max_players = 16
players = 5

[server]
name = Counter Range
dialect = today
game_dir = cstrike
app_id = 240
map = de_dust2
max_players = 10
players = 10

[server]
name = Old Runoff
map = dm_runoff
max_players = 16
players = 3

[server]
name = Lambda Lounge
game_dir = hl2
map = dm_lockdown
type = l
max_players = 8
players = 0

[server]
name = Empty Coast
map = dm_runoff
max_players = 16
players = 0
)";

const std::string kRavenholm = "Ravenholm Nights", kCity = "City 17 Lockdown", kCounter = "Counter Range",
                  kRunoff = "Old Runoff", kLounge = "Lambda Lounge", kCoast = "Empty Coast";

// Silent servers, never checked successfully: listed only without a filter.
// Off 127.0.0.1, so that no simulated server of a test beside this one can
// answer for them; several ports an address, "9" sorting after "27015" as text.
std::vector<std::string> SilentServers() {
  std::vector<std::string> servers;
  for (int i = 0; i < 600; ++i) {
    const int host = i / 3;
    const int ports[] = {27015, 9, 1000 + i};
    servers.push_back("127.1." + std::to_string(host / 100) + "." + std::to_string(host % 100 * 2 + 1) + ":" +
                      std::to_string(ports[i % 3]));
  }
  return servers;
}

std::vector<std::string> SortedLines(const std::string& text, const std::string& dropPrefix = "") {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!dropPrefix.empty() && line.rfind(dropPrefix, 0) == 0) line.erase(0, dropPrefix.size());
    if (!line.empty()) lines.push_back(line);
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// What one client listed, sorted (a repeat stays in), or why it listed nothing.
struct Listed {
  std::string error;
  std::vector<std::string> servers;
};

struct FilterCase {
  const char* filter;  // the text tarnwick-query and steam-server-query send
  // qstat's query arguments that send the same conditions, or nullptr when it
  // has none for them (it knows game, map, region and status).
  const char* qstat;
  std::vector<std::string> names;
};

const FilterCase kFilters[] = {
    {"\\gamedir\\hl2mp", "game=hl2mp", {kRavenholm, kCity, kRunoff, kCoast}},
    {"\\gamedir\\cstrike", "game=cstrike", {kCounter}},
    {"\\map\\dm_lockdown", "map=dm_lockdown", {kCity, kLounge}},
    {"\\empty\\1", "status=notempty", {kRavenholm, kCity, kCounter, kRunoff}},
    {"\\full\\1", "status=notfull", {kCity, kRunoff, kLounge, kCoast}},
    {"\\empty\\1\\full\\1", "status=notempty:notfull", {kCity, kRunoff}},
    {"\\gamedir\\hl2mp\\map\\dm_runoff\\empty\\1", "game=hl2mp,map=dm_runoff,status=notempty", {kRunoff}},
    {"\\noplayers\\1", nullptr, {kLounge, kCoast}},
    {"\\dedicated\\1", nullptr, {kRavenholm, kCity, kCounter, kRunoff, kCoast}},
    // qstat's status=dedicated sends \type\d, which the master reads alike.
    {"\\type\\d", "status=dedicated", {kRavenholm, kCity, kCounter, kRunoff, kCoast}},
    {"\\appid\\320", nullptr, {kRavenholm, kCity}},
    {"\\name_match\\*lo*", nullptr, {kCity, kLounge}},
    {"\\nand\\2\\gamedir\\hl2mp\\empty\\1", nullptr, {kCounter, kLounge, kCoast}},
    {"\\nor\\2\\map\\dm_lockdown\\full\\1", nullptr, {kRavenholm, kCounter}},
};

class MasterSteamInterop : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sim_ = new SimProcess;
    master_ = new RunningMaster;
    if (!sim_->StartWithFile(TARNWICK_SIM_BIN, kServers)) {
      setupError_ = "tarnwick-sim: " + sim_->Error();
      return;
    }
    std::vector<std::string> seed = SilentServers();
    for (const SimProcess::Server& server : sim_->Servers()) seed.push_back(Address(server));
    if (!master_->Start(seed, {"--steam-port", "0", "--steam-limit", "0", "--recheck-seconds", "1"})) {
      setupError_ = "tarnwick-master: " + master_->process.Error();
      return;
    }
    // The first re-check round learns the simulated servers' facts; until
    // then the filters list none of them.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    for (;;) {
      const Listed known = Ours("\\name_match\\*");
      if (known.error.empty() && known.servers.size() == sim_->Servers().size()) break;
      if (std::chrono::steady_clock::now() > deadline) {
        setupError_ = "the master did not learn every simulated server's facts within 30 s";
        return;
      }
      std::this_thread::sleep_for(200ms);
    }
  }
  static void TearDownTestSuite() {
    delete master_;
    delete sim_;
    master_ = nullptr;
    sim_ = nullptr;
  }

  static std::string Address(const SimProcess::Server& server) {
    return server.address + ":" + std::to_string(server.port);
  }
  static std::string Master() { return "127.0.0.1:" + std::to_string(master_->process.SteamPort()); }

  // The simulated servers of these names, as a client lists them.
  static std::vector<std::string> Expected(const std::vector<std::string>& names) {
    std::vector<std::string> servers;
    for (const SimProcess::Server& server : sim_->Servers()) {
      if (std::find(names.begin(), names.end(), server.name) != names.end()) servers.push_back(Address(server));
    }
    EXPECT_EQ(servers.size(), names.size()) << "a name that the simulator does not serve";
    std::sort(servers.begin(), servers.end());
    return servers;
  }

  // The whole list over the master's own TCP protocol.
  static std::vector<std::string> Store() {
    PlainClient tcp(master_->Port());
    const auto records = Download(tcp);
    EXPECT_TRUE(records) << "the TCP download did not end";
    std::vector<std::string> servers;
    for (const std::string& text : records.value_or(std::vector<std::string>{})) {
      const ServerRecord record = ParseServerRecord(text.c_str());
      servers.push_back(record.address + ":" + std::to_string(record.port));
    }
    std::sort(servers.begin(), servers.end());
    return servers;
  }

  static Listed Ours(const std::string& filter, const std::string& region = "") {
    std::vector<std::string> args{"master", Master()};
    if (!filter.empty()) args.insert(args.end(), {"--filter", filter});
    if (!region.empty()) args.insert(args.end(), {"--region", region});
    const CapturedRun run = RunCaptured(TARNWICK_QUERY_BIN, args, 30s);
    if (run.status != 0) return {"tarnwick-query: status " + std::to_string(run.status) + ": " + run.err, {}};
    return {"", SortedLines(run.out)};
  }

  // qstat -stma2s with ",outfile" writes the list to a file instead of
  // querying every listed server; its query arguments follow the type.
  static Listed Qstat(const std::string& queryArgs) {
    TempDir dir;
    const std::string type = "-stma2s,outfile" + (queryArgs.empty() ? "" : "," + queryArgs);
    const CapturedRun run = RunCaptured(FindOnPath("quakestat"), {type, Master() + "," + dir.File("list")}, 60s);
    if (run.status != 0) return {"qstat: status " + std::to_string(run.status) + ": " + run.err, {}};
    return {"", SortedLines(ReadWholeFile(dir.File("list")), "a2s ")};
  }

  static Listed SteamServerQuery(const std::string& folder, const std::string& filter, int region = 0xFF) {
    const CapturedRun run = RunCaptured(
        "/bin/sh", {"-c", "cd '" + folder + "' && exec node '" + std::string(TARNWICK_INTEROP_SOURCE) +
                              "/steam_master_lines.js' " + Master() + " " + std::to_string(region) + " '" +
                              filter + "'"},
        60s);
    if (run.status != 0) return {"steam-server-query: " + run.out + run.err, {}};
    return {"", SortedLines(run.out)};
  }

  // The whole list and every filter, as tarnwick-query and the store give them.
  static void ExpectOursRight(const std::vector<std::string>& store) {
    const Listed all = Ours("");
    ASSERT_TRUE(all.error.empty()) << all.error;
    EXPECT_EQ(all.servers, store);
    for (const FilterCase& c : kFilters) {
      SCOPED_TRACE(c.filter);
      const Listed ours = Ours(c.filter);
      ASSERT_TRUE(ours.error.empty()) << ours.error;
      EXPECT_EQ(ours.servers, Expected(c.names));
    }
  }

  static SimProcess* sim_;
  static RunningMaster* master_;
  static std::string setupError_;
};

SimProcess* MasterSteamInterop::sim_ = nullptr;
RunningMaster* MasterSteamInterop::master_ = nullptr;
std::string MasterSteamInterop::setupError_;

// The reference the peers are held to: the store holds the seed, and
// tarnwick-query lists it and filters it.
TEST_F(MasterSteamInterop, TarnwickQueryListsTheStore) {
  ASSERT_TRUE(setupError_.empty()) << setupError_;
  std::vector<std::string> seed = SilentServers();
  for (const SimProcess::Server& server : sim_->Servers()) seed.push_back(Address(server));
  std::sort(seed.begin(), seed.end());
  const std::vector<std::string> store = Store();
  ASSERT_EQ(store.size(), 606u);  // three pages of 231
  EXPECT_EQ(store, seed);
  ExpectOursRight(store);
  // The region is ignored.
  const Listed europe = Ours("", "3");
  ASSERT_TRUE(europe.error.empty()) << europe.error;
  EXPECT_EQ(europe.servers, store);
}

TEST_F(MasterSteamInterop, QstatListsWhatTheStoreHolds) {
  if (FindOnPath("quakestat").empty()) GTEST_SKIP() << "qstat (quakestat) is not installed: scripts/install-deps installs it";
  ASSERT_TRUE(setupError_.empty()) << setupError_;
  const std::vector<std::string> store = Store();
  ASSERT_EQ(store.size(), 606u);

  for (const char* args : {"", "region=3"}) {
    SCOPED_TRACE(args);
    const Listed all = Qstat(args);
    ASSERT_TRUE(all.error.empty()) << all.error;
    EXPECT_EQ(all.servers, store);
  }
  for (const FilterCase& c : kFilters) {
    if (c.qstat == nullptr) continue;
    SCOPED_TRACE(c.qstat);
    const Listed listed = Qstat(c.qstat);
    ASSERT_TRUE(listed.error.empty()) << listed.error;
    EXPECT_EQ(listed.servers, Expected(c.names));
    EXPECT_EQ(listed.servers, Ours(c.filter).servers);
  }
}

TEST_F(MasterSteamInterop, SteamServerQueryListsWhatTheStoreHolds) {
  const std::string folder = TARNWICK_INTEROP_SOURCE;
  const std::string missing = interop::FindNodePeers(folder);
  if (!missing.empty()) GTEST_SKIP() << missing;
  ASSERT_TRUE(setupError_.empty()) << setupError_;
  const std::vector<std::string> store = Store();
  ASSERT_EQ(store.size(), 606u);

  for (const int region : {0xFF, 3}) {
    SCOPED_TRACE(region);
    const Listed all = SteamServerQuery(folder, "", region);
    ASSERT_TRUE(all.error.empty()) << all.error;
    EXPECT_EQ(all.servers, store);
  }
  for (const FilterCase& c : kFilters) {
    SCOPED_TRACE(c.filter);
    const Listed listed = SteamServerQuery(folder, c.filter);
    ASSERT_TRUE(listed.error.empty()) << listed.error;
    EXPECT_EQ(listed.servers, Expected(c.names));
    EXPECT_EQ(listed.servers, Ours(c.filter).servers);
  }
}

}  // namespace
