#include "query/reply_encode.h"

#include <algorithm>
#include <cstring>

ReplyWriter& ReplyWriter::Header(unsigned char type) {
  Fill(4, 0xFF);
  return U8(type);
}

ReplyWriter& ReplyWriter::U8(unsigned value) {
  bytes_.push_back(static_cast<unsigned char>(value & 0xFF));
  return *this;
}

ReplyWriter& ReplyWriter::U16(unsigned value) {
  U8(value);
  return U8(value >> 8);
}

ReplyWriter& ReplyWriter::I32(std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  U16(bits & 0xFFFF);
  return U16(bits >> 16);
}

ReplyWriter& ReplyWriter::F32(float value) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return I32(static_cast<std::int32_t>(bits));
}

ReplyWriter& ReplyWriter::Str(std::string_view text) {
  Raw(text);
  return U8(0);
}

ReplyWriter& ReplyWriter::Raw(std::string_view bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return *this;
}

ReplyWriter& ReplyWriter::Fill(std::size_t count, unsigned char byte) {
  bytes_.insert(bytes_.end(), count, byte);
  return *this;
}

Bytes EncodeInfoReply(const ServerDescription& server) {
  const int players = server.playerCount >= 0 ? server.playerCount
                                              : static_cast<int>(server.players.size());
  ReplyWriter w;
  w.Header('I')
      .U8(server.protocol)
      .Str(server.name)
      .Str(server.map)
      .Str(server.gameDir)
      .Str(server.game)
      .U16(server.appId)
      .U8(static_cast<unsigned>(std::min(players, 255)))
      .U8(server.maxPlayers)
      .U8(server.bots)
      .U8(server.typeByte)
      .U8(server.osByte)
      .U8(server.password)
      .U8(server.secure);
  return w.Take();
}

Bytes EncodePlayerReply(const ServerDescription& server) {
  ReplyWriter w;
  w.Header('D').U8(static_cast<unsigned>(std::min<std::size_t>(server.players.size(), 255)));
  for (const PlayerRecord& p : server.players) {
    w.U8(p.index).Str(p.name).I32(p.score).F32(p.seconds);
  }
  return w.Take();
}

Bytes EncodeRulesReply(const ServerDescription& server) {
  const int count = server.ruleCount >= 0 ? server.ruleCount : static_cast<int>(server.rules.size());
  ReplyWriter w;
  w.Header('E').U16(static_cast<unsigned>(std::min(count, 0xFFFF)));
  for (const RuleRecord& r : server.rules) w.Str(r.key).Str(r.value);
  return w.Take();
}

Bytes EncodeReply(const ServerDescription& server, unsigned char request) {
  switch (request) {
    case 'T':
      return EncodeInfoReply(server);
    case 'U':
      return EncodePlayerReply(server);
    case 'V':
      return EncodeRulesReply(server);
    default:
      return {};
  }
}
