// Pure readers of the three reply datagrams, apart from any socket so that
// they can be tested and fuzzed on plain buffers.
//
// Every reader works on the whole receive buffer, which holds the datagram
// followed by zeros; nothing outside [0, size) is ever read.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "query/server_query.h"

// Reply type bytes.
inline constexpr unsigned char kInfoReplyType = 'I';
inline constexpr unsigned char kPlayerReplyType = 'D';
inline constexpr unsigned char kRulesReplyType = 'E';

// Longest key or value of a rule, and longest player name.
inline constexpr int kRuleTextLimit = 1023;
inline constexpr int kPlayerNameLimit = 1023;

// Fills the reply's fields of info (all but address, port and pingMs) from an
// information reply of size bytes (the datagram as received; nothing behind
// it is data). Returns 0, or -3 and leaves info untouched when byte 4 is not
// 'I' or the data runs out before the fourth string's terminator: a reply
// without its four strings says nothing valid.
//
// A string longer than its limit (512 for the map, 1024 for the others) is
// cut to the limit and reading goes on behind its own terminator, however far
// on it comes. The fixed bytes after the strings that the reply leaves out
// read as zero. Behind the 2004 fields the newer members are read as
// ReadInfoExtra says.
int ParseInfoReply(const unsigned char* buffer, std::size_t size, ServerInfo& info);

// ServerInfo's names for the server type byte ('d', 'l', 'p') and the system
// byte ('l', 'w', 'm' or 'o') of an information reply; empty for any other.
std::string ServerTypeName(unsigned byte);
std::string SystemName(unsigned byte);

// Sets info's bots, password and VAC from the reply's bytes, keeping the raw
// bytes in tailByte5, tailByte8 and tailByte9.
void SetBotsAndAccess(ServerInfo& info, unsigned bots, unsigned visibility, unsigned vac);

// Appends one key/value pair per rule of a rules reply buffer to rules.
// received is the datagram's length (-1 when the receive failed); the rules
// are scanned within it, the header bytes are read from the buffer. Reading
// stops after the reply's count, or at the first key or value that runs out
// of data or exceeds 1023 characters. Returns 0 when byte 4 is 'E', else -3.
int ParseRulesReply(const unsigned char* buffer, std::size_t size, int received, RuleList& rules);

// The players of a player reply whose first length bytes were received, in
// reply order: every record from position 6 up to length (see ParsePlayer).
std::vector<PlayerInfo> PlayersInReply(const unsigned char* buffer, std::size_t length);

// Converts a reply's connected time to whole seconds, truncating toward zero.
// NaN reads as 0, and times beyond the 32-bit range saturate.
std::int32_t TruncateSeconds(float seconds);
