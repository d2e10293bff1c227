// The player walk on any reply the player query can copy.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "query/reply_parse.h"

namespace {

void Walk(const unsigned char* buffer, std::size_t length) {
  PlayerInfo player;
  int position = 6;
  for (;;) {
    const int next = ParsePlayer(buffer, length, position, player);
    if (next == -1) break;
    FUZZ_CHECK(next > position);
    FUZZ_CHECK(player.name.size() <= static_cast<std::size_t>(kPlayerNameLimit));
    FUZZ_CHECK(player.name.find('\0') == std::string::npos);
    FUZZ_CHECK(player.index >= 0 && player.index <= 255);
    position = next;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kPlayerReplySize) return -1;
  // As the server window walks it: the reply in a cleared 5048-byte buffer,
  // up to the received length.
  std::vector<unsigned char> buffer(kPlayerBufferSize, 0);
  if (size > 0) std::memcpy(buffer.data(), data, size);
  Walk(buffer.data(), size);
  // And with no zero tail at all, in a buffer of exactly the reply's size.
  std::vector<unsigned char> exact(data, data + size);
  Walk(exact.data(), exact.size());
  FUZZ_CHECK(PlayersInReply(exact.data(), exact.size()).size() <= size);
  return 0;
}
