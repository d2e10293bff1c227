// One server of the list as typed facts, from its information reply to the
// screen, and the columns that show them. No wx.
//
// The list control shows each column as a view of the row; sorting and
// filtering read the facts, never the texts shown.
#pragma once

#include <cstdint>
#include <ctime>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "query/server_query.h"

// The Ping cell of a row whose server stopped answering.
inline constexpr char kNoPing[] = "\xE2\x80\x94";  // an em dash

// A text that is always one of a few, kept as its place in their list: one
// byte where a string takes 32, in a row the list holds a hundred thousand
// times. Any other text reads as the first, the empty one.
template <typename Choices>
class OneOf {
 public:
  OneOf() = default;
  OneOf(const std::string& text) { Assign(text); }  // NOLINT: reads as the text it holds
  OneOf(const char* text) { Assign(text); }         // NOLINT
  const std::string& Text() const { return Choices::kTexts[index_]; }
  operator const std::string&() const { return Text(); }  // NOLINT
  bool operator==(const std::string& text) const { return Text() == text; }
  bool operator==(const char* text) const { return Text() == text; }
  friend std::ostream& operator<<(std::ostream& out, const OneOf& value) { return out << value.Text(); }

 private:
  void Assign(const std::string& text) {
    index_ = 0;
    for (std::uint8_t i = 0; i < std::size(Choices::kTexts); ++i) {
      if (Choices::kTexts[i] == text) index_ = i;
    }
  }
  std::uint8_t index_ = 0;
};

struct ServerTypes {
  static const std::string kTexts[4];  // "", "Dedicated", "Listen", "SourceTV"
};
struct ServerSystems {
  static const std::string kTexts[4];  // "", "Linux", "Windows", "macOS"
};

// Which list brought the row in.
enum class RowSource : std::uint8_t {
  kDownload,   // a master's list, Tarnwick's or Steam's
  kFavourite,  // the user's favourites, kept after every download
  kTyped,      // "Add"
};

struct ServerRow {
  std::uint64_t sequence = 0;  // handed out by the model; see ServerListModel
  std::uint32_t address = 0;   // IPv4, host order
  int port = 0;                // where the server answers queries
  int gamePort = 0;            // where players connect; 0 when the reply named none
  std::string name;
  std::string map;
  std::string gameDir;
  std::string description;  // the game's own name, e.g. "Half-Life 2 Deathmatch"
  OneOf<ServerTypes> type;
  OneOf<ServerSystems> system;
  int appId = 0;
  int players = 0;
  int maxPlayers = 0;
  int bots = 0;
  bool password = false;
  bool vac = false;
  // False for a favourite that has not answered since the list came: only
  // its address, port and last known name hold anything.
  bool answered = false;
  // The last query got no answer: the row keeps what the server last said,
  // and shows that it no longer says it.
  bool silent = false;
  int pingMs = 0;
  std::time_t lastAnswered = 0;  // wall clock; 0 when it has not answered
  bool favourite = false;
  RowSource source = RowSource::kDownload;
  // Two capital letters ("DE"), or empty when unknown; looked up off the UI
  // thread by whoever builds the row (see CountryLookup).
  std::string country;

  // "a.b.c.d:port", the form favourites and typed addresses are keyed by.
  std::string Key() const;
  std::string DottedAddress() const;
  // The port a game joins: the game port when the server named one.
  int JoinPort() const { return gamePort > 0 ? gamePort : port; }
  // It answered its last query: its players and ping hold now.
  bool Answering() const { return answered && !silent; }
};

// The row of an information reply; the reply's sender is the address.
// Nothing when the sender is not a dotted IPv4 address.
std::optional<ServerRow> RowFromReply(const ServerInfo& info, RowSource source, std::time_t answeredAt);
// A favourite's row before it answers: its address and last known name.
std::optional<ServerRow> SilentRow(const std::string& dotted, int port, const std::string& name, RowSource source);
// Takes a fresh reply's facts into row, keeping what the row is to the user
// (its sequence, source and favourite mark).
void TakeFacts(ServerRow& row, const ServerRow& fresh);

// Every column the list can show. The numbers are stored in the settings
// file: the first six are the list's original columns in their order, and
// new ones only ever go at the end.
enum class Column : int {
  kType = 0,
  kAddress,
  kTitle,
  kPlayers,
  kMap,
  kPing,
  kLock,
  kVac,
  kBots,
  kGame,
  kSystem,
  kGamePort,
  kLastAnswered,
  kCountry,
};
inline constexpr int kColumnCount = 14;
inline constexpr int kOriginalColumnCount = 6;

bool IsColumn(int value);
const char* ColumnTitle(Column column);
int DefaultColumnWidth(Column column);
// Texts sort as words (case and the locale's order); the rest by number or flag.
bool IsTextColumn(Column column);

struct ShownColumn {
  Column column = Column::kType;
  int width = 0;
  bool operator==(const ShownColumn& o) const { return column == o.column && width == o.width; }
};
using ColumnLayout = std::vector<ShownColumn>;
// The six original columns at their original widths.
ColumnLayout DefaultColumnLayout();
bool ShowsColumn(const ColumnLayout& layout, Column column);

// What a cell shows. With the Bots column hidden, Players adds the bots
// ("12/24 (4 bots)").
struct CellOptions {
  bool botsInPlayers = false;
};
std::string CellText(const ServerRow& row, Column column, const CellOptions& options);

// What a favourite row's Type cell shows before the server type.
inline constexpr char kFavouriteMark[] = "\xE2\x98\x85 ";  // a black star
// The VAC cell of a secured server.
inline constexpr char kVacMark[] = "\xE2\x9C\x94";  // a heavy check mark

// The map a server shows while it has no game running; such servers get no row.
inline constexpr char kBackgroundMap[] = "background01";
// Exact comparisons, letter case included: "Background01" and
// "background01b" are not the background map.
bool IsBackgroundMap(const ServerInfo& info);
