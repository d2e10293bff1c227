/*
 * Builds reply datagrams byte for byte. ReplyWriter appends little-endian fields and
 * zero-terminated strings to one buffer, which Take hands over. The Encode functions chain its
 * calls in each reply's field order. The Split functions cut a finished reply into fragments
 * through Fragments; the Source one may first compress the reply with bzip2.
 */
#include "query/reply_encode.h"

#include <bzlib.h>

#include <algorithm>
#include <cstring>

#include "query/info_extra.h"
#include "query/reply_assembly.h"

ReplyWriter& ReplyWriter::Header(unsigned char type) {
  Fill(4, 0xFF);
  return U8(type);
}

// Keeps only the low eight bits, and the wider writers build on it, so U16(0x12345) writes 45 23
// and drops the rest.
ReplyWriter& ReplyWriter::U8(unsigned value) {
  bytes_.push_back(static_cast<unsigned char>(value & 0xFF));
  return *this;
}

ReplyWriter& ReplyWriter::U16(unsigned value) {
  U8(value);
  return U8(value >> 8);
}

// Low half first, so -2 is 0xFFFFFFFE and goes out as FE FF FF FF.
ReplyWriter& ReplyWriter::I32(std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  U16(bits & 0xFFFF);
  return U16(bits >> 16);
}

// Writes the float's bit pattern, little-endian: 1.0f is 0x3F800000 and writes 00 00 80 3F.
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

ReplyWriter& ReplyWriter::U32(std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<unsigned char>(value >> (8 * i)));
  return *this;
}

ReplyWriter& ReplyWriter::U64(std::uint64_t value) {
  for (int i = 0; i < 8; ++i) bytes_.push_back(static_cast<unsigned char>(value >> (8 * i)));
  return *this;
}

ReplyWriter& ReplyWriter::Fill(std::size_t count, unsigned char byte) {
  bytes_.insert(bytes_.end(), count, byte);
  return *this;
}

Bytes EncodeInfoReply(const ServerDescription& server) {
  // A negative playerCount falls back to the record count, and the byte written is capped at 255.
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
  if (server.appId == kTheShipAppId) w.U8(server.shipMode).U8(server.shipWitnesses).U8(server.shipDuration);
  if (server.extraFields) {
    w.Str(server.version);
    // The members follow the flag byte in the order 0x80, 0x10, 0x40, 0x20, 0x01, not in bit
    // order. A game port of 27015 with keywords "x" gives A0, then 87 69, then 'x' 00.
    unsigned flags = 0;
    if (server.gamePort != 0) flags |= 0x80;
    if (server.steamId != 0) flags |= 0x10;
    if (server.sourceTvPort != 0) flags |= 0x40;
    if (!server.keywords.empty()) flags |= 0x20;
    if (server.gameId != 0) flags |= 0x01;
    w.U8(flags);
    if (flags & 0x80) w.U16(server.gamePort);
    if (flags & 0x10) w.U64(server.steamId);
    if (flags & 0x40) w.U16(server.sourceTvPort).Str(server.sourceTvName);
    if (flags & 0x20) w.Str(server.keywords);
    if (flags & 0x01) w.U64(server.gameId);
  }
  return w.Take();
}

Bytes EncodeGoldSrcInfoReply(const ServerDescription& server, const std::string& address) {
  const int players = server.playerCount >= 0 ? server.playerCount
                                              : static_cast<int>(server.players.size());
  ReplyWriter w;
  w.Header('m')
      .Str(address)
      .Str(server.name)
      .Str(server.map)
      .Str(server.gameDir)
      .Str(server.game)
      .U8(static_cast<unsigned>(std::min(players, 255)))
      .U8(server.maxPlayers)
      .U8(server.protocol)
      .U8(server.typeByte)
      .U8(server.osByte)
      .U8(server.password)
      .U8(0)
      .U8(server.secure)
      .U8(server.bots);
  return w.Take();
}

Bytes EncodePlayerReply(const ServerDescription& server) {
  ReplyWriter w;
  // The count byte saturates at 255, while the loop still writes every record.
  w.Header('D').U8(static_cast<unsigned>(std::min<std::size_t>(server.players.size(), 255)));
  for (const PlayerRecord& p : server.players) {
    w.U8(p.index).Str(p.name).I32(p.score).F32(p.seconds);
  }
  return w.Take();
}

Bytes EncodeRulesReply(const ServerDescription& server) {
  // A ruleCount of 0 or more is written whatever number of rules follows, and the count is capped
  // at 65535.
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

namespace {

// body cut into pieces of at most payload bytes, each behind the header that
// header(number, total) writes.
template <typename Header>
std::vector<Bytes> Fragments(const Bytes& body, std::size_t payload, Header header) {
  // payload must be nonzero, since it divides. Rounding up, 2500 bytes at 1000 give 3 fragments of
  // 1000, 1000 and 500 bytes; an empty body still gives one fragment, a bare header.
  const std::size_t total = std::max<std::size_t>(1, (body.size() + payload - 1) / payload);
  std::vector<Bytes> fragments;
  for (std::size_t n = 0; n < total; ++n) {
    Bytes f = header(n, total);
    const auto from = static_cast<std::ptrdiff_t>(n * payload);
    const auto to = static_cast<std::ptrdiff_t>(std::min(body.size(), n * payload + payload));
    f.insert(f.end(), body.begin() + from, body.begin() + to);
    fragments.push_back(std::move(f));
  }
  return fragments;
}

}  // namespace

std::vector<Bytes> SplitSourceReply(const Bytes& reply, std::uint32_t id, std::size_t payload,
                                    bool compress, bool innerHeader, bool sizeField) {
  // min keeps a reply shorter than four bytes from starting past its end.
  Bytes body(reply.begin() + (innerHeader ? 0 : std::min<std::size_t>(4, reply.size())), reply.end());
  if (compress) {
    // bzip2 can grow its input, so the buffer has room for one percent plus 600 bytes more.
    // packedLength goes in as that room and comes back as the stream's length.
    std::vector<char> packed(body.size() + body.size() / 100 + 600);
    unsigned int packedLength = static_cast<unsigned int>(packed.size());
    BZ2_bzBuffToBuffCompress(packed.data(), &packedLength, reinterpret_cast<char*>(body.data()),
                             static_cast<unsigned int>(body.size()), 9, 0, 0);
    // The length and CRC are those of the uncompressed body, which is what the assembler checks
    // after decompressing.
    const std::uint32_t crc = Crc32(body.data(), body.size());
    const auto wholeLength = static_cast<std::uint32_t>(body.size());
    body.assign(packed.begin(), packed.begin() + packedLength);
    id |= 0x80000000u;
    // Fragment 0 carries eight more header bytes; keep it within the payload too.
    Bytes first = ReplyWriter().U32(wholeLength).U32(crc).Take();
    body.insert(body.begin(), first.begin(), first.end());
  }
  return Fragments(body, payload, [&](std::size_t n, std::size_t total) {
    ReplyWriter w;
    // Every fragment's size field says payload, the shorter last one included. total and number
    // keep one byte each.
    w.Fill(1, 0xFE).Fill(3, 0xFF).U32(id).U8(static_cast<unsigned>(total)).U8(static_cast<unsigned>(n));
    if (sizeField) w.U16(static_cast<unsigned>(payload));
    return w.Take();
  });
}

std::vector<Bytes> SplitGoldSrcReply(const Bytes& reply, std::uint32_t id, std::size_t payload) {
  return Fragments(reply, payload, [&](std::size_t n, std::size_t total) {
    // Fragment 2 of 3 gives 0x23. A number of 16 or more wraps past the byte, and a total over 15
    // keeps only its low four bits.
    return ReplyWriter().Fill(1, 0xFE).Fill(3, 0xFF).U32(id).U8(static_cast<unsigned>((n << 4) | (total & 0x0F))).Take();
  });
}
