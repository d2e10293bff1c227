// What tarnwick-query prints: its command line, the readable records and the
// JSON objects.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "query/scan_engine.h"
#include "query/server_query.h"

inline constexpr int kDefaultQueryPort = 27015;

struct QueryCommand {
  std::string command;  // "info", "players", "rules", "scan" or "lan"
  std::string host;
  int port = kDefaultQueryPort;
  std::string file;     // scan: the list to read; empty (or "-" given) for standard input
  double rate = 1000;   // scan: sends per second, 0 unpaced
  int retries = kDefaultQueryRetries;  // scan: requests sent again to a silent server
  int firstPort = 27015;  // lan: the ports asked on each network
  int lastPort = 27020;
  bool json = false;
  bool verbose = false;  // each request sent and each reply taken, on standard error
  bool help = false;
  bool version = false;  // --version: the program's name and version, nothing else
};

// Reads `info|players|rules HOST[:PORT] [--json] [--verbose]`,
// `scan [FILE|-] [--rate N] [--retries N] [--verbose]` or `lan [--ports A-B] [--json] [--verbose]`;
// `--help` or `--version` anywhere stops the reading.
// Returns false with error set when the arguments are not of that form.
bool ParseQueryCommand(const std::vector<std::string>& args, QueryCommand& command,
                       std::string& error);

// Reads `A-B`, two ports from 1 to 65535 with A <= B, or a single port.
bool ParsePortRange(const std::string& text, int& first, int& last);

// Reads `HOST[:PORT]` (PORT 1 to 65535; kDefaultQueryPort when left out).
// Returns false with error set when the text is not of that form.
bool ParseServerText(const std::string& text, std::string& host, int& port, std::string& error);

extern const char kQueryUsage[];
// "tarnwick-query VERSION\n", what --version prints.
extern const char kQueryVersion[];

// A JSON string: valid UTF-8 passes through, every other byte is written as
// the character of the same number (\u00XX).
std::string JsonString(std::string_view bytes);

// Text that is safe on a terminal: control characters and bytes that are not
// valid UTF-8 are shown as \xHH, so a server cannot send escape sequences.
std::string TerminalText(std::string_view bytes);

std::string InfoJson(int result, const ServerInfo& info);
// InfoJson with "sequence" in front, one scan result.
std::string ScanJson(std::uint64_t sequence, int result, const ServerInfo& info);
std::string PlayersJson(int result, const std::vector<PlayerInfo>& players);
std::string RulesJson(int result, const RuleList& rules);

std::string InfoText(const ServerInfo& info);
std::string PlayersText(const std::vector<PlayerInfo>& players);
std::string RulesText(const RuleList& rules);
