/*
 * Reads the info, player and rules replies out of a receive buffer without reading outside it:
 * ByteAt reads any position outside the buffer as zero, and CopyToDelimiter stops at the data's
 * end or at a limit. ParseInfoReply scans four strings, then reads fixed bytes counted from the
 * last string's terminator. PlayersInReply chains ParsePlayer calls, each returning where the next
 * record starts. ParseRulesReply copies key and value pairs.
 */
#include "query/reply_parse.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "query/info_extra.h"

namespace {

// A byte of the buffer; positions outside it read as zero.
unsigned ByteAt(const unsigned char* buffer, std::size_t size, long long position) {
  if (position < 0 || static_cast<unsigned long long>(position) >= size) return 0;
  return buffer[position];
}

int ClampLength(std::size_t size) {
  return size > static_cast<std::size_t>(std::numeric_limits<int>::max())
             ? std::numeric_limits<int>::max()
             : static_cast<int>(size);
}

// The result of scanning one NUL-terminated string.
struct Scan {
  std::string text;
  int next = -1;  // where the following string starts; -1 when the buffer ran out
};

// Scans the string at start with limit; see ParseInfoReply for what an
// overlong or unterminated string gives.
Scan ScanString(const unsigned char* buffer, int length, int start, int limit) {
  Scan scan;
  // Sized limit plus one zero. CopyToDelimiter writes no terminator, so the pre-zeroed vector is
  // what ends the text.
  std::vector<char> dest(static_cast<std::size_t>(limit) + 1, '\0');
  const int end = CopyToDelimiter(buffer, length, 0, start, dest.data(), limit);
  scan.text.assign(dest.data(), strnlen(dest.data(), static_cast<std::size_t>(limit)));
  if (end >= 0) {
    scan.next = end + 1;
  } else if (end == -1) {
    // Cut at the limit: skip to the string's own terminator, if there is one.
    for (int p = start + limit; p < length; ++p) {
      if (buffer[p] == 0) {
        scan.next = p + 1;
        break;
      }
    }
  }
  return scan;
}

}  // namespace

int CopyToDelimiter(const unsigned char* source, int length, unsigned char delimiter, int start,
                    char* dest, int limit) {
  // Returns the delimiter's position; -1 after limit characters without meeting it; -2 when start
  // lies outside the data or the data ends first. The delimiter is tested before the limit, so a
  // string of exactly limit characters still succeeds.
  if (start < 0 || start >= length) return -2;
  int copied = 0;
  for (int p = start; p < length; ++p) {
    if (source[p] == delimiter) return p;
    if (copied >= limit) return -1;
    dest[copied++] = static_cast<char>(source[p]);
  }
  return -2;
}

int ParseInfoReply(const unsigned char* buffer, std::size_t size, ServerInfo& info) {
  // All four strings are gathered before info is touched, so a -3 leaves info unchanged.
  if (ByteAt(buffer, size, 4) != kInfoReplyType) return -3;
  const int length = ClampLength(size);

  constexpr int kLimits[4] = {1024, 512, 1024, 1024};
  std::string strings[4];
  int position = 6;
  for (int i = 0; i < 4; ++i) {
    Scan scan = ScanString(buffer, length, position, kLimits[i]);
    if (scan.next < 0) return -3;
    strings[i] = std::move(scan.text);
    position = scan.next;
  }

  info.protocol = static_cast<std::int32_t>(ByteAt(buffer, size, 5));
  info.name = std::move(strings[0]);
  info.map = std::move(strings[1]);
  info.gameDir = std::move(strings[2]);
  info.game = std::move(strings[3]);

  // position is one past T, the game description's terminator.
  auto tail = [&](int offset) { return ByteAt(buffer, size, static_cast<long long>(position) - 1 + offset); };
  info.players = static_cast<std::int32_t>(tail(3));
  info.maxPlayers = static_cast<std::int32_t>(tail(4));
  info.serverType = ServerTypeName(tail(6));
  info.system = SystemName(tail(7));
  SetBotsAndAccess(info, tail(5), tail(8), tail(9));
  ReadInfoExtra(buffer, size, static_cast<std::size_t>(position), info);
  return 0;
}

std::string ServerTypeName(unsigned byte) {
  switch (byte) {
    case 'd': return "Dedicated";
    case 'l': return "Listen";
    case 'p': return "SourceTV";
    default: return "";
  }
}

std::string SystemName(unsigned byte) {
  switch (byte) {
    case 'l': return "Linux";
    case 'w': return "Windows";
    case 'm':  // older Mac servers
    case 'o': return "macOS";
    default: return "";
  }
}

void SetBotsAndAccess(ServerInfo& info, unsigned bots, unsigned visibility, unsigned vac) {
  info.tailByte5 = static_cast<std::int32_t>(bots);
  info.tailByte8 = static_cast<std::int32_t>(visibility);
  info.tailByte9 = static_cast<std::int32_t>(vac);
  info.bots = info.tailByte5;
  info.password = visibility != 0;
  info.vac = vac != 0;
}

std::int32_t TruncateSeconds(float seconds) {
  // NaN is tested first because it fails both comparisons. trunc gives -3 for -3.7, and 3e9 or
  // infinity saturates at 2147483647.
  if (std::isnan(seconds)) return 0;
  const double t = std::trunc(static_cast<double>(seconds));
  if (t >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    return std::numeric_limits<std::int32_t>::max();
  }
  if (t <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
    return std::numeric_limits<std::int32_t>::min();
  }
  return static_cast<std::int32_t>(t);
}

int ParsePlayer(const unsigned char* buffer, std::size_t length, int position, PlayerInfo& player) {
  if (buffer == nullptr || position < 0 || static_cast<std::size_t>(position) >= length) return -1;
  const std::size_t nameStart = static_cast<std::size_t>(position) + 1;
  // An index byte alone at the end of the data is no record.
  if (nameStart >= length) return -1;
  // With no terminator the scan stops at length: the name runs to the end of the data, and score
  // and seconds read as zero.
  std::size_t terminator = nameStart;
  while (terminator < length && buffer[terminator] != 0) ++terminator;
  // A record ends with a zero, four score bytes and four seconds bytes. With the index at 6 and
  // "Bob" at 7 to 9, the terminator is at 10, score at 11, seconds at 15 and the next record at
  // 19. A next past length is still returned, and the following call then gives -1.
  const std::size_t next = terminator + 9;
  if (next > static_cast<std::size_t>(std::numeric_limits<int>::max())) return -1;

  auto byte = [&](std::size_t at) -> std::uint32_t { return at < length ? buffer[at] : 0u; };
  auto word = [&](std::size_t at) -> std::uint32_t {
    return byte(at) | byte(at + 1) << 8 | byte(at + 2) << 16 | byte(at + 3) << 24;
  };

  player.index = static_cast<std::int32_t>(buffer[position]);
  // A name over the limit is cut; the record still ends at its terminator.
  const std::size_t nameLength = std::min<std::size_t>(terminator - nameStart, kPlayerNameLimit);
  player.name.assign(reinterpret_cast<const char*>(buffer + nameStart), nameLength);
  player.score = static_cast<std::int32_t>(word(terminator + 1));
  const std::uint32_t bits = word(terminator + 5);
  float seconds = 0.0f;
  std::memcpy(&seconds, &bits, sizeof seconds);
  player.seconds = TruncateSeconds(seconds);
  return static_cast<int>(next);
}

std::vector<PlayerInfo> PlayersInReply(const unsigned char* buffer, std::size_t length) {
  std::vector<PlayerInfo> players;
  PlayerInfo player;
  int position = 6;
  // The count byte at 5 is not read. Records are taken until ParsePlayer returns -1, so length
  // alone bounds the list.
  while ((position = ParsePlayer(buffer, length, position, player)) != -1) {
    players.push_back(player);
  }
  return players;
}

int ParseRulesReply(const unsigned char* buffer, std::size_t size, int received, RuleList& rules) {
  const unsigned count = ByteAt(buffer, size, 5) | ByteAt(buffer, size, 6) << 8;
  // A received of -1 makes the first CopyToDelimiter return -2, so no rule is read.
  const int length = received < 0 ? -1 : std::min(received, ClampLength(size));
  std::vector<char> key(kRuleTextLimit + 1);
  std::vector<char> value(kRuleTextLimit + 1);
  int p = 6;
  for (unsigned n = 0; n < count; ++n) {
    // Rezeroed each round because a shorter text would otherwise keep the tail of the previous
    // one.
    std::fill(key.begin(), key.end(), '\0');
    std::fill(value.begin(), value.end(), '\0');
    // p is the last terminator (at first 6, the count's high byte), so each key begins one past
    // it. A text of 1024 characters yields -1 and stops the loop.
    const int keyEnd = CopyToDelimiter(buffer, length, 0, p + 1, key.data(), kRuleTextLimit);
    if (keyEnd < 0) break;
    const int valueEnd = CopyToDelimiter(buffer, length, 0, keyEnd + 1, value.data(), kRuleTextLimit);
    if (valueEnd < 0) break;
    rules.push_back({key.data(), value.data()});
    p = valueEnd;
  }
  // The type is checked last, so rules parsed from a buffer whose byte 4 is not 'E' are still
  // appended even though -3 is returned.
  return ByteAt(buffer, size, 4) == kRulesReplyType ? 0 : -3;
}
