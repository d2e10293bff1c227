// The master connection's framing: bytes sent over a stream socket in
// chunks of any size read as the same messages as a plain split on NUL,
// each cut to the reader's limit and to the buffer.
//
// Input: byte 0 picks the receive buffer size, byte 1 seeds the chunk
// sizes, the rest is the stream.
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "master/master_protocol.h"
#include "master/message_reader.h"

namespace {

// What the reader is to deliver: every NUL-ended message, and bytes left
// unended when the stream closes as one more.
std::vector<std::string> PlainSplit(const std::string& stream) {
  std::vector<std::string> messages;
  std::size_t start = 0;
  for (;;) {
    const std::size_t nul = stream.find('\0', start);
    if (nul == std::string::npos) break;
    messages.push_back(stream.substr(start, nul - start));
    start = nul + 1;
  }
  if (start < stream.size()) messages.push_back(stream.substr(start));
  return messages;
}

struct SocketPair {
  int fds[2] = {-1, -1};
  SocketPair() { FUZZ_CHECK(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0); }
  ~SocketPair() {
    for (int fd : fds) {
      if (fd >= 0) ::close(fd);
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2 || size > 32 * 1024) return -1;  // well inside the socket's buffer
  const std::size_t bufferSize = 1 + data[0] * 5;  // 1 to 1276, both sides of the limit
  unsigned chunkSeed = data[1];
  const std::string stream(reinterpret_cast<const char*>(data) + 2, size - 2);
  const std::vector<std::string> expected = PlainSplit(stream);

  SocketPair pair;
  MessageReader reader;
  std::vector<char> buffer(bufferSize);
  const std::vector<char> zeros(bufferSize, '\0');
  std::vector<std::string> read;
  const auto take = [&](ReadStatus until) {
    for (;;) {
      std::memset(buffer.data(), 'x', buffer.size());
      const ReadResult result = reader.Read(pair.fds[1], buffer.data(), buffer.size(), std::chrono::milliseconds(0));
      if (result.status != ReadStatus::kMessage) {
        FUZZ_CHECK(result.status == until);
        return;
      }
      FUZZ_CHECK(result.length < buffer.size());
      // The rest of the buffer is cleared, so the text always ends in a zero.
      FUZZ_CHECK(std::memcmp(buffer.data() + result.length, zeros.data(), buffer.size() - result.length) == 0);
      read.emplace_back(buffer.data(), result.length);
    }
  };

  std::size_t sent = 0;
  while (sent < stream.size()) {
    chunkSeed = chunkSeed * 1103515245u + 12345u;
    const std::size_t chunk = std::min<std::size_t>(1 + (chunkSeed >> 16) % 2048, stream.size() - sent);
    FUZZ_CHECK(::send(pair.fds[0], stream.data() + sent, chunk, MSG_NOSIGNAL) == static_cast<ssize_t>(chunk));
    sent += chunk;
    take(ReadStatus::kTimedOut);
  }
  ::shutdown(pair.fds[0], SHUT_WR);
  take(ReadStatus::kClosed);

  FUZZ_CHECK(read.size() == expected.size());
  for (std::size_t i = 0; i < read.size(); ++i) {
    const std::string want = expected[i].substr(0, std::min(kMaxMessageLength, bufferSize - 1));
    FUZZ_CHECK(read[i] == want);
  }
  FUZZ_CHECK(reader.Waiting() == 0);
  return 0;
}
