// The challenge reader of the query handshake: a challenge exactly when the
// datagram is an 'A' reply of at least nine bytes, its bytes 5 to 8.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "query/query_dialect.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<unsigned char> exact(data, data + size);
  const std::optional<Challenge> challenge = ChallengeInReply(exact.data(), exact.size());
  const bool isChallenge = size >= 9 && data[0] == 0xFF && data[1] == 0xFF && data[2] == 0xFF &&
                           data[3] == 0xFF && data[4] == kChallengeReplyType;
  FUZZ_CHECK(challenge.has_value() == isChallenge);
  if (challenge) {
    for (std::size_t i = 0; i < 4; ++i) FUZZ_CHECK((*challenge)[i] == data[5 + i]);
  }
  return 0;
}
