// What tarnwick-query prints: its command line, the readable records and the
// JSON objects.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "query/server_query.h"

struct QueryCommand {
  std::string command;  // "info", "players" or "rules"
  std::string host;
  int port = 27015;
  bool json = false;
  bool help = false;
};

// Reads `info|players|rules HOST[:PORT] [--json]`. Returns false with error
// set when the arguments are not of that form.
bool ParseQueryCommand(const std::vector<std::string>& args, QueryCommand& command,
                       std::string& error);

extern const char kQueryUsage[];

// A JSON string: valid UTF-8 passes through, every other byte is written as
// the character of the same number (\u00XX).
std::string JsonString(std::string_view bytes);

// Text that is safe on a terminal: control characters and bytes that are not
// valid UTF-8 are shown as \xHH, so a server cannot send escape sequences.
std::string TerminalText(std::string_view bytes);

std::string InfoJson(int result, const ServerInfo& info);
std::string PlayersJson(int result, const std::vector<PlayerInfo>& players);
std::string RulesJson(int result, const RuleList& rules);

std::string InfoText(const ServerInfo& info);
std::string PlayersText(const std::vector<PlayerInfo>& players);
std::string RulesText(const RuleList& rules);
