// Replies captured from real servers (tests/data/captures), served from a fake
// game server on loopback and read through the program's own queries; every
// value of expected.json is checked.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "query/reply_encode.h"
#include "query/reply_parse.h"
#include "query/server_query.h"
#include "support/recording_query_sink.h"
#include "support/udp_fake_server.h"

namespace {

using nlohmann::json;

// Captures are read from this folder as NAME.bin, with expected.json beside them; the path is
// fixed when the tests are built.
const std::string kCaptures = TARNWICK_CAPTURES_DIR;

// Reads the whole file as bytes; a missing file adds a failure and yields an empty Bytes, so the
// later query or size checks fail rather than the test stopping here.
Bytes ReadCapture(const std::string& name) {
  std::ifstream in(kCaptures + "/" + name + ".bin", std::ios::binary);
  EXPECT_TRUE(in) << name;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The "expect" object of a capture in expected.json.
const json& Expected(const std::string& name) {
  // Parsed once, on first use, and kept for the rest of the run; a malformed file makes
  // json::parse throw, which fails whichever test asks first.
  static const json all = [] {
    std::ifstream in(kCaptures + "/expected.json");
    return json::parse(in);
  }();
  // at() throws when the capture or its "expect" object is missing, so a capture without
  // expectations cannot pass unchecked.
  return all.at(name).at("expect");
}

// Looks a word of expected.json up in a table; an unknown word fails the test.
template <typename T>
T Word(const std::map<std::string, T>& table, const json& value) {
  // get<std::string> throws when the value is not a string, so a number where a word belongs fails
  // too.
  const auto it = table.find(value.get<std::string>());
  if (it == table.end()) {
    ADD_FAILURE() << "no meaning known for " << value;
    // Returning T{} (an empty string or false) lets the caller's EXPECT_EQ still run and report
    // its own mismatch beside this failure.
    return T{};
  }
  return it->second;
}

using InfoCheck = std::function<void(const json&, const ServerInfo&)>;

// How each key of an info capture's expectations shows in ServerInfo.
const std::map<std::string, InfoCheck>& InfoChecks() {
  // Each key serves as the list of keys a capture may hold and as the check of that key; the info
  // test compares each capture's keys against this table.
  static const std::map<std::string, InfoCheck> checks = {
      {"protocol", [](const json& v, const ServerInfo& i) { EXPECT_EQ(i.protocol, v.get<int>()); }},
      {"name", [](const json& v, const ServerInfo& i) { EXPECT_EQ(i.name, v.get<std::string>()); }},
      {"map", [](const json& v, const ServerInfo& i) { EXPECT_EQ(i.map, v.get<std::string>()); }},
      {"folder", [](const json& v, const ServerInfo& i) { EXPECT_EQ(i.gameDir, v.get<std::string>()); }},
      {"game", [](const json& v, const ServerInfo& i) { EXPECT_EQ(i.game, v.get<std::string>()); }},
      {"appid", [](const json& v, const ServerInfo& i) { EXPECT_EQ(i.appId, v.get<int>()); }},
      {"players", [](const json& v, const ServerInfo& i) { EXPECT_EQ(i.players, v.get<int>()); }},
      {"max_players", [](const json& v, const ServerInfo& i) { EXPECT_EQ(i.maxPlayers, v.get<int>()); }},
      {"bots", [](const json& v, const ServerInfo& i) { EXPECT_EQ(i.bots, v.get<int>()); }},
      {"server_type",
       [](const json& v, const ServerInfo& i) {
         // Only "dedicated" is known; any other server_type word in expected.json fails through
         // Word.
         EXPECT_EQ(i.serverType, Word<std::string>({{"dedicated", "Dedicated"}}, v));
       }},
      {"environment",
       [](const json& v, const ServerInfo& i) {
         EXPECT_EQ(i.system, Word<std::string>({{"linux", "Linux"}, {"windows", "Windows"}, {"mac", "macOS"}}, v));
       }},
      {"visibility",
       [](const json& v, const ServerInfo& i) {
         // A "private" server is one whose password flag is set, a "public" one has it clear.
         EXPECT_EQ(i.password, Word<bool>({{"private", true}, {"public", false}}, v));
       }},
      {"vac",
       [](const json& v, const ServerInfo& i) {
         EXPECT_EQ(i.vac, Word<bool>({{"secured", true}, {"unsecured", false}}, v));
       }},
      {"version", [](const json& v, const ServerInfo& i) { EXPECT_EQ(i.version, v.get<std::string>()); }},
      {"gameport", [](const json& v, const ServerInfo& i) { EXPECT_EQ(i.gamePort, v.get<int>()); }},
      {"steamid", [](const json& v, const ServerInfo& i) { EXPECT_EQ(i.steamId, v.get<std::uint64_t>()); }},
      // No SourceTV part reads as port 0 and no name.
      {"spectator_port",
       [](const json& v, const ServerInfo& i) { EXPECT_EQ(i.sourceTvPort, v.is_null() ? 0 : v.get<int>()); }},
      {"spectator_name",
       [](const json& v, const ServerInfo& i) {
         EXPECT_EQ(i.sourceTvName, v.is_null() ? "" : v.get<std::string>());
       }},
      {"keywords", [](const json& v, const ServerInfo& i) { EXPECT_EQ(i.keywords, v.get<std::string>()); }},
      {"gameid", [](const json& v, const ServerInfo& i) { EXPECT_EQ(i.gameId, v.get<std::uint64_t>()); }},
  };
  return checks;
}

TEST(Captures, InfoRepliesOfRealServersReadAsTheirValues) {
  UdpFakeServer server;
  // One fake server serves all three captures; SetRawReply replaces the 'T' reply before each
  // query, so each capture is read on its own.
  for (const char* name : {"hll_info", "squad_info", "valheim_info"}) {
    SCOPED_TRACE(name);
    server.SetRawReply('T', ReadCapture(name));
    ServerInfo info;
    ASSERT_EQ(QueryServerInfo(server.Address(), server.Port(), info), 0);
    // None of these captures may set goldSrc.
    EXPECT_FALSE(info.goldSrc);
    // Hell Let Loose, Squad and Valheim leave the short app id 0; their app
    // is in the game id, which ServerInfo keeps whole.
    const json& expected = Expected(name);
    // Equal counts, plus a check found for every key below, mean the capture holds exactly the
    // table's keys: a key added to the table needs a value in every info capture.
    ASSERT_EQ(expected.size(), InfoChecks().size());
    for (const auto& [key, value] : expected.items()) {
      SCOPED_TRACE(key);
      const auto check = InfoChecks().find(key);
      ASSERT_NE(check, InfoChecks().end()) << "no check for " << key;
      check->second(value, info);
    }
  }
}

TEST(Captures, PlayerRepliesOfRealServersReadAsTheirValues) {
  UdpFakeServer server;
  for (const char* name : {"valheim_player", "gmod_player"}) {
    SCOPED_TRACE(name);
    const Bytes reply = ReadCapture(name);
    server.SetRawReply('U', reply);
    // Zero-filled and kPlayerBufferSize long; copied reports how many reply bytes landed in it.
    std::vector<unsigned char> buffer(kPlayerBufferSize, 0);
    std::size_t copied = 0;
    ASSERT_EQ(QueryPlayerReply(server.Address(), server.Port(), buffer.data(), buffer.size(), kQueryTimeout,
                               &copied),
              0);
    // The whole capture must arrive, none of it cut off by the buffer.
    EXPECT_EQ(copied, reply.size());
    const std::vector<PlayerInfo> players = PlayersInReply(buffer.data(), copied);

    const json& expected = Expected(name);
    // Only "count" and "players" may appear, so an unchecked key cannot slip in.
    ASSERT_EQ(expected.size(), 2u);
    // The reply's count byte is not read: the records are walked to the end.
    ASSERT_EQ(players.size(), expected.at("count").get<std::size_t>());
    const json& records = expected.at("players");
    ASSERT_EQ(records.size(), players.size());
    for (std::size_t n = 0; n < players.size(); ++n) {
      SCOPED_TRACE(n);
      const json& record = records[n];
      ASSERT_EQ(record.size(), 4u);
      EXPECT_EQ(players[n].index, record.at("index").get<int>());
      EXPECT_EQ(players[n].name, record.at("name").get<std::string>());
      EXPECT_EQ(players[n].score, record.at("score").get<int>());
      // Whole seconds, truncated toward zero.
      EXPECT_EQ(players[n].seconds, static_cast<std::int32_t>(std::trunc(record.at("duration").get<double>())));
    }
  }
}

TEST(Captures, ARulesReplySplitInSourceFragmentsReadsAsItsValues) {
  const Bytes whole = ReadCapture("gmod_rules");
  // The size pins the capture file, so a replaced capture shows here before the fragment checks
  // below.
  ASSERT_EQ(whole.size(), 6371u);
  // The fragment count is pinned too, and the loop below checks that each fragment's body stays
  // within the size passed to SplitSourceReply.
  const std::vector<Bytes> fragments = SplitSourceReply(whole, 0x4A2B, 1248, false);
  ASSERT_EQ(fragments.size(), 6u);
  for (const Bytes& f : fragments) EXPECT_LE(f.size() - 12, 1248u);  // 12: the fragment header
  const json& expected = Expected("gmod_rules");
  ASSERT_EQ(expected.size(), 2u);
  RuleList expectedRules;
  // Each rule is a two-element array of name and value, kept in the file's order, since RuleList
  // is compared whole.
  for (const json& pair : expected.at("rules")) {
    ASSERT_EQ(pair.size(), 2u);
    expectedRules.push_back({pair[0].get<std::string>(), pair[1].get<std::string>()});
  }
  ASSERT_EQ(expectedRules.size(), expected.at("count").get<std::size_t>());

  // The same fragments in order and reversed: the query must give the same rules whatever order
  // the datagrams arrive in.
  const std::pair<const char*, std::vector<Bytes>> orders[] = {
      {"in order", fragments},
      {"last first", std::vector<Bytes>(fragments.rbegin(), fragments.rend())},
  };
  UdpFakeServer server;
  for (const auto& [label, datagrams] : orders) {
    SCOPED_TRACE(label);
    // The 'V' request is now answered with this label's datagram list.
    server.SetRawDatagrams('V', datagrams);
    RecordingQuerySink sink;
    RuleList rules;
    ASSERT_EQ(QueryRules(server.Address(), server.Port(), rules, sink), 0);
    // A correct reassembly reports nothing to the sink; any message means the query saw something
    // it did not expect.
    EXPECT_TRUE(sink.messages.empty());
    EXPECT_EQ(rules, expectedRules);
  }
}

}  // namespace
