// When a server gets a row, and the texts around the server list: its count,
// a download's progress. No wx.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "app/server_row.h"

// Queries host:port once on the calling thread. The row to append, or
// nothing when the server does not answer or shows the background map.
std::optional<ServerRow> QueryNewRow(const char* host, int port, std::chrono::milliseconds timeout);

// "Total Servers: %d".
std::string ServerCountText(long rows);
// While a download's servers are queried: "Querying 340 of 1000...".
std::string QueryProgressText(std::size_t ended, std::size_t records);
// "Stop" ended the queries: "Stopped: 340 of 1000 servers queried".
std::string StoppedText(std::size_t queried, std::size_t total);
// The master listed more servers than a download takes.
std::string RecordLimitText();

// A text cut to what a buffer of `size` bytes holds (size - 1 bytes), never
// inside a UTF-8 character.
std::string CutToBuffer(const std::string& text, std::size_t size);
