/*
 * Relays TCP connections from its own loopback port to a target port, all on one background
 * thread. The thread polls an eventfd, the listener and both sockets of every pair. Cut and
 * Restore change open_ and dropAll_ under the mutex, then write the eventfd so the thread wakes
 * and acts on the flags at the top of its next round. pairs_ is touched only by that thread, so
 * the mutex guards just the two flags.
 */
#include "support/tcp_gate.h"

#include "support/loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace {

// Moves what one side has to the other; false when either end closed.
bool Relay(int from, int to) {
  char chunk[16384];
  // MSG_DONTWAIT keeps the thread from blocking if readiness was spurious; 0 means the peer
  // closed, while EAGAIN and EINTR keep the pair alive.
  const ssize_t got = ::recv(from, chunk, sizeof chunk, MSG_DONTWAIT);
  if (got == 0) return false;
  if (got < 0) return errno == EAGAIN || errno == EINTR;
  // The relay's writes are small and the peers read: blocking is fine here.
  for (ssize_t sent = 0; sent < got;) {
    const ssize_t put = ::send(to, chunk + sent, static_cast<std::size_t>(got - sent), MSG_NOSIGNAL);
    // A failed or zero-byte send ends the pair.
    if (put <= 0) return false;
    sent += put;
  }
  return true;
}

}  // namespace

TcpGate::TcpGate(int targetPort)
    : targetPort_(targetPort),
      listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)),
      wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  // Port 0 asks for an ephemeral port, which getsockname then reads into port_.
  sockaddr_in address = LoopbackAddress(0);
  socklen_t length = sizeof address;
  ::bind(listener_.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(listener_.Get(), 64);
  ::getsockname(listener_.Get(), reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  // The thread starts last, once the listener and port_ are ready, because Run uses them.
  thread_ = std::thread([this] { Run(); });
}

TcpGate::~TcpGate() {
  // The eventfd write makes poll return at once instead of after its one-second timeout, so the
  // join is quick.
  stopping_ = true;
  const std::uint64_t one = 1;
  (void)!::write(wake_.Get(), &one, sizeof one);
  thread_.join();
}

void TcpGate::Cut() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    open_ = false;
    // dropAll_ is one-shot and is cleared once the pairs are closed; open_ false stops polling the
    // listener, so new connections wait in the backlog.
    dropAll_ = true;
  }
  const std::uint64_t one = 1;
  (void)!::write(wake_.Get(), &one, sizeof one);
}

void TcpGate::Restore() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    open_ = true;
  }
  const std::uint64_t one = 1;
  (void)!::write(wake_.Get(), &one, sizeof one);
}

void TcpGate::Run() {
  while (!stopping_) {
    bool open = false;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      open = open_;
      if (dropAll_) {
        // Closed with a reset, as a connection broken on the way ends.
        for (Pair& pair : pairs_) {
          // Linger on with a zero timeout makes closing the client socket send a reset instead of
          // a normal close; the server side gets no such option.
          const linger hard{1, 0};
          ::setsockopt(pair.client.Get(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        }
        pairs_.clear();
        dropAll_ = false;
      }
    }
    // Index layout: 0 is the eventfd, 1 the listener (with no events asked while closed), then
    // each pair's client at 2+2i and server at 3+2i.
    std::vector<pollfd> fds = {{wake_.Get(), POLLIN, 0}, {listener_.Get(), static_cast<short>(open ? POLLIN : 0), 0}};
    for (const Pair& pair : pairs_) {
      fds.push_back({pair.client.Get(), POLLIN, 0});
      fds.push_back({pair.server.Get(), POLLIN, 0});
    }
    // A timeout or error restarts the round, which also rechecks stopping_ and the flags.
    if (::poll(fds.data(), fds.size(), 1000) <= 0) continue;
    if (fds[0].revents != 0) {
      std::uint64_t count = 0;
      (void)!::read(wake_.Get(), &count, sizeof count);
    }
    std::vector<Pair> kept;
    for (std::size_t i = 0; i < pairs_.size(); ++i) {
      const pollfd& client = fds[2 + 2 * i];
      const pollfd& server = fds[3 + 2 * i];
      bool alive = true;
      if (client.revents != 0) alive = Relay(client.fd, server.fd);
      // When the client side has already failed, the server side is not read, and the pair is left
      // out of kept.
      if (alive && server.revents != 0) alive = Relay(server.fd, client.fd);
      if (alive) kept.push_back(std::move(pairs_[i]));
    }
    pairs_ = std::move(kept);
    if (open && (fds[1].revents & POLLIN) != 0) {
      // The connect to the target is blocking; if it fails, the accepted client is not added to
      // pairs_.
      UniqueFd client(::accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
      UniqueFd server(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
      const sockaddr_in target = LoopbackAddress(targetPort_);
      if (client.Valid() && server.Valid() &&
          ::connect(server.Get(), reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0) {
        pairs_.push_back(Pair{std::move(client), std::move(server)});
      }
    }
  }
}
