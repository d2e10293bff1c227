// The information reply reader on any datagram that fits its buffer.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "query/reply_parse.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kInfoReplySize) return -1;  // the receive rejects these before any reading
  // Exactly the datagram's bytes, as the query hands them over: a read
  // beyond them meets the address sanitizer.
  const std::vector<unsigned char> exact(data, data + size);
  ServerInfo info;
  info.name = "untouched";
  const int result = ParseInfoReply(exact.data(), exact.size(), info);
  FUZZ_CHECK(result == 0 || result == -3);

  // The datagram followed by zeros reads alike: the zeros are no data.
  std::vector<unsigned char> padded(kInfoReplySize, 0);
  if (size > 0) std::memcpy(padded.data(), data, size);
  ServerInfo again;
  again.name = "untouched";
  FUZZ_CHECK(ParseInfoReply(padded.data(), size, again) == result);
  FUZZ_CHECK(again.name == info.name && again.game == info.game && again.version == info.version);

  if (result != 0) {
    FUZZ_CHECK(info.name == "untouched");
    return 0;
  }
  FUZZ_CHECK(info.map.size() <= 512);
  FUZZ_CHECK(info.name.size() <= 1024 && info.gameDir.size() <= 1024 && info.game.size() <= 1024);
  for (const std::string* s : {&info.name, &info.map, &info.gameDir, &info.game}) {
    FUZZ_CHECK(s->find('\0') == std::string::npos);
  }
  FUZZ_CHECK(info.system.empty() || info.system == "Linux" || info.system == "Windows" ||
             info.system == "macOS");
  FUZZ_CHECK(info.serverType.empty() || info.serverType == "Listen" || info.serverType == "Dedicated" ||
             info.serverType == "SourceTV");
  FUZZ_CHECK(info.players >= 0 && info.players <= 255 && info.maxPlayers >= 0 && info.maxPlayers <= 255);
  FUZZ_CHECK(info.bots == info.tailByte5 && info.password == (info.tailByte8 != 0) &&
             info.vac == (info.tailByte9 != 0));
  return 0;
}
