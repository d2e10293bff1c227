// tarnwick-query against two clients other people wrote, qstat and GameDig,
// on tarnwick-sim servers of every dialect: each peer's decoding of names,
// maps, counts, players and rules must match tarnwick-query --json's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "interop/node_peers.h"
#include "support/temp_dir.h"
#include "tools/tarnwick-sim/sim_process.h"

namespace {

using namespace std::chrono_literals;

// What one client decoded of one server.
struct Decoded {
  std::string error;  // set when the client got nothing
  std::string name;
  std::string map;
  int players = -1;
  int maxPlayers = -1;
  std::vector<std::tuple<std::string, int, int>> playerList;  // name, score, whole seconds; sorted
  std::vector<std::pair<std::string, std::string>> rules;     // the servers' own (tw_...), in order
};

void Finish(Decoded& d) {
  std::sort(d.playerList.begin(), d.playerList.end());
  // Peers add rules of their own (qstat: protocol, gamedir, ...): only the servers' count.
  d.rules.erase(std::remove_if(d.rules.begin(), d.rules.end(),
                               [](const auto& r) { return r.first.rfind("tw_", 0) != 0; }),
                d.rules.end());
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> out;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, '\t')) out.push_back(field);
  return out;
}

// tarnwick-query --json: the three queries. Test texts hold no escapes.
Decoded Ours(int port) {
  Decoded d;
  const std::string server = "127.0.0.1:" + std::to_string(port);
  const CapturedRun info = RunCaptured(TARNWICK_QUERY_BIN, {"info", server, "--json"});
  const CapturedRun players = RunCaptured(TARNWICK_QUERY_BIN, {"players", server, "--json"});
  const CapturedRun rules = RunCaptured(TARNWICK_QUERY_BIN, {"rules", server, "--json"});
  if (info.status != 0 || players.status != 0 || rules.status != 0) {
    d.error = info.err + players.err + rules.err;
    return d;
  }
  std::smatch m;
  if (std::regex_search(info.out, m, std::regex(R"re("name":"([^"]*)","map":"([^"]*)")re"))) {
    d.name = m[1];
    d.map = m[2];
  }
  if (std::regex_search(info.out, m, std::regex(R"re("players":(\d+),"maxPlayers":(\d+))re"))) {
    d.players = std::stoi(m[1]);
    d.maxPlayers = std::stoi(m[2]);
  }
  const std::regex player(R"re(\{"index":\d+,"name":"([^"]*)","score":(-?\d+),"seconds":(-?\d+)\})re");
  for (std::sregex_iterator i(players.out.begin(), players.out.end(), player), end; i != end; ++i) {
    d.playerList.emplace_back((*i)[1], std::stoi((*i)[2]), std::stoi((*i)[3]));
  }
  const std::regex rule(R"re(\{"key":"([^"]*)","value":"([^"]*)"\})re");
  for (std::sregex_iterator i(rules.out.begin(), rules.out.end(), rule), end; i != end; ++i) {
    d.rules.emplace_back((*i)[1], (*i)[2]);
  }
  Finish(d);
  return d;
}

// qstat's tab-separated raw output: info and players, then rules, from two
// runs (one that asks both gives up on players when the rules fail).
Decoded Qstat(const std::string& type, int port) {
  Decoded d;
  const std::string server = "127.0.0.1:" + std::to_string(port);
  const std::string qstat = FindOnPath("quakestat");
  const CapturedRun players = RunCaptured(qstat, {"-raw", "\t", "-" + type, server, "-P", "-retry", "1"});
  const CapturedRun rules = RunCaptured(qstat, {"-raw", "\t", "-" + type, server, "-R", "-retry", "1"});
  std::istringstream in(players.out);
  std::string line;
  bool first = true;
  while (std::getline(in, line)) {
    const auto f = Fields(line);
    if (first) {
      first = false;
      if (f.size() < 6) {
        d.error = "qstat: " + line;
        return d;
      }
      d.name = f[2];
      d.map = f[3];
      d.maxPlayers = std::atoi(f[4].c_str());
      d.players = std::atoi(f[5].c_str());
    } else if (f.size() == 3) {
      d.playerList.emplace_back(f[0], std::atoi(f[1].c_str()), std::atoi(f[2].c_str()));
    }
  }
  std::istringstream ruleLines(rules.out);
  std::getline(ruleLines, line);  // the server line
  if (std::getline(ruleLines, line)) {
    for (const std::string& pair : Fields(line)) {
      const auto eq = pair.find('=');
      if (eq != std::string::npos) d.rules.emplace_back(pair.substr(0, eq), pair.substr(eq + 1));
    }
  }
  Finish(d);
  return d;
}

Decoded GameDig(const std::string& folder, const std::string& type, int port) {
  Decoded d;
  const CapturedRun run = RunCaptured(
      "/bin/sh", {"-c", "cd '" + folder + "' && exec node '" + std::string(TARNWICK_INTEROP_SOURCE) +
                            "/gamedig_lines.js' " + type + " 127.0.0.1 " + std::to_string(port)});
  std::istringstream in(run.out);
  std::string line;
  while (std::getline(in, line)) {
    const auto f = Fields(line);
    if (f.empty()) continue;
    if (f[0] == "error") d.error = "GameDig: " + (f.size() > 1 ? f[1] : "");
    if (f[0] == "info" && f.size() == 5) {
      d.name = f[1];
      d.map = f[2];
      d.players = std::atoi(f[3].c_str());
      d.maxPlayers = std::atoi(f[4].c_str());
    }
    if (f[0] == "player" && f.size() == 4) {
      d.playerList.emplace_back(f[1], std::atoi(f[2].c_str()), std::atoi(f[3].c_str()));
    }
    if (f[0] == "rule" && f.size() == 3) d.rules.emplace_back(f[1], f[2]);
  }
  if (run.status != 0 && d.error.empty()) d.error = "GameDig: " + run.err;
  Finish(d);
  return d;
}

// Forty rules and six players, enough to split at 200 bytes.
std::string Server(const std::string& name, const std::string& keys) {
  std::string text = "[server]\nname = " + name + "\nmap = dm_runoff\nmax_players = 24\n" + keys;
  for (int i = 0; i < 40; ++i) {
    text += "rule = tw_rule_" + std::to_string(i) + " = value " + std::to_string(i * 7) + "\n";
  }
  for (int i = 0; i < 6; ++i) {
    text += "player = " + std::to_string(i) + ", " + std::to_string(i * 5 - 3) + ", " + std::to_string(i * 97) +
            ".75, Player " + std::to_string(i) + "\n";
  }
  return text;
}

// How much of a server a peer decodes; less than all is a known gap of the
// peer, named at its case. A gap that closes fails the test, so that the
// comparison is widened.
enum class Compared { kAll, kNoRules, kInfoOnly };

struct Case {
  const char* server;
  Compared compared;
};

void ExpectSame(const Decoded& ours, const Decoded& peer, Compared compared) {
  ASSERT_TRUE(ours.error.empty()) << ours.error;
  ASSERT_TRUE(peer.error.empty()) << peer.error;
  EXPECT_EQ(peer.name, ours.name);
  EXPECT_EQ(peer.map, ours.map);
  EXPECT_EQ(peer.players, ours.players);
  EXPECT_EQ(peer.maxPlayers, ours.maxPlayers);
  ASSERT_EQ(ours.playerList.size(), 6u);
  ASSERT_EQ(ours.rules.size(), 40u);
  if (compared == Compared::kInfoOnly) {
    EXPECT_TRUE(peer.playerList.empty()) << "the peer decodes the players now: compare them";
  } else {
    EXPECT_EQ(peer.playerList, ours.playerList);
  }
  if (compared == Compared::kAll) {
    EXPECT_EQ(peer.rules, ours.rules);
  } else {
    EXPECT_TRUE(peer.rules.empty()) << "the peer decodes the rules now: compare them";
  }
}

class Interop : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sim_ = new SimProcess;
    const std::string file =
        Server("Old", "") + Server("Today", "dialect = today\n") +
        Server("Split", "dialect = today\nsplit_size = 200\n") +
        Server("Split, app 4000", "dialect = today\napp_id = 4000\nsplit_size = 200\n") +
        Server("Packed", "dialect = today\nsplit_size = 200\ncompress = bzip2\n") +
        Server("Gold m", "dialect = goldsrc\nsplit_size = 200\n") +
        Server("Gold I", "dialect = goldsrc\ngoldsrc_info = I\nsplit_size = 200\n");
    if (!sim_->StartWithFile(TARNWICK_SIM_BIN, file)) simError_ = sim_->Error();
  }
  static void TearDownTestSuite() {
    delete sim_;
    sim_ = nullptr;
  }

  static int Port(const std::string& name) {
    for (const auto& s : sim_->Servers()) {
      if (s.name == name) return s.port;
    }
    ADD_FAILURE() << "no server " << name;
    return 0;
  }

  // GameDig as scripts/install-interop-peers installed it; the reason when
  // it is not there.
  static std::string FindGameDig(std::string& folder) {
    folder = TARNWICK_INTEROP_SOURCE;
    return interop::FindNodePeers(folder);
  }

  static SimProcess* sim_;
  static std::string simError_;
};

SimProcess* Interop::sim_ = nullptr;
std::string Interop::simError_;

TEST_F(Interop, QstatA2sDecodesWhatTarnwickQueryDoes) {
  if (FindOnPath("quakestat").empty()) GTEST_SKIP() << "qstat (quakestat) is not installed: scripts/install-deps installs it";
  ASSERT_TRUE(simError_.empty()) << simError_;
  const Case cases[] = {
      // -a2s asks for players and rules only after a challenge to its
      // information request, and not of an 'I' reply of protocol 48.
      {"Old", Compared::kInfoOnly},
      {"Today", Compared::kAll},
      // qstat takes a split reply of app 320 for the GoldSrc form (its known misreading).
      {"Split", Compared::kNoRules},
      {"Split, app 4000", Compared::kAll},
      // qstat has no bzip2.
      {"Packed", Compared::kNoRules},
      {"Gold m", Compared::kAll},
      {"Gold I", Compared::kInfoOnly},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.server);
    ExpectSame(Ours(Port(c.server)), Qstat("a2s", Port(c.server)), c.compared);
  }
}

TEST_F(Interop, QstatHl2sDecodesTheTwoThousandFourServer) {
  if (FindOnPath("quakestat").empty()) GTEST_SKIP() << "qstat (quakestat) is not installed: scripts/install-deps installs it";
  ASSERT_TRUE(simError_.empty()) << simError_;
  // -hl2s sends only the 6-byte requests, which today's servers ignore.
  ExpectSame(Ours(Port("Old")), Qstat("hl2s", Port("Old")), Compared::kAll);
  EXPECT_FALSE(Qstat("hl2s", Port("Today")).error.empty());
}

TEST_F(Interop, GameDigDecodesWhatTarnwickQueryDoes) {
  std::string folder;
  const std::string missing = FindGameDig(folder);
  if (!missing.empty()) GTEST_SKIP() << missing;
  ASSERT_TRUE(simError_.empty()) << simError_;
  struct DigCase {
    const char* server;
    const char* type;
  };
  // "Gold m" is left out: GameDig takes only an 'I' reply to a challenged request.
  const DigCase cases[] = {{"Old", "hl2d"},    {"Today", "hl2d"},  {"Split", "hl2d"},
                           {"Split, app 4000", "hl2d"}, {"Packed", "hl2d"}, {"Gold I", "hld"}};
  for (const DigCase& c : cases) {
    SCOPED_TRACE(c.server);
    ExpectSame(Ours(Port(c.server)), GameDig(folder, c.type, Port(c.server)), Compared::kAll);
  }
  EXPECT_FALSE(GameDig(folder, "hld", Port("Gold m")).error.empty());
}

}  // namespace
