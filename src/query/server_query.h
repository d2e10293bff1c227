// The three UDP queries of a game server and the records they fill.
//
// Each query opens its own socket, speaks both dialects at once (the 2004
// 6-byte request and today's request with its challenge, see ExchangeQuery),
// waits for the reply from the queried address and port until a deadline
// `timeout` after the first send, and closes the socket on every outcome.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr std::chrono::milliseconds kQueryTimeout{1000};

struct ServerInfo {
  std::string address;     // dotted text of the reply's sender
  std::string name;
  std::string map;
  std::string game;        // game description (fourth string)
  std::string gameDir;     // game directory (third string)
  std::string serverType;  // "Listen", "Dedicated", "SourceTV" or empty
  std::string system;      // "Linux", "Windows", "macOS" or empty
  std::int32_t port = 0;
  std::int32_t protocol = 0;
  std::int32_t players = 0;
  std::int32_t maxPlayers = 0;
  // The raw bytes behind bots, password and VAC, kept for callers that read them.
  std::int32_t tailByte5 = 0;
  std::int32_t tailByte8 = 0;
  std::int32_t tailByte9 = 0;
  std::int32_t bots = 0;
  bool password = false;  // a password is needed to join
  bool vac = false;       // VAC secured
  double pingMs = 0.0;

  // Read from today's servers only; the 2004 replies leave them as they are.
  bool goldSrc = false;       // the reply was the GoldSrc 'm' form
  std::int32_t appId = 0;     // the two bytes after the game description
  std::string version;        // the string after the VAC byte
  std::int32_t gamePort = 0;  // 0 when the server gave none
  std::uint64_t steamId = 0;
  std::int32_t sourceTvPort = 0;
  std::string sourceTvName;
  std::string keywords;
  std::uint64_t gameId = 0;
};

struct PlayerInfo {
  std::int32_t index = 0;
  std::string name;
  std::int32_t score = 0;
  std::int32_t seconds = 0;
};

// One rule of a server: its key and value exactly as the reply holds them.
struct Rule {
  std::string key;
  std::string value;
  bool operator==(const Rule& other) const { return key == other.key && value == other.value; }
};

// A server's rules, in reply order.
using RuleList = std::vector<Rule>;

// Where QueryRules shows its "-1" and "-2" boxes: a message box in the
// program, standard error in the command-line tool.
class QueryMessageSink {
 public:
  virtual ~QueryMessageSink() = default;
  virtual void ShowQueryMessage(const std::string& text) = 0;
};

// Buffer sizes of the replies and of the caller's player buffer.
inline constexpr std::size_t kInfoReplySize = 1024;
inline constexpr std::size_t kPlayerReplySize = 5012;
inline constexpr std::size_t kPlayerBufferSize = 5048;
inline constexpr std::size_t kRulesReplySize = 5012;

// 0 and a filled record on success; -1 no socket, -2 send failed, -3 no valid
// reply in time. On failure `info` is left untouched.
int QueryServerInfo(const char* address, int port, ServerInfo& info,
                    std::chrono::milliseconds timeout = kQueryTimeout);

// Copies the raw reply into buffer (at most capacity bytes). Always 0: a
// failure leaves the buffer as it was.
int QueryPlayers(const char* address, int port, unsigned char* buffer, std::size_t capacity,
                 std::chrono::milliseconds timeout = kQueryTimeout);

// QueryPlayers with its outcome: 0 when a player reply was copied, -1 no
// socket, -2 send failed, -3 no valid reply in time (buffer untouched).
// copied, when given, receives the number of bytes copied (0 on failure):
// the length to walk the records in.
int QueryPlayerReply(const char* address, int port, unsigned char* buffer, std::size_t capacity,
                     std::chrono::milliseconds timeout = kQueryTimeout,
                     std::size_t* copied = nullptr);

// Reads the player record at position of a reply whose first length bytes
// were received; returns the next record's position, or -1 at the end
// (player left untouched). A record needs its index byte and the start of its
// name within length; the name ends at its terminator or at length, and may
// be empty (a player still connecting); score and time bytes beyond length
// read as zero.
int ParsePlayer(const unsigned char* buffer, std::size_t length, int position, PlayerInfo& player);

// Appends the server's rules to rules. 0, or -1/-2 (after a message through
// sink), or -3.
int QueryRules(const char* address, int port, RuleList& rules, QueryMessageSink& sink,
               std::chrono::milliseconds timeout = kQueryTimeout);

// Copies source bytes from start up to the delimiter into dest (not
// terminated). Returns the delimiter's position, -1 when limit bytes were
// copied without meeting it, -2 when the scan runs out of source.
int CopyToDelimiter(const unsigned char* source, int length, unsigned char delimiter, int start,
                    char* dest, int limit);
