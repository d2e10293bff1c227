#include "query/info_extra.h"

#include <cctype>
#include <cstdint>
#include <string>
#include <utility>

#include "query/reply_parse.h"

namespace {

constexpr std::size_t kStringLimit = 1024;

// Reads little-endian fields and strings in order; past the end every read
// gives zero or empty, and a string without a terminator ends the reading.
class Cursor {
 public:
  Cursor(const unsigned char* buffer, std::size_t size, std::size_t position)
      : buffer_(buffer), size_(size), position_(position) {}

  bool Ended() const { return ended_ || position_ >= size_; }
  // A string was asked for where the data had run out.
  bool RanOut() const { return ended_; }

  std::uint64_t Unsigned(int bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) value |= static_cast<std::uint64_t>(Byte()) << (8 * i);
    return value;
  }

  std::string Text() {
    std::string text;
    if (Ended()) {
      ended_ = true;
      return text;
    }
    std::size_t p = position_;
    while (p < size_ && buffer_[p] != 0) ++p;
    if (p >= size_) {
      ended_ = true;
      return text;
    }
    const std::size_t length = p - position_ < kStringLimit ? p - position_ : kStringLimit;
    text.assign(reinterpret_cast<const char*>(buffer_ + position_), length);
    position_ = p + 1;
    return text;
  }

  void Skip(std::size_t bytes) { position_ = bytes > size_ - position_ ? size_ : position_ + bytes; }

 private:
  unsigned Byte() {
    if (Ended()) return 0;
    return buffer_[position_++];
  }

  const unsigned char* buffer_;
  std::size_t size_;
  std::size_t position_;
  bool ended_ = false;
};

}  // namespace

void ReadInfoExtra(const unsigned char* buffer, std::size_t size, std::size_t tail, ServerInfo& info) {
  if (tail > size) return;
  Cursor c(buffer, size, tail);
  info.appId = static_cast<std::int32_t>(c.Unsigned(2));
  c.Skip(7);  // players, maximum, bots, type, environment, visibility, VAC
  if (info.appId == kTheShipAppId) c.Skip(3);
  if (c.Ended()) return;
  info.version = c.Text();
  if (c.Ended()) return;
  const auto flags = c.Unsigned(1);
  if (flags & 0x80) info.gamePort = static_cast<std::int32_t>(c.Unsigned(2));
  if (flags & 0x10) info.steamId = c.Unsigned(8);
  if (flags & 0x40) {
    info.sourceTvPort = static_cast<std::int32_t>(c.Unsigned(2));
    info.sourceTvName = c.Text();
  }
  if (flags & 0x20) info.keywords = c.Text();
  if (flags & 0x01) info.gameId = c.Unsigned(8);
}

int ParseGoldSrcInfoReply(const unsigned char* buffer, std::size_t size, ServerInfo& info) {
  if (size < 5 || buffer[4] != kGoldSrcInfoReplyType) return -3;
  Cursor c(buffer, size, 5);
  ServerInfo reply = info;
  c.Text();  // the server's own idea of its address
  reply.name = c.Text();
  reply.map = c.Text();
  reply.gameDir = c.Text();
  reply.game = c.Text();
  if (c.RanOut()) return -3;
  reply.players = static_cast<std::int32_t>(c.Unsigned(1));
  reply.maxPlayers = static_cast<std::int32_t>(c.Unsigned(1));
  reply.protocol = static_cast<std::int32_t>(c.Unsigned(1));
  // These servers write the type in either case, and 'P' for an HLTV relay.
  const auto lower = [](std::uint64_t byte) { return static_cast<unsigned>(std::tolower(static_cast<int>(byte))); };
  reply.serverType = ServerTypeName(lower(c.Unsigned(1)));
  reply.system = SystemName(lower(c.Unsigned(1)));
  const auto visibility = static_cast<unsigned>(c.Unsigned(1));
  if (c.Unsigned(1) == 1) {
    c.Text();  // link
    c.Text();  // download link
    c.Skip(11);  // a zero, version, size, type, dll
  }
  const auto vac = static_cast<unsigned>(c.Unsigned(1));
  SetBotsAndAccess(reply, static_cast<unsigned>(c.Unsigned(1)), visibility, vac);
  reply.goldSrc = true;
  info = std::move(reply);
  return 0;
}
