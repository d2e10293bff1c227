// What the main window decides without a window: the texts of a row, which
// servers get or keep one, how a typed address is read and which box refuses
// a server. Queries go to fake game servers on loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "app/add_server.h"
#include "app/server_list_model.h"
#include "app/server_rows.h"
#include "settings/game_profile.h"
#include "support/udp_fake_server.h"

using namespace std::chrono_literals;

namespace {

// Query timeout for the fake servers on loopback; it is short because every silent case must wait
// it out in full before the query gives up.
constexpr auto kShortQuery = 300ms;

// A reply as a normally answering server gives it, on the default query port 27015; each test
// changes only the fields it checks, and the ping of 12.7 shows as "12".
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

// With botsInPlayers left false, the Players cell holds only players/max; true stands for a hidden
// Bots column.
CellOptions Cells(bool botsInPlayers = false) {
  CellOptions options;
  options.botsInPlayers = botsInPlayers;
  return options;
}

// The texts of the default layout's columns, in layout order; that layout has six columns, as
// checked at the end of ColumnsKeepTheirNumbersAndTitles.
std::vector<std::string> OriginalCells(const ServerRow& row, const CellOptions& options = {}) {
  std::vector<std::string> cells;
  for (const ShownColumn& shown : DefaultColumnLayout()) cells.push_back(CellText(row, shown.column, options));
  return cells;
}

// The six original cells come from the common reply, while the extra facts set here are kept on
// the row and shown by the extra columns.
TEST(ServerRow, ReplyFactsAndTheOriginalCellsInColumnOrder) {
  ServerInfo info = Info();
  info.bots = 2;
  info.password = true;
  info.vac = true;
  info.system = "Linux";
  info.gamePort = 27016;
  info.appId = 320;
  info.gameDir = "hl2mp";
  // The third argument is the answer's time and comes back unchanged as lastAnswered.
  const std::optional<ServerRow> row = RowFromReply(info, RowSource::kDownload, 1700000000);
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(OriginalCells(*row),
            (std::vector<std::string>{"Dedicated", "127.0.0.1:27015", "Ravenholm Nights", "3/24", "dm_overwatch", "12"}));
  EXPECT_EQ(row->bots, 2);
  EXPECT_TRUE(row->password);
  EXPECT_TRUE(row->vac);
  EXPECT_EQ(row->system, "Linux");
  EXPECT_EQ(row->appId, 320);
  EXPECT_EQ(row->gameDir, "hl2mp");
  EXPECT_EQ(row->lastAnswered, 1700000000);
  // JoinPort prefers the reply's game port 27016 over the query port 27015.
  EXPECT_EQ(row->JoinPort(), 27016);
  EXPECT_EQ(CellText(*row, Column::kGamePort, Cells()), "27016");
  EXPECT_EQ(CellText(*row, Column::kGame, Cells()), "Half-Life 2");
  EXPECT_EQ(CellText(*row, Column::kBots, Cells()), "2");
  EXPECT_EQ(CellText(*row, Column::kVac, Cells()), kVacMark);
  EXPECT_EQ(CellText(*row, Column::kSystem, Cells()), "Linux");
  EXPECT_EQ(CellText(*row, Column::kCountry, Cells()), "");  // looked up by whoever builds the row
  // Country is filled in on a copy, and the cell shows whatever text is stored.
  ServerRow placed = *row;
  placed.country = "SE";
  EXPECT_EQ(CellText(placed, Column::kCountry, Cells()), "SE");
  // The bots join the Players cell only while their own column is hidden.
  EXPECT_EQ(CellText(*row, Column::kPlayers, Cells(true)), "3/24 (2 bots)");
  // A favourite row's Type cell is the favourite mark followed by the server type, with nothing
  // between them.
  ServerRow favourite = *row;
  favourite.favourite = true;
  EXPECT_EQ(CellText(favourite, Column::kType, Cells()), std::string(kFavouriteMark) + "Dedicated");
}

TEST(ServerRow, PingIsCutTowardZero) {
  struct Case {
    double ms;
    const char* cell;
  };
  // Values are cut, not rounded: 35.9 gives "35" and 999.99 gives "999"; a negative ping and one
  // as large as 1e300 both show "0" rather than any other number.
  const Case cases[] = {{0.4, "0"}, {35.9, "35"}, {999.99, "999"}, {0.0, "0"}, {1.0, "1"}, {-5.0, "0"}, {1e300, "0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ms);
    ServerInfo info = Info();
    info.pingMs = c.ms;
    EXPECT_EQ(CellText(*RowFromReply(info, RowSource::kDownload, 1), Column::kPing, Cells()), c.cell);
  }
}

TEST(ServerRow, EmptyTypeAndOddTextsPassThrough) {
  ServerInfo info = Info();
  info.serverType.clear();
  // A lone byte E9 is not valid UTF-8 on its own, yet the title passes through byte for byte, as
  // do the colon and parentheses.
  info.name = "a:b (c) \xE9";
  info.players = -1;
  const ServerRow row = *RowFromReply(info, RowSource::kDownload, 1);
  EXPECT_EQ(CellText(row, Column::kType, Cells()), "");
  EXPECT_EQ(CellText(row, Column::kTitle, Cells()), "a:b (c) \xE9");
  // A negative player count is printed as it stands, and no bots suffix is added here even with
  // botsInPlayers set.
  EXPECT_EQ(CellText(row, Column::kPlayers, Cells(true)), "-1/24");
}

// Only four dot-separated numbers of at most 255 give a row, from a reply or as a silent row;
// ParseTypedServer, by contrast, takes 1.2.3.999.
TEST(ServerRow, OnlyDottedSendersGetARow) {
  ServerInfo info = Info();
  for (const char* address : {"", "localhost", "1.2.3", "1.2.3.4.5", "256.1.1.1"}) {
    SCOPED_TRACE(address);
    info.address = address;
    EXPECT_FALSE(RowFromReply(info, RowSource::kDownload, 1).has_value());
    EXPECT_FALSE(SilentRow(address, 27015, "name", RowSource::kFavourite).has_value());
  }
}

TEST(ServerRow, ASilentRowShowsOnlyItsAddressAndName) {
  // A silent row stands for a stored server that has not answered: answered is false, and it holds
  // only its address, port and last known name.
  const ServerRow row = *SilentRow("10.1.2.3", 27016, "Last seen name", RowSource::kFavourite);
  EXPECT_FALSE(row.answered);
  EXPECT_EQ(OriginalCells(row), (std::vector<std::string>{"", "10.1.2.3:27016", "Last seen name", "", "", ""}));
  // Columns from kOriginalColumnCount up to kColumnCount are the extra ones outside the default
  // layout; a silent row leaves all of them empty too.
  for (int column = kOriginalColumnCount; column < kColumnCount; ++column) {
    EXPECT_EQ(CellText(row, static_cast<Column>(column), Cells()), "") << column;
  }
}

// TakeFacts copies the fresh reply's facts into the row but keeps its sequence, favourite flag and
// source, so a stored favourite stays one; answered turns true.
TEST(ServerRow, TakingFreshFactsKeepsWhatTheRowIsToTheUser) {
  ServerRow row = *SilentRow("10.1.2.3", 27016, "old", RowSource::kFavourite);
  row.sequence = 42;
  row.favourite = true;
  ServerInfo info = Info();
  info.address = "10.1.2.3";
  info.port = 27016;
  TakeFacts(row, *RowFromReply(info, RowSource::kDownload, 5));
  EXPECT_EQ(row.sequence, 42u);
  EXPECT_TRUE(row.favourite);
  EXPECT_EQ(row.source, RowSource::kFavourite);
  EXPECT_TRUE(row.answered);
  EXPECT_EQ(row.name, "Ravenholm Nights");
}

// A row whose server stopped answering keeps every cell but the ping, which
// it no longer knows; an answer brings the row back to life.
TEST(ServerRow, ARowThatStoppedAnsweringShowsItsLastFactsWithoutAPing) {
  ServerListModel model;
  // Append returns the slot the row went into; the model's calls below find a row by its sequence
  // instead.
  const std::size_t slot = model.Append(*RowFromReply(Info(), RowSource::kDownload, 1700000000));
  model.Append(*SilentRow("10.1.2.3", 27016, "never", RowSource::kFavourite));
  const std::uint64_t sequence = model.Row(slot).sequence;
  // Every cell of the answering row is recorded so that each can be compared after the row goes
  // silent.
  std::vector<std::string> alive;
  for (int column = 0; column < kColumnCount; ++column) {
    alive.push_back(CellText(model.Row(slot), static_cast<Column>(column), Cells()));
  }

  // MarkSilent returns the slot to repaint only when it changes an answered row; a second call, a
  // row that never answered, or an unknown sequence all give nullopt.
  EXPECT_EQ(model.MarkSilent(sequence), std::optional<std::size_t>(slot));
  EXPECT_FALSE(model.MarkSilent(sequence).has_value());  // already marked: nothing to repaint
  EXPECT_FALSE(model.MarkSilent(model.Row(1).sequence).has_value());  // never answered: nothing to mark
  EXPECT_FALSE(model.Row(1).silent);
  EXPECT_FALSE(model.MarkSilent(sequence + 99).has_value());
  const ServerRow& row = model.Row(slot);
  EXPECT_TRUE(row.silent);
  EXPECT_FALSE(row.Answering());
  for (int column = 0; column < kColumnCount; ++column) {
    const Column c = static_cast<Column>(column);
    // Only the ping cell changes, to kNoPing; every other cell keeps the text it had while
    // answering.
    EXPECT_EQ(CellText(row, c, Cells()), c == Column::kPing ? std::string(kNoPing) : alive[column]) << column;
  }
  EXPECT_EQ(CellText(row, Column::kPing, Cells()), "\xE2\x80\x94");  // U+2014

  ServerInfo info = Info();
  info.pingMs = 8.0;
  // Update with a fresh reply for the same sequence clears silent, and the ping shows again, cut
  // from 8.0 to "8".
  ASSERT_TRUE(model.Update(sequence, *RowFromReply(info, RowSource::kDownload, 1700000100)).has_value());
  EXPECT_FALSE(model.Row(slot).silent);
  EXPECT_TRUE(model.Row(slot).Answering());
  EXPECT_EQ(CellText(model.Row(slot), Column::kPing, Cells()), "8");
}

TEST(ServerRow, ColumnsKeepTheirNumbersAndTitles) {
  // Each title's index in this array is its column's number, so the order here fixes the Column
  // numbering.
  const char* titles[] = {"Type", "Address", "Title", "Players", "Map", "Ping", "Password",
                          "VAC", "Bots", "Game", "System", "Game port", "Last answered", "Country"};
  for (int column = 0; column < kColumnCount; ++column) {
    EXPECT_STREQ(ColumnTitle(static_cast<Column>(column)), titles[column]);
    EXPECT_GT(DefaultColumnWidth(static_cast<Column>(column)), 0);
  }
  // IsColumn refuses the values just outside 0 to kColumnCount - 1.
  EXPECT_FALSE(IsColumn(-1));
  EXPECT_FALSE(IsColumn(kColumnCount));
  const ColumnLayout original = DefaultColumnLayout();
  ASSERT_EQ(original.size(), 6u);
  EXPECT_EQ(original[2].column, Column::kTitle);
  EXPECT_EQ(original[2].width, 150);
}

// Both checks compare whole texts exactly: no case folding, no trimming of the trailing blank, no
// prefix match. Only "background01" counts as a background map, and only "Half-Life 2" is listed
// for this profile.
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

// The size counts a terminator, so at most size - 1 bytes are kept. For "ab\xC3\xA9" with size 4,
// three bytes would end inside é, so the cut backs off to "ab". Sizes 0 and 1 leave nothing.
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

// The fake server's description, with a fixed name and the map and game under test.
ServerDescription Described(const std::string& map, const std::string& game) {
  ServerDescription d;
  d.name = "Fake";
  d.map = map;
  d.game = game;
  return d;
}

// A typed server gets a row whenever it answers and its map is not exactly "background01"; the
// game is not checked here, unlike ProfileListsServer.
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
    // A silent fake server never replies, so QueryNewRow gives nullopt once kShortQuery has
    // passed.
    server.SetAllSilent(c.silent);
    const std::optional<ServerRow> row = QueryNewRow(server.Address(), server.Port(), kShortQuery);
    ASSERT_EQ(row.has_value(), c.row);
    if (row) {
      EXPECT_EQ(row->Key(), "127.0.0.1:" + std::to_string(server.Port()));
      EXPECT_EQ(row->map, c.map);
      // Rows found this way are marked as typed, and their key is the dotted address with the fake
      // server's port.
      EXPECT_EQ(row->source, RowSource::kTyped);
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
  // The host is the text before the first colon. An absent or empty port means 27015; otherwise
  // the port text is read as a leading number ("27a" gives 27, " 42" gives 42), no digits give 0,
  // and only 1 to 65535 is valid.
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
    // Resolving copies a dotted host as it stands, looks a name up, and leaves the address empty
    // when the lookup fails.
    ResolveTypedServer(*typed);
    EXPECT_EQ(typed->address, c.address);
  }
  // Empty text is the only input here that yields no TypedServer at all.
  EXPECT_FALSE(ParseTypedServer("").has_value());
}

TEST(AddServer, PortOutsideTheRangeIsNeitherQueriedNorWrapped) {
  // 92551 is 27015 in its low 16 bits: a server there must not be asked.
  UdpFakeServer server;
  // Adding 65536 keeps the fake server's port in the low 16 bits, so a wrapped port would reach
  // this very server.
  const int wrapped = server.Port() + 65536;
  std::optional<TypedServer> typed = ParseTypedServer("127.0.0.1:" + std::to_string(wrapped));
  ASSERT_TRUE(typed.has_value());
  ResolveTypedServer(*typed);
  ServerInfo info;
  // An out-of-range port gives -2, the result of a request never sent, without any socket traffic:
  // the fake server counts no 'T' request.
  EXPECT_EQ(VerifyTypedServer(*typed, info, kShortQuery), -2);
  EXPECT_EQ(VerificationRefusal(-2, info), std::optional<std::string>("Server failed to respond"));
  EXPECT_EQ(server.Requests('T'), 0);

  typed = ParseTypedServer("127.0.0.1:" + std::to_string(server.Port()));
  ResolveTypedServer(*typed);
  // The same server at its real port verifies with 0, and the reply fills info, including its
  // port.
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
  // -1 means no socket, while -2 and -3 share the no-response text. On 0, the protocol is tested
  // before the game: protocol 6 passes, and the game must equal "Half-Life 2" exactly. nullopt
  // means no box, so the server is accepted.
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
  // Every refusal box uses this caption.
  EXPECT_STREQ(kVerifyCaption, "WinSock Error!");
}

TEST(AddServer, HelpTextNamesBothFormsAndTheDefaultPort) {
  // The help text must show both the Hostname/IP:PORT and the bare Hostname/IP forms, an example
  // of each, and the default port.
  const std::string text = kAddressHelpText;
  EXPECT_NE(text.find("Hostname/IP:PORT"), std::string::npos);
  EXPECT_NE(text.find("\nHostname/IP\n"), std::string::npos);
  EXPECT_NE(text.find("192.168.0.1:27016"), std::string::npos);
  EXPECT_NE(text.find("hl2.example.com"), std::string::npos);
  EXPECT_NE(text.find("27015"), std::string::npos);
  EXPECT_STREQ(kAddressHelpCaption, "Help");
}

}  // namespace
