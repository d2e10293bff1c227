/*
 * Turns a server's information reply, or a favourite's saved address, into a ServerRow, and
 * describes the columns that show a row: their titles, default widths, and the text each cell
 * shows. The static column table is indexed by Column's number, so its order has to match the
 * enum. Cell texts are built on demand from the row's facts and are never stored in the row.
 * Addresses travel as dotted strings outside the row and as host-order integers inside it.
 */
#include "app/server_row.h"
#include "util/ui_text.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

struct ColumnInfo {
  Column column;
  const char* title;
  int width;  // pixels
};

// In column number order.
constexpr ColumnInfo kColumns[kColumnCount] = {
    {Column::kType, N_("Type"), 60},          {Column::kAddress, N_("Address"), 120},
    {Column::kTitle, N_("Title"), 150},       {Column::kPlayers, N_("Players"), 50},
    {Column::kMap, N_("Map"), 80},            {Column::kPing, N_("Ping"), 35},
    {Column::kLock, N_("Password"), 64},      {Column::kVac, "VAC", 36},
    {Column::kBots, N_("Bots"), 40},          {Column::kGame, N_("Game"), 140},
    {Column::kSystem, N_("System"), 60},      {Column::kGamePort, N_("Game port"), 70},
    {Column::kLastAnswered, N_("Last answered"), 110}, {Column::kCountry, N_("Country"), 40},
};

// Indexes the table by the enum's number, so a value outside 0 to kColumnCount - 1 reads past the
// table; callers check with IsColumn first.
const ColumnInfo& Info(Column column) { return kColumns[static_cast<int>(column)]; }

// Whole milliseconds, cut toward zero; a reading no int can hold shows as 0.
int WholeMilliseconds(double ms) {
  // Catches NaN, infinities and values that would overflow the cast, so 12.9 gives 12, -0.5 gives
  // 0, and NaN gives 0.
  if (!std::isfinite(ms) || ms <= -1.0 || ms >= static_cast<double>(std::numeric_limits<int>::max())) {
    return 0;
  }
  return static_cast<int>(ms);
}

std::optional<std::uint32_t> ParseDotted(const std::string& dotted) {
  in_addr parsed{};
  if (inet_pton(AF_INET, dotted.c_str(), &parsed) != 1) return std::nullopt;
  return ntohl(parsed.s_addr);
}

std::string LastAnsweredText(std::time_t at, std::time_t now) {
  // A zero time means the server never answered, so the cell stays empty.
  if (at == 0) return std::string();
  std::tm when{};
  std::tm today{};
  localtime_r(&at, &when);
  localtime_r(&now, &today);
  // Compares the local calendar day, so a reply from yesterday at 23:59 shows its date even if it
  // came a minute ago.
  const bool sameDay = when.tm_year == today.tm_year && when.tm_yday == today.tm_yday;
  char text[32] = {};
  std::strftime(text, sizeof text, sameDay ? "%H:%M:%S" : "%Y-%m-%d %H:%M", &when);
  return text;
}

}  // namespace

const std::string ServerTypes::kTexts[4] = {"", "Dedicated", "Listen", "SourceTV"};
const std::string ServerSystems::kTexts[4] = {"", "Linux", "Windows", "macOS"};

std::string ServerRow::DottedAddress() const {
  in_addr raw{};
  // The row keeps host order, and inet_ntop reads network order, so the conversion is undone here.
  raw.s_addr = htonl(address);
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &raw, text, sizeof text);
  return text;
}

std::string ServerRow::Key() const { return DottedAddress() + ":" + std::to_string(port); }

std::optional<ServerRow> RowFromReply(const ServerInfo& info, RowSource source, std::time_t answeredAt) {
  const std::optional<std::uint32_t> address = ParseDotted(info.address);
  if (!address) return std::nullopt;
  ServerRow row;
  row.address = *address;
  row.port = info.port;
  row.gamePort = info.gamePort;
  row.name = info.name;
  row.map = info.map;
  row.gameDir = info.gameDir;
  row.description = info.game;
  row.type = info.serverType;
  row.system = info.system;
  row.appId = info.appId;
  row.players = info.players;
  row.maxPlayers = info.maxPlayers;
  row.bots = info.bots;
  row.password = info.password;
  row.vac = info.vac;
  row.answered = true;
  row.pingMs = WholeMilliseconds(info.pingMs);
  row.lastAnswered = answeredAt;
  row.source = source;
  return row;
}

std::optional<ServerRow> SilentRow(const std::string& dotted, int port, const std::string& name, RowSource source) {
  const std::optional<std::uint32_t> address = ParseDotted(dotted);
  if (!address) return std::nullopt;
  ServerRow row;
  row.address = *address;
  row.port = port;
  row.name = name;
  row.source = source;
  return row;
}

void TakeFacts(ServerRow& row, const ServerRow& fresh) {
  ServerRow taken = fresh;
  // The fresh row's facts replace everything, including its country. The fields that belong to the
  // model or the user are put back before the row is overwritten.
  taken.sequence = row.sequence;
  taken.source = row.source;
  taken.favourite = row.favourite;
  row = std::move(taken);
}

bool IsColumn(int value) { return value >= 0 && value < kColumnCount; }

const char* ColumnTitle(Column column) { return Info(column).title; }

int DefaultColumnWidth(Column column) { return Info(column).width; }

bool IsTextColumn(Column column) {
  switch (column) {
    case Column::kType:
    case Column::kTitle:
    case Column::kMap:
    case Column::kGame:
    case Column::kSystem:
      return true;
    default:
      return false;
  }
}

ColumnLayout DefaultColumnLayout() {
  ColumnLayout layout;
  // The first kOriginalColumnCount table entries are the six original columns, because the enum
  // keeps them first.
  for (int i = 0; i < kOriginalColumnCount; ++i) layout.push_back({kColumns[i].column, kColumns[i].width});
  return layout;
}

bool ShowsColumn(const ColumnLayout& layout, Column column) {
  return std::any_of(layout.begin(), layout.end(), [&](const ShownColumn& shown) { return shown.column == column; });
}

std::string CellText(const ServerRow& row, Column column, const CellOptions& options) {
  // These four columns are handled before the answered check, so a favourite that has never
  // answered still shows its address, name, star mark and country.
  if (column == Column::kAddress) return row.Key();
  if (column == Column::kTitle) return row.name;
  if (column == Column::kType) return row.favourite ? kFavouriteMark + row.type.Text() : row.type.Text();
  // Known from the address alone, so a silent favourite shows it too.
  if (column == Column::kCountry) return row.country;
  // A row that has not answered knows nothing else.
  if (!row.answered) return std::string();
  switch (column) {
    case Column::kPlayers: {
      std::string text = std::to_string(row.players) + "/" + std::to_string(row.maxPlayers);
      // Bots are added only when there are some: 12 players of 24 with 0 bots shows "12/24".
      if (options.botsInPlayers && row.bots > 0) text += " (" + std::to_string(row.bots) + " bots)";
      return text;
    }
    case Column::kMap: return row.map;
    // A silent row keeps its old ping for sorting, but the cell shows the dash instead.
    case Column::kPing: return row.silent ? kNoPing : std::to_string(row.pingMs);
    case Column::kLock: return std::string();  // a picture, not a text
    case Column::kVac: return row.vac ? kVacMark : "";
    case Column::kBots: return std::to_string(row.bots);
    case Column::kGame: return row.description;
    case Column::kSystem: return row.system.Text();
    case Column::kGamePort: return std::to_string(row.JoinPort());
    case Column::kLastAnswered: return LastAnsweredText(row.lastAnswered, std::time(nullptr));
    default: return std::string();
  }
}

bool IsBackgroundMap(const ServerInfo& info) { return info.map == kBackgroundMap; }
