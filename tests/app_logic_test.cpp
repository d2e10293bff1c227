// What the main window decides without a window: the texts of a row, which
// servers get or keep one, how a typed address is read and which box refuses
// a server. Queries go to fake game servers on loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "app/add_server.h"
#include "app/server_rows.h"
#include "settings/game_profile.h"
#include "support/udp_fake_server.h"

using namespace std::chrono_literals;

namespace {

constexpr auto kShortQuery = 300ms;

ServerInfo Info() {
  ServerInfo info;
  info.address = "127.0.0.1";
  info.port = 27015;
  info.name = "Ravenholm Nights";
  info.map = "dm_overwatch";
  info.game = "Half-Life 2";
  info.serverType = "Dedicated";
  info.players = 3;
  info.maxPlayers = 24;
  info.protocol = 6;
  info.pingMs = 12.7;
  return info;
}

TEST(ServerRowTexts, CellsInColumnOrder) {
  EXPECT_EQ(ServerRowTexts(Info()),
            (RowTexts{"Dedicated", "127.0.0.1:27015", "Ravenholm Nights", "3/24", "dm_overwatch", "12"}));
}

TEST(ServerRowTexts, PingIsCutTowardZero) {
  struct Case {
    double ms;
    const char* cell;
  };
  const Case cases[] = {{0.4, "0"}, {35.9, "35"}, {999.99, "999"}, {0.0, "0"}, {1.0, "1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ms);
    ServerInfo info = Info();
    info.pingMs = c.ms;
    EXPECT_EQ(ServerRowTexts(info)[5], c.cell);
  }
}

TEST(ServerRowTexts, EmptyTypeAndOddTextsPassThrough) {
  ServerInfo info = Info();
  info.serverType.clear();
  info.name = "a:b (c) \xE9";
  info.players = -1;
  EXPECT_EQ(ServerRowTexts(info)[0], "");
  EXPECT_EQ(ServerRowTexts(info)[2], "a:b (c) \xE9");
  EXPECT_EQ(ServerRowTexts(info)[3], "-1/24");
}

TEST(ServerRows, BackgroundMapAndListedGameCompareExactly) {
  struct Case {
    const char* text;
    bool background;  // as the map
    bool listed;      // as the game
  };
  const Case cases[] = {
      {"background01", true, false},  {"Background01", false, false}, {"background01b", false, false},
      {"background0", false, false},   {"Half-Life 2", false, true},   {"half-life 2", false, false},
      {"Half-Life 2 ", false, false},  {"Half-Life 2 Deathmatch", false, false}, {"", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ServerInfo info = Info();
    info.map = c.text;
    info.game = c.text;
    EXPECT_EQ(IsBackgroundMap(info), c.background);
    EXPECT_EQ(ProfileListsServer(GameProfile::kHalfLife2Of2004, info), c.listed);
  }
}

TEST(ServerRows, SplitAddressCell) {
  struct Case {
    std::string cell;
    std::size_t portSize;
    std::string host;
    int port;
  };
  const Case cases[] = {
      {"192.168.0.1:27015", 20, "192.168.0.1", 27015},
      {"127.0.0.1:", 20, "127.0.0.1", 0},
      {"127.0.0.1", 20, "127.0.0.1", 0},
      {"127.0.0.1:27a", 20, "127.0.0.1", 27},
      {"", 20, "", 0},
      // The port text keeps what its buffer holds: 19 characters, or 99.
      {"h:" + std::string(18, '0') + "12", 20, "h", 1},
      {"h:" + std::string(18, '0') + "12", 100, "h", 12},
      // The cell is read as 200 bytes hold it: a host too long ends the walk.
      {std::string(250, 'a') + ":27015", 20, std::string(199, 'a'), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cell);
    const RowAddress where = SplitAddressCell(c.cell, c.portSize);
    EXPECT_EQ(where.host, c.host);
    EXPECT_EQ(where.port, c.port);
  }
}

TEST(ServerRows, CutToBufferKeepsWholeCharacters) {
  EXPECT_EQ(CutToBuffer("abcdef", 4), "abc");
  EXPECT_EQ(CutToBuffer("abc", 4), "abc");
  EXPECT_EQ(CutToBuffer("abcd", 4), "abc");
  EXPECT_EQ(CutToBuffer("ab\xC3\xA9", 4), "ab");  // é would be split
  EXPECT_EQ(CutToBuffer("a\xC3\xA9z", 4), "a\xC3\xA9");
  EXPECT_EQ(CutToBuffer("abc", 0), "");
  EXPECT_EQ(CutToBuffer("abc", 1), "");
}

TEST(ServerRows, CountText) {
  EXPECT_EQ(ServerCountText(0), "Total Servers: 0");
  EXPECT_EQ(ServerCountText(123), "Total Servers: 123");
}

ServerDescription Described(const std::string& map, const std::string& game) {
  ServerDescription d;
  d.name = "Fake";
  d.map = map;
  d.game = game;
  return d;
}

TEST(ServerRows, QueryNewRowSkipsSilentAndBackgroundServers) {
  struct Case {
    const char* name;
    std::string map;
    std::string game;
    bool silent;
    bool row;
  };
  const Case cases[] = {
      {"answers", "dm_lockdown", "Half-Life 2", false, true},
      {"another game still gets a row", "de_dust", "Counter-Strike", false, true},
      {"background map", "background01", "Half-Life 2", false, false},
      {"map differs in case", "Background01", "Half-Life 2", false, true},
      {"longer map name", "background01b", "Half-Life 2", false, true},
      {"silent", "dm_lockdown", "Half-Life 2", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UdpFakeServer server(Described(c.map, c.game));
    server.SetAllSilent(c.silent);
    const std::optional<RowTexts> row = QueryNewRow(server.Address(), server.Port(), kShortQuery);
    ASSERT_EQ(row.has_value(), c.row);
    if (row) {
      EXPECT_EQ((*row)[1], "127.0.0.1:" + std::to_string(server.Port()));
      EXPECT_EQ((*row)[4], c.map);
    }
  }
}

TEST(AddServer, TypedServerIsParsedThenResolved) {
  struct Case {
    std::string typed;
    std::string host;
    int port;
    bool portValid;
    std::string address;
    std::string key;
  };
  const Case cases[] = {
      {"192.168.0.1:27016", "192.168.0.1", 27016, true, "192.168.0.1", "192.168.0.1:27016"},
      {"192.168.0.1", "192.168.0.1", 27015, true, "192.168.0.1", "192.168.0.1:27015"},
      {"192.168.0.1:", "192.168.0.1", 27015, true, "192.168.0.1", "192.168.0.1:27015"},
      {"192.168.0.1:abc", "192.168.0.1", 0, false, "192.168.0.1", "192.168.0.1:0"},
      {"192.168.0.1:27a", "192.168.0.1", 27, true, "192.168.0.1", "192.168.0.1:27"},
      {"192.168.0.1: 42", "192.168.0.1", 42, true, "192.168.0.1", "192.168.0.1:42"},
      // Ports outside 1-65535 are refused, not wrapped into another port.
      {"192.168.0.1:-5", "192.168.0.1", -5, false, "192.168.0.1", "192.168.0.1:-5"},
      {"127.0.0.1:92551", "127.0.0.1", 92551, false, "127.0.0.1", "127.0.0.1:92551"},
      {"127.0.0.1:65536", "127.0.0.1", 65536, false, "127.0.0.1", "127.0.0.1:65536"},
      {"127.0.0.1:65535", "127.0.0.1", 65535, true, "127.0.0.1", "127.0.0.1:65535"},
      {"127.0.0.1:1", "127.0.0.1", 1, true, "127.0.0.1", "127.0.0.1:1"},
      // A name is looked up; the key keeps the name, so it never matches a cell.
      {"localhost:27020", "localhost", 27020, true, "127.0.0.1", "localhost:27020"},
      {"nonexistent.invalid", "nonexistent.invalid", 27015, true, "", "nonexistent.invalid:27015"},
      // Three dots and no letter count as dotted, whatever the numbers.
      {"1.2.3.999", "1.2.3.999", 27015, true, "1.2.3.999", "1.2.3.999:27015"},
      // Every colon after the first is dropped from the port text.
      {"10.0.0.1:27:015", "10.0.0.1", 27015, true, "10.0.0.1", "10.0.0.1:27015"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    std::optional<TypedServer> typed = ParseTypedServer(c.typed);
    ASSERT_TRUE(typed.has_value());
    EXPECT_EQ(typed->host, c.host);
    EXPECT_EQ(typed->port, c.port);
    EXPECT_EQ(typed->portValid, c.portValid);
    EXPECT_EQ(typed->duplicateKey, c.key);
    // Parsing looks nothing up: that waits for the worker.
    EXPECT_EQ(typed->address, "");
    ResolveTypedServer(*typed);
    EXPECT_EQ(typed->address, c.address);
  }
  EXPECT_FALSE(ParseTypedServer("").has_value());
}

TEST(AddServer, PortOutsideTheRangeIsNeitherQueriedNorWrapped) {
  // 92551 is 27015 in its low 16 bits: a server there must not be asked.
  UdpFakeServer server;
  const int wrapped = server.Port() + 65536;
  std::optional<TypedServer> typed = ParseTypedServer("127.0.0.1:" + std::to_string(wrapped));
  ASSERT_TRUE(typed.has_value());
  ResolveTypedServer(*typed);
  ServerInfo info;
  EXPECT_EQ(VerifyTypedServer(*typed, info, kShortQuery), -2);
  EXPECT_EQ(VerificationRefusal(-2, info), std::optional<std::string>("Server failed to respond"));
  EXPECT_EQ(server.Requests('T'), 0);

  typed = ParseTypedServer("127.0.0.1:" + std::to_string(server.Port()));
  ResolveTypedServer(*typed);
  EXPECT_EQ(VerifyTypedServer(*typed, info, kShortQuery), 0);
  EXPECT_EQ(info.port, server.Port());
}

TEST(AddServer, TypedTextIsReadAsTheFieldBufferHoldsIt) {
  // 1023 characters are read.
  std::optional<TypedServer> longName = ParseTypedServer(std::string(1030, 'x'));
  ASSERT_TRUE(longName.has_value());
  EXPECT_EQ(longName->host, std::string(1023, 'x'));
  ResolveTypedServer(*longName);
  EXPECT_EQ(longName->address, "");  // no such name
  EXPECT_EQ(longName->duplicateKey, std::string(1023, 'x') + ":27015");
  // The port text keeps 99 characters: here only blanks, so port 0.
  const std::optional<TypedServer> longPort = ParseTypedServer("10.0.0.1:" + std::string(100, ' ') + "12");
  ASSERT_TRUE(longPort.has_value());
  EXPECT_EQ(longPort->port, 0);
  EXPECT_FALSE(longPort->portValid);
}

TEST(AddServer, VerificationRefusals) {
  struct Case {
    const char* name;
    int result;
    int protocol;
    std::string game;
    std::optional<std::string> box;
  };
  const Case cases[] = {
      {"no socket", -1, 6, "Half-Life 2", std::string("Failed to create socket")},
      {"not sent", -2, 6, "Half-Life 2", std::string("Server failed to respond")},
      {"no reply", -3, 6, "Half-Life 2", std::string("Server failed to respond")},
      {"protocol 7", 0, 7, "Half-Life 2", std::string("Server is not running the source engine, Protocol: 7")},
      {"protocol is tested first", 0, 48, "Counter-Strike",
       std::string("Server is not running the source engine, Protocol: 48")},
      {"game with a suffix", 0, 6, "Half-Life 2 Deathmatch",
       std::string("Server running invalid game, Game: Half-Life 2 Deathmatch Correct Game: Half-Life 2")},
      {"game in other case", 0, 6, "half-life 2",
       std::string("Server running invalid game, Game: half-life 2 Correct Game: Half-Life 2")},
      {"empty game", 0, 6, "", std::string("Server running invalid game, Game:  Correct Game: Half-Life 2")},
      {"passes", 0, 6, "Half-Life 2", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServerInfo info = Info();
    info.protocol = c.protocol;
    info.game = c.game;
    EXPECT_EQ(VerificationRefusal(c.result, info), c.box);
  }
  EXPECT_STREQ(kVerifyCaption, "WinSock Error!");
}

TEST(AddServer, HelpTextNamesBothFormsAndTheDefaultPort) {
  const std::string text = kAddressHelpText;
  EXPECT_NE(text.find("Hostname/IP:PORT"), std::string::npos);
  EXPECT_NE(text.find("\nHostname/IP\n"), std::string::npos);
  EXPECT_NE(text.find("192.168.0.1:27016"), std::string::npos);
  EXPECT_NE(text.find("hl2.example.com"), std::string::npos);
  EXPECT_NE(text.find("27015"), std::string::npos);
  EXPECT_STREQ(kAddressHelpCaption, "Help");
}

}  // namespace
