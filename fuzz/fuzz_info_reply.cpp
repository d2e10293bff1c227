// The information reply reader on any datagram that fits its buffer.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "query/reply_parse.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kInfoReplySize) return -1;  // the receive rejects these before any reading
  std::vector<unsigned char> buffer(kInfoReplySize, 0);
  if (size > 0) std::memcpy(buffer.data(), data, size);

  ServerInfo info;
  info.name = "untouched";
  const int result = ParseInfoReply(buffer.data(), buffer.size(), info);
  FUZZ_CHECK(result == 0 || result == -3);
  if (result != 0) {
    FUZZ_CHECK(info.name == "untouched");
    return 0;
  }
  FUZZ_CHECK(info.map.size() <= 512);
  FUZZ_CHECK(info.name.size() <= 1024 && info.gameDir.size() <= 1024 && info.game.size() <= 1024);
  for (const std::string* s : {&info.name, &info.map, &info.gameDir, &info.game}) {
    FUZZ_CHECK(s->find('\0') == std::string::npos);
  }
  FUZZ_CHECK(info.system == "Windows");
  FUZZ_CHECK(info.serverType.empty() || info.serverType == "Listen" || info.serverType == "Dedicated");
  FUZZ_CHECK(info.players >= 0 && info.players <= 255 && info.maxPlayers >= 0 && info.maxPlayers <= 255);

  // Read again from a buffer of exactly the datagram's size, so that any
  // read past the end meets the address sanitizer.
  std::vector<unsigned char> exact(data, data + size);
  ServerInfo again;
  ParseInfoReply(exact.data(), exact.size(), again);
  return 0;
}
