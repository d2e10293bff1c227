/*
 * Connects and sends on the master's TCP socket under time limits. It uses non-blocking calls and
 * poll, so that neither step waits past its limit. Each step turns its limit into a deadline and
 * recomputes the remaining wait with MillisecondsLeft on every pass. Failures come back as errno
 * values.
 */
#include "master/master_connection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace {

using Clock = std::chrono::steady_clock;

int MillisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  if (left.count() <= 0) return 0;
  // The count is rounded up by one so that poll does not wake just short of the deadline; 2.4 ms
  // left is truncated to 2 and gives 3. It is capped at 2^30 so that it fits poll's int timeout.
  return static_cast<int>(std::min<long long>(left.count() + 1, 1 << 30));
}

// Sends bytes from `sent` on, counting in `sent` what went out.
int SendRest(int fd, std::string_view bytes, std::size_t& sent, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (sent < bytes.size()) {
    // MSG_DONTWAIT keeps a full buffer from blocking the send, and MSG_NOSIGNAL turns a closed
    // peer into EPIPE instead of SIGPIPE.
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return errno;
    const int wait = MillisecondsLeft(deadline);
    if (wait == 0) return ETIMEDOUT;
    pollfd p{fd, POLLOUT, 0};
    // poll's readiness is not inspected: the loop simply retries the send, and a passed deadline
    // surfaces as ETIMEDOUT at the next EAGAIN.
    if (::poll(&p, 1, wait) < 0 && errno != EINTR) return errno;
  }
  return 0;
}

}  // namespace

int MasterConnection::Send(std::string_view bytes, std::chrono::milliseconds limit) {
  if (!fd_.Valid()) return EBADF;
  std::size_t sent = 0;
  const int error = SendRest(fd_.Get(), bytes, sent, limit);
  // A failure with nothing sent leaves the stream intact, so only a partial send shuts it down.
  if (error != 0 && sent > 0) Shutdown();
  return error;
}

bool MasterConnection::DropStale() {
  if (reader_.DropStale(fd_.Get())) return true;
  Shutdown();
  return false;
}

void MasterConnection::Shutdown() {
  if (fd_.Valid()) ::shutdown(fd_.Get(), SHUT_RDWR);
}

UniqueFd MakeTcpSocket() { return UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)); }

int ConnectWithin(int fd, const char* dottedAddress, int port, std::chrono::milliseconds limit) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (dottedAddress == nullptr || ::inet_pton(AF_INET, dottedAddress, &address.sin_addr) != 1) {
    return EADDRNOTAVAIL;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  // The socket is non-blocking only for the connect so that poll can bound it; past this point the
  // old flags are restored on every path.
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return errno;

  int error = 0;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    error = errno;
    if (error == EINPROGRESS || error == EINTR) {
      const auto deadline = Clock::now() + limit;
      for (;;) {
        const int wait = MillisecondsLeft(deadline);
        if (wait == 0) {
          error = ETIMEDOUT;
          break;
        }
        pollfd p{fd, POLLOUT, 0};
        const int ready = ::poll(&p, 1, wait);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) {
          error = errno;
          break;
        }
        if (ready == 0) continue;
        socklen_t length = sizeof error;
        // Once the socket is writable, SO_ERROR holds the connect's own result, which is 0 on
        // success.
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
        break;
      }
    }
  }
  ::fcntl(fd, F_SETFL, flags);
  return error;
}
