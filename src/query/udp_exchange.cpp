#include "query/udp_exchange.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "util/unique_fd.h"

namespace {

using Clock = std::chrono::steady_clock;

int MillisecondsLeft(Clock::time_point deadline) {
  const auto left = deadline - Clock::now();
  if (left <= Clock::duration::zero()) return 0;
  // Round up so that the last wait does not spin on a zero time-out.
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

}  // namespace

UdpExchange ExchangeDatagram(const char* address, int port, unsigned char request,
                             unsigned char* buffer, std::size_t size,
                             std::chrono::milliseconds timeout) {
  UdpExchange ex;
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(static_cast<std::uint16_t>(port & 0xFFFF));
  // inet_aton takes the same forms as the classic inet_addr.
  const bool addressValid = address != nullptr && inet_aton(address, &target.sin_addr) != 0;

  UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!fd.Valid()) {
    ex.outcome = -1;
    return ex;
  }
  std::memset(buffer, 0, size);

  const unsigned char datagram[6] = {0xFF, 0xFF, 0xFF, 0xFF, request, 0x00};
  ex.sent = Clock::now();
  // An address that does not convert leaves nowhere to send to.
  if (!addressValid ||
      ::sendto(fd.Get(), datagram, sizeof datagram, MSG_NOSIGNAL,
               reinterpret_cast<const sockaddr*>(&target), sizeof target) !=
          static_cast<ssize_t>(sizeof datagram)) {
    ex.outcome = -2;
    return ex;
  }

  const Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    pollfd p{fd.Get(), POLLIN, 0};
    const int ready = ::poll(&p, 1, MillisecondsLeft(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;  // time-out or a failed wait

    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    // MSG_TRUNC reports the datagram's real length, so an oversized one is
    // seen for what it is instead of being taken by its first bytes.
    const ssize_t n = ::recvfrom(fd.Get(), buffer, size, MSG_TRUNC | MSG_DONTWAIT,
                                 reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      break;
    }
    const bool fromTarget = fromLength >= sizeof from && from.sin_family == AF_INET &&
                            from.sin_addr.s_addr == target.sin_addr.s_addr &&
                            from.sin_port == target.sin_port;
    if (!fromTarget) {
      std::memset(buffer, 0, size);
      if (Clock::now() >= deadline) break;
      continue;
    }
    if (static_cast<std::size_t>(n) > size) {
      std::memset(buffer, 0, size);
      break;
    }
    ex.received = static_cast<int>(n);
    ex.sender = from;
    break;
  }
  ex.answered = Clock::now();
  return ex;
}
