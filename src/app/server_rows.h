// What the rows of the server list hold and when a server gets or keeps one,
// apart from the list control: no wx here.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "query/server_query.h"

// The columns: Type, Address, Title, Players, Map, Ping.
inline constexpr int kServerListColumns = 6;
inline constexpr int kAddressColumn = 1;
using RowTexts = std::array<std::string, kServerListColumns>;

// The map a server shows while it has no game running; such servers get no row.
inline constexpr char kBackgroundMap[] = "background01";
// The six cells for a server's information reply. The Address cell is the
// reply's own address and port, so it always holds a dotted address.
RowTexts ServerRowTexts(const ServerInfo& info);

// Exact comparisons, letter case included: "Background01" and
// "background01b" are not the background map.
bool IsBackgroundMap(const ServerInfo& info);

// Queries host:port once on the calling thread. The texts of the row to
// append, or nothing when the server does not answer or shows the background map.
std::optional<RowTexts> QueryNewRow(const char* host, int port, std::chrono::milliseconds timeout);

// Where a row's Address cell points: its host before the colon and the
// decimal value of what follows (0 when no digits lead it). The cell is read
// as a 200-byte buffer would hold it, the port text as a buffer of portSize
// bytes (20 for the refresh, 100 for the server window).
struct RowAddress {
  std::string host;
  int port = 0;
};
inline constexpr std::size_t kAddressCellSize = 200;
RowAddress SplitAddressCell(const std::string& cell, std::size_t portSize);

// "Total Servers: %d".
std::string ServerCountText(long rows);
// While a download's servers are queried: "Querying 340 of 1000...".
std::string QueryProgressText(std::size_t ended, std::size_t records);
// The master listed more servers than a download takes.
std::string RecordLimitText();

// A text cut to what a buffer of `size` bytes holds (size - 1 bytes), never
// inside a UTF-8 character.
std::string CutToBuffer(const std::string& text, std::size_t size);
