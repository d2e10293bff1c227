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
  ReplyWriter& U32(std::uint32_t value);
  ReplyWriter& U64(std::uint64_t value);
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
  // Written after the secure byte when appId is The Ship's (2400).
  std::uint8_t shipMode = 0;
  std::uint8_t shipWitnesses = 0;
  std::uint8_t shipDuration = 0;
  std::vector<PlayerRecord> players;
  std::vector<RuleRecord> rules;
  int ruleCount = -1;  // the rules reply's count; -1: the number of rules

  // Today's servers write a version behind the secure byte, then the extra
  // fields whose value is set (nonzero, or not empty).
  bool extraFields = false;
  std::string version = "1.0.0.0";
  std::uint16_t gamePort = 0;
  std::uint64_t steamId = 0;
  std::uint16_t sourceTvPort = 0;  // written with sourceTvName
  std::string sourceTvName;
  std::string keywords;
  std::uint64_t gameId = 0;
};

// 'I': header, protocol, name, map, game directory, game description, app id,
// players, maximum, bots, type, system, password, secure (then The Ship's
// mode, witnesses and duration).
Bytes EncodeInfoReply(const ServerDescription& server);
// GoldSrc 'm': header, the server's own address text, name, map, game
// directory, game description, players, maximum, protocol, type, system,
// password, mod 0, secure, bots.
Bytes EncodeGoldSrcInfoReply(const ServerDescription& server, const std::string& address);
// 'D': header, record count, then index, name, score, seconds per player.
Bytes EncodePlayerReply(const ServerDescription& server);
// 'E': header, 16-bit count, then key and value per rule.
Bytes EncodeRulesReply(const ServerDescription& server);
// The reply to request type 'T', 'U' or 'V'; empty for any other.
Bytes EncodeReply(const ServerDescription& server, unsigned char request);

// A whole reply cut into Source fragments of at most payload bytes each,
// numbered from 0, each with id (bit 31 is set when compressed) and payload
// as the size field. Compressed: the payloads are one bzip2 stream of the
// reply, and fragment 0 carries its length and CRC32 first. innerHeader
// false leaves the reply's own FF FF FF FF out; sizeField false leaves the
// size out, as a few 2006 engines do.
std::vector<Bytes> SplitSourceReply(const Bytes& reply, std::uint32_t id, std::size_t payload,
                                    bool compress, bool innerHeader = true, bool sizeField = true);
// The same in GoldSrc fragments (at most 15): id, then (number << 4 | total).
std::vector<Bytes> SplitGoldSrcReply(const Bytes& reply, std::uint32_t id, std::size_t payload);
