// The fields behind an 'I' reply's VAC byte, read from any bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "query/info_extra.h"
#include "query/reply_parse.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kInfoReplySize) return -1;
  // Exactly the datagram's bytes: a read beyond them meets the sanitizer.
  const std::vector<unsigned char> exact(data, data + size);
  for (std::size_t tail : {std::size_t{0}, size / 2, size}) {
    ServerInfo info;
    ReadInfoExtra(exact.data(), exact.size(), tail, info);
    for (const std::string* s : {&info.version, &info.sourceTvName, &info.keywords}) {
      FUZZ_CHECK(s->size() <= 1024 && s->find('\0') == std::string::npos);
    }
    FUZZ_CHECK(info.appId >= 0 && info.appId <= 0xFFFF);
    FUZZ_CHECK(info.gamePort >= 0 && info.gamePort <= 0xFFFF);
    FUZZ_CHECK(info.sourceTvPort >= 0 && info.sourceTvPort <= 0xFFFF);
  }
  // Through the whole reader and the GoldSrc one too.
  ServerInfo info;
  ParseInfoReply(exact.data(), exact.size(), info);
  ServerInfo old;
  if (ParseGoldSrcInfoReply(exact.data(), exact.size(), old) == 0) FUZZ_CHECK(old.goldSrc);
  return 0;
}
