// Builds the reply datagrams of a game server from a description of it, laid
// out byte for byte as the queries read them. Shared by the simulated servers
// and the test fakes so that both speak exactly one layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using Bytes = std::vector<unsigned char>;

// Appends little-endian fields and NUL-terminated strings to a datagram.
class ReplyWriter {
 public:
  ReplyWriter& Header(unsigned char type);  // FF FF FF FF, then the type byte
  ReplyWriter& U8(unsigned value);
  ReplyWriter& U16(unsigned value);
  ReplyWriter& I32(std::int32_t value);
  ReplyWriter& F32(float value);
  ReplyWriter& Str(std::string_view text);  // the text and its terminating zero
  ReplyWriter& Raw(std::string_view bytes); // bytes as they are, no terminator
  ReplyWriter& Fill(std::size_t count, unsigned char byte);

  const Bytes& bytes() const { return bytes_; }
  Bytes Take() { return std::move(bytes_); }

 private:
  Bytes bytes_;
};

struct PlayerRecord {
  std::uint8_t index = 0;
  std::string name;
  std::int32_t score = 0;
  float seconds = 0.0f;
};

struct RuleRecord {
  std::string key;
  std::string value;
};

// What one game server says about itself.
struct ServerDescription {
  std::string name = "Tarnwick Test Server";
  std::string map = "dm_lockdown";
  std::string gameDir = "hl2mp";
  std::string game = "Half-Life 2";
  std::uint8_t protocol = 6;
  std::uint16_t appId = 220;
  int playerCount = -1;  // the info reply's player byte; -1: the number of player records
  std::uint8_t maxPlayers = 16;
  std::uint8_t bots = 0;        // tail byte 5
  std::uint8_t typeByte = 'd';  // 'd' dedicated, 'l' listen
  std::uint8_t osByte = 'w';
  std::uint8_t password = 0;    // tail byte 8
  std::uint8_t secure = 0;      // tail byte 9
  std::vector<PlayerRecord> players;
  std::vector<RuleRecord> rules;
  int ruleCount = -1;  // the rules reply's count; -1: the number of rules
};

// 'I': header, protocol, name, map, game directory, game description, app id,
// players, maximum, bots, type, system, password, secure.
Bytes EncodeInfoReply(const ServerDescription& server);
// 'D': header, record count, then index, name, score, seconds per player.
Bytes EncodePlayerReply(const ServerDescription& server);
// 'E': header, 16-bit count, then key and value per rule.
Bytes EncodeRulesReply(const ServerDescription& server);
// The reply to request type 'T', 'U' or 'V'; empty for any other.
Bytes EncodeReply(const ServerDescription& server, unsigned char request);
